/*
 * Tests the reconnect wrapper with a loopback TCP server and with scripted in-memory sources. Each
 * packet is known by a tag in its first four payload bytes, which lets the tests compare which
 * heartbeats got through. A frame is sent cut in two across each break, to check that its head is
 * dropped and not joined to the next connection's bytes. The server can end its connection in
 * order or by a reset and come back on the same port, and a Close from another thread must end a
 * Next that waits for the link.
 */
#include "source/reconnect.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "codec/test_frames.hpp"
#include "testing/watchdog.hpp"

namespace kelvo {
namespace {

using namespace codec::testing;
using namespace std::chrono_literals;

// Little-endian: payload bytes 5,0,0,0 give 5; the top byte is cast first so the shift into bit 31
// stays unsigned. The tests expect heartbeat's second argument as the tag.
std::uint32_t tagOf(const Packet& p) {
    return p.Payload[0] | (p.Payload[1] << 8) | (p.Payload[2] << 16) |
           (std::uint32_t(p.Payload[3]) << 24);
}

// A TCP server on 127.0.0.1 that can go down and come back on its port.
class Server {
public:
    // Port 0 lets the kernel pick a free port, read back by getsockname; passing that port again
    // rebinds it, with SO_REUSEADDR allowing this while the old socket lingers. A failed bind or
    // listen leaves listener_ at -1, which ok() reports.
    explicit Server(int port = 0) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 1) != 0) {
            ::close(listener_);
            listener_ = -1;
            return;
        }
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Server() {
        drop(false);
        if (listener_ >= 0) ::close(listener_);
    }
    bool ok() const { return listener_ >= 0; }
    int port() const { return port_; }
    // Waits for the client at most 10 s.
    bool accept() {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 10'000) != 1) return false;
        conn_ = ::accept(listener_, nullptr, nullptr);
        return conn_ >= 0;
    }
    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE; a partial send counts as
    // failure.
    bool send(const Bytes& b) { return ::send(conn_, b.data(), b.size(), MSG_NOSIGNAL) == ssize_t(b.size()); }
    // Ends the connection: closed in order, or reset.
    void drop(bool reset) {
        if (conn_ < 0) return;
        if (reset) {
            // Linger on with a zero timeout makes close send a reset instead of an orderly end.
            linger l{1, 0};
            ::setsockopt(conn_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(conn_);
        conn_ = -1;
    }

private:
    int listener_ = -1;
    int conn_ = -1;
    int port_ = 0;
};

// Stops at the first error and stores its message in *end when given, so fewer than n tags can
// come back.
std::vector<std::uint32_t> take(Source& s, std::size_t n, std::string* end = nullptr) {
    std::vector<std::uint32_t> tags;
    while (tags.size() < n) {
        Result<PacketPtr> p = s.Next();
        if (p.failed()) {
            if (end) *end = p.error().message();
            break;
        }
        tags.push_back(tagOf(*p.value()));
    }
    return tags;
}

// --reconnect over TCP: the server drops the connection (in order or by a
// reset), possibly goes down for a while, and comes back on the same port.
TEST(Reconnect, TcpServerRestart) {
    // Clean close with the server gone for 1.5 s (longer than the one-second default retry, so
    // reopens are refused for a while), and a reset with the listener still up.
    struct Case {
        bool reset;
        bool serverDown;  // refused connections for a while
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        auto srv = std::make_unique<Server>();
        ASSERT_TRUE(srv->ok());
        const int port = srv->port();
        const std::string addr = "tcp://127.0.0.1:" + std::to_string(port);
        SourceOptions opts;
        opts.reconnect = true;
        Result<SourcePtr> opened = openSource(addr, opts);
        ASSERT_TRUE(opened.ok()) << opened.error().message();
        SourcePtr s = std::move(opened).value();
        EXPECT_TRUE(s->IsLive());
        testing::Watchdog dog(*s, 20s);
        ASSERT_TRUE(srv->accept());
        Bytes cut = heartbeat(2, 3);
        Bytes first = heartbeat(2, 1);
        append(first, heartbeat(1, 2));
        // Only the first 9 bytes of the tag-3 frame go out, so the link breaks inside a frame.
        append(first, Bytes(cut.begin(), cut.begin() + 9));
        ASSERT_TRUE(srv->send(first));
        EXPECT_EQ(take(*s, 2), (std::vector<std::uint32_t>{1, 2}));

        // Runs on another thread because it blocks across the break and the reopen.
        auto next = std::async(std::launch::async, [&] { return take(*s, 2); });
        if (c.reset) std::this_thread::sleep_for(50ms);  // the cut frame read before the reset
        srv->drop(c.reset);
        if (c.serverDown) {
            srv.reset();
            std::this_thread::sleep_for(1500ms);
            srv = std::make_unique<Server>(port);
            ASSERT_TRUE(srv->ok());
        }
        ASSERT_TRUE(srv->accept());
        // The new connection opens with the tail of the cut frame; getting {4, 5} shows that tail
        // was skipped, not glued to the old head.
        Bytes second(cut.begin() + 9, cut.end());
        append(second, heartbeat(2, 4));
        append(second, heartbeat(1, 5));
        ASSERT_TRUE(srv->send(second));
        ASSERT_EQ(next.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(next.get(), (std::vector<std::uint32_t>{4, 5})) << "reset=" << c.reset;
        // The new connection's frame, as it arrived (recording reads it).
        const std::span<const std::uint8_t> last = s->LastFrame();
        EXPECT_EQ(Bytes(last.begin(), last.end()), heartbeat(1, 5));

        // Down again: Close from another thread ends the wait at once.
        srv.reset();
        // Destroying the server ends its connection in order, so the error that broke the link,
        // which the waiting Next returns after Close, is EOF.
        auto waiting = std::async(std::launch::async, [&] {
            std::string end;
            take(*s, 1, &end);
            return end;
        });
        std::this_thread::sleep_for(300ms);
        s->Close();
        ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(waiting.get(), "EOF");
    }
}

// Without the flag the end of the connection ends the stream, as before.
TEST(Reconnect, WithoutTheFlagTheStreamEnds) {
    Server srv;
    ASSERT_TRUE(srv.ok());
    Result<SourcePtr> opened = openSource("tcp://127.0.0.1:" + std::to_string(srv.port()));
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    SourcePtr s = std::move(opened).value();
    ASSERT_TRUE(srv.accept());
    ASSERT_TRUE(srv.send(heartbeat(2, 1)));
    srv.drop(false);
    std::string end;
    // Five asked, one delivered: the orderly close ends the stream with EOF instead of a
    // reconnect.
    EXPECT_EQ(take(*s, 5, &end), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(end, "EOF");
}

// The wrapper on its own: a reopen that keeps failing is retried until Close,
// and every fresh source starts clean.
TEST(Reconnect, RetriesUntilTheSourceOpensAgain) {
    // Next turns the frame reader's first error, which comes when the bytes run out, into "link
    // lost", ending each scripted connection.
    struct Scripted : Source {
        // bytes, mem, in and fr are initialised in declaration order, each built on the one
        // before.
        explicit Scripted(Bytes b) : bytes(std::move(b)), mem(bytes), in(mem), fr(in) {}
        Result<PacketPtr> Next() override {
            codec::Frame f;
            Error err;
            for (;;) {
                codec::ReadResult r = fr.read(f, err);
                if (r == codec::ReadResult::Frame) {
                    auto p = std::make_shared<Packet>();
                    std::copy(f.payload.begin(), f.payload.end(), p->Payload.begin());
                    return PacketPtr(std::move(p));
                }
                if (r == codec::ReadResult::Error) return Error("link lost");
            }
        }
        Error Close() override { return {}; }
        Bytes bytes;
        codec::MemoryReader mem;
        codec::BufferedReader in;
        codec::FrameReader fr;
    };
    Bytes cut = heartbeat(2, 2);
    Bytes a = heartbeat(2, 1);
    // a ends with the first 12 bytes of the tag-2 frame; b starts with the rest.
    append(a, Bytes(cut.begin(), cut.begin() + 12));
    Bytes b(cut.begin() + 12, cut.end());
    append(b, heartbeat(2, 3));
    int attempts = 0;
    Result<SourcePtr> opened = withReconnect(
        std::make_unique<Scripted>(a),
        [&](int) -> Result<SourcePtr> {
            // The first two reopens fail, the third succeeds; the 10 ms interval keeps the test
            // quick.
            if (++attempts < 3) return Error("not yet");
            return SourcePtr(std::make_unique<Scripted>(b));
        },
        10ms);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    SourcePtr s = std::move(opened).value();
    // Tag 2 was cut across the two sources and never arrives; attempts equal to 3 shows retries
    // went on after failures.
    EXPECT_EQ(take(*s, 2), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(attempts, 3);
}

}  // namespace
}  // namespace kelvo
