// Network sources: a UDP port to listen on and a TCP server to connect to.
// Both read raw frames; datagram and segment boundaries mean nothing.
#include <fmt/format.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/ascii.hpp"
#include "base/system_error.hpp"
#include "codec/frame_reader.hpp"
#include "source/frame_to_packet.hpp"
#include "source/io_readers.hpp"
#include "source/source.hpp"

namespace kelvo {

namespace {

class NetSource : public Source {
public:
    NetSource(Fd socket, Fd wake, SocketReader::Kind kind, std::string desc)
        : conn_(std::move(socket), std::move(wake), kind, std::move(desc)), in_(conn_), fr_(in_) {}

    Result<PacketPtr> Next() override {
        codec::Frame f;
        Error err;
        for (;;) {
            codec::ReadResult r = fr_.read(f, err);
            if (r == codec::ReadResult::Frame) {
                if (selector_ != nullptr && !selector_->wants(f)) {
                    selector_->declined(f, Time::Now());
                    continue;
                }
                last_ = f.bytes;
                return frameToPacket(f, Time::Now());
            }
            if (r == codec::ReadResult::Error) return err;
        }
    }

    Error Close() override { return conn_.close(); }
    bool IsLive() const override { return true; }
    void setFrameErrorSink(codec::FrameErrorCounts* counts) override { fr_.setErrorCounts(counts); }
    void setFrameSelector(FrameSelector* selector) override { selector_ = selector; }
    // The frame still sits in the reader's buffer: it only moves during a read.
    std::span<const std::uint8_t> LastFrame() const override { return last_; }

private:
    SocketReader conn_;
    codec::BufferedReader in_;
    codec::FrameReader fr_;
    FrameSelector* selector_ = nullptr;
    std::span<const std::uint8_t> last_;
};

Result<SourcePtr> newNetSource(Fd socket, SocketReader::Kind kind, std::string desc) {
    Result<Fd> wake = openWakeFd();
    if (wake.failed()) return wake.error();
    return SourcePtr(std::make_unique<NetSource>(std::move(socket), std::move(wake).value(), kind,
                                                 std::move(desc)));
}

struct HostPort {
    std::string host, port;
};

// "host:port", "[v6]:port" or ":port"; an empty port is port 0.
Result<HostPort> splitHostPort(std::string_view addr) {
    std::size_t colon = addr.rfind(':');
    if (colon == std::string_view::npos) {
        return Error(fmt::format("address {}: missing port in address", addr));
    }
    std::string_view host = addr.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return Error(fmt::format("address {}: too many colons in address", addr));
    }
    std::string_view port = addr.substr(colon + 1);
    if (port.empty()) port = "0";
    // A port is a number from 0 to 65535. The resolver would take a word as a
    // service name and a larger number modulo 65536 (99999 would listen on 34463).
    std::uint32_t value = 0;
    bool valid = port.size() <= 5;
    for (char c : port) {
        valid = valid && c >= '0' && c <= '9';
        if (valid) value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (!valid || value > 65535) return Error(fmt::format("address {}: invalid port", addr));
    return HostPort{std::string(host), std::string(port)};
}

// A peer that vanishes without closing (a dead link, a half-open
// connection) would hold the run forever: keepalive probes after 10 s of
// silence, every 5 s, give up after 4 unanswered, and the user time-out
// bounds it all at 30 s, so a dead peer ends the run with "connection timed
// out" within about half a minute. A live peer answers the probes, so one
// that merely sends nothing is still waited for. Failures are ignored: the
// connection works without them.
void enableKeepalive(int fd) {
    const int on = 1, idle = 10, interval = 5, count = 4;
    const unsigned userTimeoutMs = 30'000;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

struct AddrInfoFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

// The addresses for host and port; `op` and `addr` word the error
// ("listen udp 0.0.0.0:x: lookup 0.0.0.0: ...").
Result<AddrInfoList> lookup(std::string_view op, std::string_view addr, const HostPort& hp,
                            const char* host, const addrinfo& hints) {
    addrinfo* res = nullptr;
    const int rc = ::getaddrinfo(host, hp.port.c_str(), &hints, &res);
    if (rc == 0) return AddrInfoList(res);
    const std::string what = fmt::format("{} {}: lookup {}", op, addr, hp.host);
    if (rc == EAI_SYSTEM) return systemError(what, errno);
    return Error(fmt::format("{}: {}", what, lowerASCII(gai_strerror(rc))));
}

// connect, which gives up when cancelFd (if any) becomes readable; the
// system's connect time-out applies as for a plain connect. Returns 0 or an errno.
int connectOrCancel(int fd, const sockaddr* addr, socklen_t len, int cancelFd) {
    if (cancelFd < 0) return ::connect(fd, addr, len) == 0 ? 0 : errno;
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, addr, len) == 0 ? 0 : errno;
    while (rc == EINPROGRESS || rc == EINTR) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno != EINTR) rc = errno;
            continue;
        }
        if (fds[1].revents != 0) {
            rc = ECANCELED;
            break;
        }
        socklen_t n = sizeof rc;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &rc, &n) != 0) rc = errno;
    }
    ::fcntl(fd, F_SETFL, flags);
    return rc;
}

}  // namespace

Result<SourcePtr> openUDP(std::string_view arg) {
    const std::string addr = parseUDPAddr(arg);
    Result<HostPort> hp = splitHostPort(addr);
    if (hp.failed()) return hp.error();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_PASSIVE;
    const char* host = hp->host.empty() ? "0.0.0.0" : hp->host.c_str();
    Result<AddrInfoList> res = lookup("listen udp", addr, hp.value(), host, hints);
    if (res.failed()) return res.error();
    const addrinfo* ai = res->get();
    Fd sock(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
    if (!sock.valid()) return systemError(fmt::format("listen udp {}: socket", addr), errno);
    if (::bind(sock.get(), ai->ai_addr, ai->ai_addrlen) != 0) {
        return systemError(fmt::format("listen udp {}: bind", addr), errno);
    }
    return newNetSource(std::move(sock), SocketReader::Kind::Datagram, fmt::format("udp {}", addr));
}

Result<SourcePtr> openTCP(std::string_view arg, int cancelFd) {
    std::string_view addr = arg;
    if (addr.starts_with("tcp://")) addr.remove_prefix(6);
    Result<HostPort> hp = splitHostPort(addr);
    if (hp.failed()) return hp.error();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    const char* host = hp->host.empty() ? nullptr : hp->host.c_str();
    Result<AddrInfoList> res = lookup("dial tcp", addr, hp.value(), host, hints);
    if (res.failed()) return res.error();
    int lastErr = 0;
    for (const addrinfo* ai = res->get(); ai != nullptr; ai = ai->ai_next) {
        Fd sock(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
        if (!sock.valid()) {
            lastErr = errno;
            continue;
        }
        lastErr = connectOrCancel(sock.get(), ai->ai_addr, ai->ai_addrlen, cancelFd);
        if (lastErr == 0) {
            enableKeepalive(sock.get());
            return newNetSource(std::move(sock), SocketReader::Kind::Stream,
                                fmt::format("tcp {}", addr));
        }
    }
    return systemError(fmt::format("dial tcp {}: connect", addr), lastErr);
}

}  // namespace kelvo
