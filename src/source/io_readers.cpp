/*
 * Byte readers over descriptors. FdReader reads in order and FdInput reads at offsets with pread;
 * RangeReader turns an FdInput's offset reads into an ordered stream. SocketReader waits on its
 * socket together with an eventfd, so close() from another thread wakes a blocked read.
 * Interrupted calls are retried, and a zero-byte read becomes errorEOF. In SocketReader a mutex
 * guards closed_ and readers_, and whichever of close() or the last read finishes after the close
 * is the one that closes the descriptors.
 */
#include "source/io_readers.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/system_error.hpp"

namespace kelvo {

Result<std::size_t> FdReader::read(std::uint8_t* buf, std::size_t cap) {
    for (;;) {
        ssize_t r = ::read(fd_, buf, cap);
        if (r > 0) return static_cast<std::size_t>(r);
        if (r == 0) return errorEOF();
        if (errno != EINTR) return systemError("read " + path_, errno);
    }
}

Result<std::size_t> FdInput::readAt(std::uint64_t offset, std::uint8_t* buf, std::size_t cap) {
    for (;;) {
        ssize_t r = ::pread(fd_, buf, cap, static_cast<off_t>(offset));
        // A zero count is passed on as it is; RangeReader is the one that turns it into end of
        // input.
        if (r >= 0) return static_cast<std::size_t>(r);
        if (errno != EINTR) return systemError("read " + path_, errno);
    }
}

Result<std::size_t> RangeReader::read(std::uint8_t* buf, std::size_t cap) {
    Result<std::size_t> got = in_->readAt(offset_, buf, cap);
    if (got.failed()) return got.error();
    if (got.value() == 0) return errorEOF();
    // Advancing the offset by the bytes returned makes the next call continue where this one
    // stopped.
    offset_ += got.value();
    bytesRead_ += got.value();
    return got.value();
}

Result<Fd> openWakeFd() {
    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) return systemError("eventfd", errno);
    return wake;
}

SocketReader::SocketReader(Fd socket, Fd wake, Kind kind, std::string desc)
    : fd_(std::move(socket)), wake_(std::move(wake)), kind_(kind), desc_(std::move(desc)) {
    if (kind_ == Kind::Datagram) dgram_ = std::make_unique<std::uint8_t[]>(datagramSize);
}

SocketReader::~SocketReader() {
    std::lock_guard lock(mu_);
    closed_ = true;
    closeFds();
}

Error SocketReader::closeFds() {
    wake_.reset();
    return fd_.close("close " + desc_);
}

Error SocketReader::close() {
    std::lock_guard lock(mu_);
    if (closed_) return {};
    closed_ = true;
    std::uint64_t one = 1;
    // Adding to the eventfd counter makes it readable, and since it is never read back it stays
    // so, waking every waiting read and any later poll.
    [[maybe_unused]] ssize_t w = ::write(wake_.get(), &one, sizeof one);
    // A read still waiting closes the descriptors on its way out, so that no
    // descriptor number is reused under it.
    return readers_ == 0 ? closeFds() : Error();
}

Error SocketReader::closedError() const {
    if (kind_ == Kind::Datagram) return errorEOF();
    return Error(fmt::format("read {}: use of closed network connection", desc_));
}

Result<std::size_t> SocketReader::read(std::uint8_t* buf, std::size_t cap) {
    // Leftover bytes of the last datagram are handed out before a new one is received, with no
    // lock and no poll: a 100-byte datagram read with cap 64 gives 64 bytes and then 36.
    if (kind_ == Kind::Datagram && dgramPos_ < dgramLen_) {
        const std::size_t n = std::min(cap, dgramLen_ - dgramPos_);
        std::memcpy(buf, dgram_.get() + dgramPos_, n);
        dgramPos_ += n;
        return n;
    }
    int fd, wake;
    {
        std::lock_guard lock(mu_);
        if (closed_) return closedError();
        // Counting the read keeps close() from closing the descriptors while poll or recv still
        // uses them.
        ++readers_;
        fd = fd_.get();
        wake = wake_.get();
    }
    std::size_t n = 0;
    Error err;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            err = systemError("poll " + desc_, errno);
            break;
        }
        // The wake descriptor is checked first, so a close ends the read even when data is waiting
        // on the socket.
        if (fds[1].revents != 0) {
            err = closedError();
            break;
        }
        if (kind_ == Kind::Datagram) {
            // The buffer holds the largest datagram, so none is cut.
            ssize_t r = ::recv(fd, dgram_.get(), datagramSize, 0);
            if (r < 0) {
                // EAGAIN is retried because poll can report the socket readable when a receive
                // then finds nothing.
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
    // The last read to leave after a close is the one that closes the descriptors.
    if (--readers_ == 0 && closed_) closeFds();
    if (err.failed()) return err;
    return n;
}

}  // namespace kelvo
