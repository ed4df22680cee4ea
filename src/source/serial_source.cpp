// The kernel's termios2 interface sets any rate (BOTHER), not only the ones
// with a B-constant; its header clashes with <termios.h>, which this file
// therefore does not include.
#include "source/serial_source.hpp"

#include <asm/termbits.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "base/fd.hpp"
#include "base/system_error.hpp"
#include "codec/frame_reader.hpp"
#include "source/baud_probe.hpp"
#include "source/frame_to_packet.hpp"
#include "source/io_readers.hpp"
#include "source/reconnect.hpp"

namespace kelvo {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string portName(const std::string& dev) { return "serial " + dev; }

Error disconnected(const std::string& dev) {
    return Error(portName(dev) + ": device disconnected");
}

Error openError(const std::string& dev, int errnum) {
    if (errnum == EBUSY) return Error(portName(dev) + ": busy: another program holds the port");
    Error err = systemError(portName(dev), errnum);
    if (errnum != EACCES && errnum != EPERM) return err;
    // Serial devices belong to a group (dialout, uucp, tty) whose members may use them.
    struct stat st {};
    if (::stat(dev.c_str(), &st) != 0 || st.st_gid == 0) return err;
    std::vector<char> buf(4096);
    group g{};
    group* found = nullptr;
    if (::getgrgid_r(st.st_gid, &g, buf.data(), buf.size(), &found) != 0 || found == nullptr)
        return err;
    return Error(fmt::format("{} (add your user to the group \"{}\")", err.message(), g.gr_name));
}

// Raw: 8 data bits, no parity, one stop bit, no flow control unless asked,
// no echo, no signals, no translation of any byte in or out.
void makeRaw(termios2& t, bool rtscts) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    if (rtscts) t.c_cflag |= CRTSCTS;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

// `unsupported` tells a rate the port cannot make from other failures.
Error setRate(int fd, const std::string& dev, unsigned baud, bool rtscts, bool& unsupported) {
    unsupported = false;
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0) return systemError(portName(dev) + ": get settings", errno);
    makeRaw(t, rtscts);
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = t.c_ospeed = baud;
    auto notMade = [&] {
        unsupported = true;
        return Error(fmt::format("{}: baud rate {} not supported", portName(dev), baud));
    };
    if (::ioctl(fd, TCSETS2, &t) != 0) {
        if (errno == EINVAL) return notMade();
        return systemError(portName(dev) + ": set settings", errno);
    }
    // A driver that cannot make the rate picks another one and says so here.
    termios2 got{};
    if (::ioctl(fd, TCGETS2, &got) != 0) return systemError(portName(dev) + ": get settings", errno);
    const double off = std::abs(static_cast<double>(got.c_ospeed) - baud) / baud;
    if (got.c_ospeed == 0 || off > 0.03) return notMade();
    // Bytes that came at the previous rate are noise at this one.
    ::ioctl(fd, TCFLSH, TCIFLUSH);
    return {};
}

