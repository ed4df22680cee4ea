// Network sources: a UDP port to listen on and a TCP server to connect to.
// Both read raw frames; datagram and segment boundaries mean nothing.
#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "codec/frame_reader.hpp"
#include "source/frame_to_packet.hpp"
#include "source/io_readers.hpp"
#include "source/source.hpp"

namespace kelvo {

namespace {

class NetSource : public Source {
public:
    NetSource(int fd, SocketReader::Kind kind, std::string desc, Error& err)
        : conn_(fd, kind, std::move(desc), err), in_(conn_), fr_(in_) {}

    Error Next(PacketPtr& out) override {
        codec::Frame f;
        Error err;
        for (;;) {
            codec::ReadResult r = fr_.read(f, err);
            if (r == codec::ReadResult::Frame) {
                out = frameToPacket(f, Time::now());
                last_ = f.bytes;
                return {};
            }
            if (r == codec::ReadResult::Error) return err;
        }
    }

    Error Close() override { return conn_.close(); }
    bool isLive() const override { return true; }
    // The frame still sits in the reader's buffer: it only moves during a read.
    std::span<const std::uint8_t> LastFrame() const override { return last_; }

private:
    SocketReader conn_;
    codec::BufferedReader in_;
    codec::FrameReader fr_;
    std::span<const std::uint8_t> last_;
};

struct HostPort {
    std::string host, port;
};

// "host:port", "[v6]:port" or ":port".
bool splitHostPort(std::string_view addr, HostPort& hp, Error& err) {
    std::size_t colon = addr.rfind(':');
    if (colon == std::string_view::npos) {
        err = Error(fmt::format("address {}: missing port in address", addr));
        return false;
    }
    std::string_view host = addr.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        err = Error(fmt::format("address {}: too many colons in address", addr));
        return false;
    }
    hp.host.assign(host.data(), host.size());
    hp.port.assign(addr.data() + colon + 1, addr.size() - colon - 1);
    if (hp.port.empty()) hp.port = "0";
    // The resolver takes a number modulo 65536 (99999 would listen on 34463).
    bool numeric = hp.port.find_first_not_of("0123456789") == std::string::npos;
    if (numeric && (hp.port.size() > 5 || std::stoul(hp.port) > 65535)) {
        err = Error(fmt::format("address {}: invalid port", addr));
        return false;
    }
    return true;
}

Error lookupError(std::string_view op, std::string_view addr, const std::string& host, int rc) {
    std::string text = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return Error(fmt::format("{} {}: lookup {}: {}", op, addr, host, text));
}

}  // namespace

SourcePtr openUDP(std::string_view arg, Error& err) {
    const std::string addr = parseUDPAddr(arg);
    HostPort hp;
    if (!splitHostPort(addr, hp, err)) return nullptr;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* res = nullptr;
    const char* host = hp.host.empty() ? "0.0.0.0" : hp.host.c_str();
    if (int rc = ::getaddrinfo(host, hp.port.c_str(), &hints, &res); rc != 0) {
        err = lookupError("listen udp", addr, hp.host, rc);
        return nullptr;
    }
    int fd = ::socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
    if (fd < 0) {
        err = systemError(fmt::format("listen udp {}: socket", addr), errno);
        ::freeaddrinfo(res);
        return nullptr;
    }
    if (::bind(fd, res->ai_addr, res->ai_addrlen) != 0) {
        err = systemError(fmt::format("listen udp {}: bind", addr), errno);
        ::close(fd);
        ::freeaddrinfo(res);
        return nullptr;
    }
    ::freeaddrinfo(res);
    Error e;
    auto src = std::make_unique<NetSource>(fd, SocketReader::Kind::Datagram,
                                           fmt::format("udp {}", addr), e);
    if (e) {
        err = e;
        return nullptr;
    }
    return src;
}

SourcePtr openTCP(std::string_view arg, Error& err) {
    std::string_view addr = arg;
    if (addr.starts_with("tcp://")) addr.remove_prefix(6);
    HostPort hp;
    if (!splitHostPort(addr, hp, err)) return nullptr;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const char* host = hp.host.empty() ? nullptr : hp.host.c_str();
    if (int rc = ::getaddrinfo(host, hp.port.c_str(), &hints, &res); rc != 0) {
        err = lookupError("dial tcp", addr, hp.host, rc);
        return nullptr;
    }
    int fd = -1;
    int lastErr = 0;
    for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            lastErr = errno;
            continue;
        }
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) break;
        lastErr = errno;
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(res);
    if (fd < 0) {
        err = systemError(fmt::format("dial tcp {}: connect", addr), lastErr);
        return nullptr;
    }
    Error e;
    auto src = std::make_unique<NetSource>(fd, SocketReader::Kind::Stream,
                                           fmt::format("tcp {}", addr), e);
    if (e) {
        err = e;
        return nullptr;
    }
    return src;
}

}  // namespace kelvo
