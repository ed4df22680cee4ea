#include "source/io_readers.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvo {

Error systemError(std::string_view prefix, int errnum) {
    std::string text = std::strerror(errnum);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return Error(fmt::format("{}: {}", prefix, text));
}

Error FdReader::read(std::uint8_t* buf, std::size_t cap, std::size_t& n) {
    n = 0;
    for (;;) {
        ssize_t r = ::read(fd_, buf, cap);
        if (r > 0) {
            n = static_cast<std::size_t>(r);
            return {};
        }
        if (r == 0) return errorEOF();
        if (errno != EINTR) return systemError("read " + path_, errno);
    }
}

SocketReader::SocketReader(int fd, Kind kind, std::string desc, Error& err)
    : fd_(fd), kind_(kind), desc_(std::move(desc)) {
    if (kind_ == Kind::Datagram) dgram_ = std::make_unique<std::uint8_t[]>(datagramSize);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        err = systemError("eventfd", errno);
        std::lock_guard lock(mu_);
        closed_ = true;
        closeFds();
    }
}

SocketReader::~SocketReader() {
    std::lock_guard lock(mu_);
    closed_ = true;
    closeFds();
}

Error SocketReader::closeFds() {
    Error err;
    if (fd_ >= 0 && ::close(fd_) != 0) err = systemError("close " + desc_, errno);
    if (wake_ >= 0) ::close(wake_);
    fd_ = wake_ = -1;
    return err;
}

Error SocketReader::close() {
    std::lock_guard lock(mu_);
    if (closed_) return {};
    closed_ = true;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(wake_, &one, sizeof one);
    // A read still waiting closes the descriptors on its way out, so that no
    // descriptor number is reused under it.
    return readers_ == 0 ? closeFds() : Error();
}

Error SocketReader::closedError() const {
    if (kind_ == Kind::Datagram) return errorEOF();
    return Error(fmt::format("read {}: use of closed network connection", desc_));
}

Error SocketReader::read(std::uint8_t* buf, std::size_t cap, std::size_t& n) {
    n = 0;
    if (kind_ == Kind::Datagram && dgramPos_ < dgramLen_) {
        n = std::min(cap, dgramLen_ - dgramPos_);
        std::memcpy(buf, dgram_.get() + dgramPos_, n);
        dgramPos_ += n;
        return {};
    }
    int fd, wake;
    {
        std::lock_guard lock(mu_);
        if (closed_) return closedError();
        ++readers_;
        fd = fd_;
        wake = wake_;
    }
    Error err;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            err = systemError("poll " + desc_, errno);
            break;
        }
        if (fds[1].revents != 0) {
            err = closedError();
            break;
        }
        if (kind_ == Kind::Datagram) {
            // The buffer holds the largest datagram, so none is cut.
            ssize_t r = ::recv(fd, dgram_.get(), datagramSize, 0);
            if (r < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                err = systemError("read " + desc_, errno);
                break;
            }
            if (r == 0) continue;  // an empty datagram carries no bytes
            dgramLen_ = static_cast<std::size_t>(r);
            n = std::min(cap, dgramLen_);
            std::memcpy(buf, dgram_.get(), n);
            dgramPos_ = n;
            break;
        }
        ssize_t r = ::recv(fd, buf, cap, 0);
        if (r > 0) {
            n = static_cast<std::size_t>(r);
            break;
        }
        if (r == 0) {
            err = errorEOF();
            break;
        }
        if (errno == EINTR || errno == EAGAIN) continue;
        err = systemError("read " + desc_, errno);
        break;
    }
    std::lock_guard lock(mu_);
    if (--readers_ == 0 && closed_) closeFds();
    return err;
}

}  // namespace kelvo