// One read of whatever has arrived, waiting until `deadline` at most (n = 0
// then), or until cancelFd is readable (cancelled set). The device gone is
// an error.
Error readPort(int fd, const std::string& dev, std::uint8_t* buf, std::size_t cap, std::size_t& n,
               int cancelFd, Clock::time_point deadline, bool& cancelled) {
    n = 0;
    cancelled = false;
    for (;;) {
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left < 0) return {};
        pollfd fds[2] = {{fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        int r = ::poll(fds, cancelFd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left + 1, 60'000)));
        if (r < 0) {
            if (errno == EINTR) continue;
            return systemError(portName(dev) + ": poll", errno);
        }
        if (r == 0) continue;
        if (cancelFd >= 0 && fds[1].revents != 0) {
            cancelled = true;
            return {};
        }
        ssize_t got = ::read(fd, buf, cap);
        if (got > 0) {
            n = static_cast<std::size_t>(got);
            return {};
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            // Hung up with nothing left to read: the device is gone.
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return disconnected(dev);
            continue;
        }
        if (got == 0 || errno == EIO || errno == ENXIO || errno == ENODEV) return disconnected(dev);
        return systemError(portName(dev) + ": read", errno);
    }
}

// The open port: a byte reader whose waiting read Close ends from any
// thread, first handing out the bytes the rate probe read.
class SerialPort : public codec::ByteReader {
public:
    SerialPort(int fd, int wake, std::string dev, const termios2& saved, std::vector<std::uint8_t> first)
        : fd_(fd), wake_(wake), dev_(std::move(dev)), saved_(saved), pending_(std::move(first)) {}
    ~SerialPort() override {
        std::lock_guard lock(mu_);
        closed_ = true;
        closeFds();
    }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    Result<std::size_t> read(std::uint8_t* buf, std::size_t cap) override {
        std::size_t n = 0;
        if (pendingPos_ < pending_.size()) {
            n = std::min(cap, pending_.size() - pendingPos_);
            std::memcpy(buf, pending_.data() + pendingPos_, n);
            pendingPos_ += n;
            if (pendingPos_ == pending_.size()) pending_ = {};
            return n;
        }
        int fd, wake;
        {
            std::lock_guard lock(mu_);
            if (closed_) return errorEOF();
            ++readers_;
            fd = fd_;
            wake = wake_;
        }
        Error err;
        for (;;) {
            bool cancelled = false;
            err = readPort(fd, dev_, buf, cap, n, wake, Clock::time_point::max(), cancelled);
            if (cancelled) err = errorEOF();
            if (err.failed() || n > 0) break;
        }
        std::lock_guard lock(mu_);
        if (--readers_ == 0 && closed_) closeFds();
        if (err.failed()) return err;
        return n;
    }

    void close() {
        std::lock_guard lock(mu_);
        if (closed_) return;
        closed_ = true;
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(wake_, &one, sizeof one);
        // A read still waiting closes the descriptors on its way out, so that
        // no descriptor number is reused under it.
        if (readers_ == 0) closeFds();
    }

private:
    void closeFds() {
        if (fd_ >= 0) {
            // Leave the port as it was found (a terminal read by mistake gets
            // its settings back) and open to others again.
            ::ioctl(fd_, TCSETS2, &saved_);
            ::ioctl(fd_, TIOCNXCL);
            ::close(fd_);
        }
        if (wake_ >= 0) ::close(wake_);
        fd_ = wake_ = -1;
    }

    std::mutex mu_;
    int fd_;
    int wake_;
    bool closed_ = false;
    int readers_ = 0;
    std::string dev_;
    termios2 saved_;
    std::vector<std::uint8_t> pending_;
    std::size_t pendingPos_ = 0;
};

class SerialSource : public Source {
public:
    SerialSource(int fd, int wake, std::string dev, const termios2& saved, std::vector<std::uint8_t> first)
        : port_(fd, wake, std::move(dev), saved, std::move(first)), in_(port_), fr_(in_) {}

    Result<PacketPtr> Next() override {
        codec::Frame f;
        Error err;
        for (;;) {
            codec::ReadResult r = fr_.read(f, err);
            if (r == codec::ReadResult::Frame) {
                last_ = f.bytes;
                return frameToPacket(f, Time::Now());
            }
            if (r == codec::ReadResult::Error) return err;
        }
    }

    Error Close() override {
        port_.close();
        return {};
    }
    bool IsLive() const override { return true; }
    void setFrameErrorSink(codec::FrameErrorCounts* counts) override { fr_.setErrorCounts(counts); }
    // The frame still sits in the reader's buffer: it only moves during a read.
    std::span<const std::uint8_t> LastFrame() const override { return last_; }

private:
    SerialPort port_;
    codec::BufferedReader in_;
    codec::FrameReader fr_;
    std::span<const std::uint8_t> last_;
};

std::string rateList(const std::vector<unsigned>& rates) {
    std::string s;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        if (i > 0) s += i + 1 == rates.size() ? " or " : ", ";
        s += std::to_string(rates[i]);
    }
    return s;
}

// Listens at each common rate in turn; the first at which MAVLink arrives
// wins, and the bytes read at it are kept in `first`.
Error probeRate(int fd, const SerialSettings& s, int cancelFd, unsigned& chosen,
                std::vector<std::uint8_t>& first, bool& cancelled) {
    std::uint8_t buf[4096];
    std::vector<unsigned> tried;
    for (unsigned baud : autoBaudRates) {
        bool unsupported = false;
        if (Error err = setRate(fd, s.device, baud, s.rtscts, unsupported); err.failed()) {
            if (unsupported) continue;  // a rate this port lacks
            return err;
        }
        tried.push_back(baud);
        BaudProbe probe;
        auto deadline = Clock::now() + s.probeWindow;
        bool stretched = false;
        while (!probe.qualified()) {
            std::size_t n = 0;
            if (Error err = readPort(fd, s.device, buf, sizeof buf, n, cancelFd, deadline, cancelled);
                err.failed())
                return err;
            if (cancelled) return {};
            if (n == 0) break;  // the window has passed
            probe.feed({buf, n});
            if (!stretched && probe.validFrames() > 0) {
                // One valid frame came: stretch the wait so that a sender of
                // nothing but 1 Hz heartbeats gets its second one in.
                stretched = true;
                deadline = std::max(deadline, Clock::now() + s.probeWindow * 4 / 5);
            }
        }
        if (probe.qualified()) {
            chosen = baud;
            first.assign(probe.bytes().begin(), probe.bytes().end());
            return {};
        }
    }
    if (tried.empty()) return Error(portName(s.device) + ": none of the common baud rates is supported");
    return Error(fmt::format("{}: no MAVLink traffic at {} baud (is the device sending? is another "
                             "program using the port?)",
                             portName(s.device), rateList(tried)));
}

Result<SourcePtr> openPort(const SerialSettings& s, const SourceOptions& opts, int cancelFd) {
    // Non-blocking, so that a modem-control line cannot hold up the open.
    Fd fd(::open(s.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return openError(s.device, errno);
    if (!::isatty(fd.get())) return Error(portName(s.device) + ": not a serial device");
    // Another kelvo (or a program that respects either lock) gets "busy".
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return openError(s.device, EBUSY);
    }
    termios2 saved{};
    if (::ioctl(fd.get(), TCGETS2, &saved) != 0) {
        return systemError(portName(s.device) + ": get settings", errno);
    }
    ::ioctl(fd.get(), TIOCEXCL);
    auto fail = [&](Error e) {
        ::ioctl(fd.get(), TCSETS2, &saved);
        ::ioctl(fd.get(), TIOCNXCL);
        return e;
    };
    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) return fail(systemError("eventfd", errno));

    std::vector<std::uint8_t> first;
    if (s.baud != 0) {
        bool unsupported = false;
        if (Error e = setRate(fd.get(), s.device, s.baud, s.rtscts, unsupported); e.failed())
            return fail(e);
    } else {
        unsigned chosen = 0;
        bool cancelled = false;
        if (Error e = probeRate(fd.get(), s, cancelFd, chosen, first, cancelled); e.failed())
            return fail(e);
        if (cancelled) return fail(Error(portName(s.device) + ": closed"));
        if (opts.notice) opts.notice(fmt::format("{}: {} baud", portName(s.device), chosen));
    }
    return SourcePtr(std::make_unique<SerialSource>(fd.release(), wake.release(), s.device, saved,
                                                    std::move(first)));
}

}  // namespace

bool isTerminalDevice(dev_t rdev) {
    char link[256];
    std::string path = fmt::format("/sys/dev/char/{}:{}/subsystem", major(rdev), minor(rdev));
    ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    return n > 0 && std::string_view(link, static_cast<std::size_t>(n)).ends_with("/tty");
}

Error parseSerialArg(std::string_view arg, SerialSettings& out) {
    out = {};
    std::string_view rest = arg.substr(arg.starts_with("serial:") ? 7 : 0);
    std::size_t comma = rest.rfind(',');
    if (comma != std::string_view::npos && rest.find('/', comma) == std::string_view::npos) {
        std::string_view option = rest.substr(comma + 1);
        if (option != "rtscts")
            return Error(fmt::format("serial: unknown option \"{}\" (known: rtscts)", option));
        out.rtscts = true;
        rest = rest.substr(0, comma);
    }
    std::size_t colon = rest.rfind(':');
    if (colon != std::string_view::npos) {
        std::string_view rate = rest.substr(colon + 1);
        bool digits = !rate.empty() && rate.find_first_not_of("0123456789") == std::string_view::npos;
        if (digits || rate == "auto") {
            rest = rest.substr(0, colon);
            if (digits) {
                auto [end, ec] = std::from_chars(rate.data(), rate.data() + rate.size(), out.baud);
                if (ec != std::errc() || out.baud == 0 || out.baud > 100'000'000) {
                    return Error(fmt::format("serial {}: invalid baud rate \"{}\"", rest, rate));
                }
            }
        }
    }
    if (rest.empty()) return Error("serial: missing device, e.g. serial:/dev/ttyUSB0:57600");
    out.device.assign(rest);
    return {};
}

Result<SourcePtr> openSerialWith(const SerialSettings& s, const SourceOptions& opts) {
    Result<SourcePtr> src = openPort(s, opts, -1);
    if (src.failed() || !opts.reconnect) return src;
    // The same rate again, or a new probe when it was found by probing.
    return withReconnect(std::move(src).value(),
                         [s, opts](int cancelFd) { return openPort(s, opts, cancelFd); });
}

Result<SourcePtr> openSerial(std::string_view arg, const SourceOptions& opts) {
    SerialSettings s;
    if (Error e = parseSerialArg(arg, s); e.failed()) return e;
    return openSerialWith(s, opts);
}

}  // namespace kelvo
