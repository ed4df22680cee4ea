/*
 * Tests the sources that openFile, openSource, openUDP and openTCP return: regular files
 * (telemetry logs and raw frame streams), a FIFO, UDP listeners and TCP connections. Inputs are
 * written into a TempDir or sent over loopback sockets. drain or direct Next calls then read them,
 * and the tags in each packet's first four payload bytes are compared with the tags the frames
 * were built with. Error texts are compared word for word, so their exact wording is part of what
 * is checked. Network tests also hold a Watchdog over the source and expect it not to have fired.
 */
#include "source/source.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "codec/test_frames.hpp"
#include "testing/watchdog.hpp"

namespace kelvo {
namespace {

using namespace codec::testing;
using namespace std::chrono_literals;

// A fresh directory under /tmp that is removed, with everything in it, when the object is
// destroyed.
class TempDir {
public:
    TempDir() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array,
        // not a string literal.
        char tmpl[] = "/tmp/kelvo-source-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    // Creates or truncates the file and returns its full path. The ofstream is a temporary that is
    // destroyed at the end of the statement, so the file is closed and flushed before the path is
    // returned.
    std::string write(const std::string& name, const Bytes& data) const {
        std::string p = path_ + "/" + name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                 static_cast<std::streamsize>(data.size()));
        return p;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Reads the first four payload bytes as a little-endian number, so the bytes 05 00 00 00 give 5.
// The fourth byte is widened to 32 bits before its shift by 24, so a high byte stays in an
// unsigned value.
std::uint32_t tagOf(const Packet& p) {
    return p.Payload[0] | (p.Payload[1] << 8) | (p.Payload[2] << 16) | (std::uint32_t(p.Payload[3]) << 24);
}

// Packets until the first error; the error's text goes to `end`.
std::vector<std::uint32_t> drain(Source& s, std::string& end, std::vector<PacketPtr>* keep = nullptr) {
    std::vector<std::uint32_t> tags;
    for (;;) {
        // The loop ends only on a failed Next, so a source must finish with an error (EOF, for
        // example) or this never returns.
        Result<PacketPtr> p = s.Next();
        if (p.failed()) {
            end = p.error().message();
            return tags;
        }
        tags.push_back(tagOf(*p.value()));
        // The packets are kept only when asked for, so that callers can check their timestamps
        // afterwards.
        if (keep) keep->push_back(p.value());
    }
}

// The opened source; a failure to open fails the test and gives null.
SourcePtr opened(Result<SourcePtr> r) {
    // gtest evaluates the streamed message only when the expectation fails, so r.error() is read
    // only for a failed open.
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? std::move(r).value() : nullptr;
}

// The error that opening fails with ("" when it succeeds).
std::string openError(Result<SourcePtr> r) { return r.error().message(); }

// The record times are taken from the log as written, even when they go backwards to 0. A record
// whose data holds no frame is counted as skipped bytes, not returned as a packet.
TEST(FileSource, TelemetryLogKeepsRecordTimes) {
    TempDir dir;
    Bytes log = tlogRecord(1'700'000'000'000'000, heartbeat(2, 1));
    append(log, tlogRecord(5, {0x41}));  // a record without a frame
    append(log, tlogRecord(0, heartbeat(1, 2)));
    SourcePtr s = opened(openFile(dir.write("a.tlog", log)));
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->IsLive());
    EXPECT_TRUE(s->hasRealTimes());
    codec::FrameErrorCounts counts;
    s->setFrameErrorSink(&counts);
    std::string end;
    std::vector<PacketPtr> pkts;
    EXPECT_EQ(drain(*s, end, &pkts), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(end, "EOF");
    // The second packet's time of 0 is smaller than the first's and is kept unchanged.
    EXPECT_EQ(pkts[0]->Timestamp.Micros(), 1'700'000'000'000'000);
    EXPECT_EQ(pkts[1]->Timestamp.Micros(), 0);
    EXPECT_EQ(counts.skippedBytes, 9u);
    EXPECT_TRUE(s->Close().ok());
}

// Two passes: the stream starts with a version 2 frame (0xFD) in the first pass and a version 1
// frame (0xFE) in the second. Two stray bytes after that frame must be skipped.
TEST(FileSource, RawFramesGetDecodingTimes) {
    TempDir dir;
    for (std::uint8_t start : {0xFD, 0xFE}) {
        Bytes raw = heartbeat(start == 0xFD ? 2 : 1, 1);
        append(raw, {0x00, 0x13});
        append(raw, heartbeat(2, 2));
        append(raw, heartbeat(1, 3));
        // Taken before opening, so every time stamped while decoding must be at least this value.
        std::int64_t before = Time::Now().Micros();
        SourcePtr s = opened(openFile(dir.write("raw.bin", raw)));
        ASSERT_TRUE(s);
        EXPECT_FALSE(s->hasRealTimes());
        codec::FrameErrorCounts counts;
        s->setFrameErrorSink(&counts);
        std::string end;
        std::vector<PacketPtr> pkts;
        EXPECT_EQ(drain(*s, end, &pkts), (std::vector<std::uint32_t>{1, 2, 3}));
        EXPECT_EQ(end, "EOF");
        EXPECT_EQ(counts.skippedBytes, 2u);
        for (const auto& p : pkts) EXPECT_GE(p->Timestamp.Micros(), before);
    }
}

// A 0-byte file and a 7-byte file both fail to open with "EOF". A directory opens but fails on its
// first read.
TEST(FileSource, OpeningFailures) {
    TempDir dir;
    struct Case {
        std::string path;
        std::string want;
    } cases[] = {
        {dir.write("empty", {}), "EOF"},
        {dir.write("seven", Bytes(7, 0xFD)), "EOF"},
        {dir.path() + "/missing.tlog", "open " + dir.path() + "/missing.tlog: no such file or directory"},
        {dir.path(), "read " + dir.path() + ": is a directory"},
    };
    for (const auto& c : cases) EXPECT_EQ(openError(openFile(c.path)), c.want) << c.path;
}

// Arbitrary text opens without error and yields no packets; either end message is accepted.
TEST(FileSource, TextFileIsReadAsATelemetryLogOfNothing) {
    TempDir dir;
    std::string text = "this is not a telemetry log, just a line of text\n";
    SourcePtr s = opened(openFile(dir.write("notes.txt", Bytes(text.begin(), text.end()))));
    ASSERT_TRUE(s);
    std::string end;
    EXPECT_TRUE(drain(*s, end).empty());
    EXPECT_TRUE(end == "EOF" || end == "unexpected EOF") << end;
}

// The shipped sample decodes without a damaged frame, with times that never
// go back and the traffic of several systems in both versions.
TEST(FileSource, ShippedSampleIsAValidLog) {
    const std::string path = std::string(KELVO_SOURCE_DIR) + "/samples/sample.tlog";
    SourcePtr s = opened(openFile(path));
    ASSERT_TRUE(s);
    std::set<std::string_view> names;
    std::set<int> versions, systems;
    std::int64_t last = 0;
    int count = 0;
    // count grows once per successful Next, so it ends as the number of packets before the first
    // error.
    Result<PacketPtr> next = s->Next();
    for (; next.ok(); next = s->Next(), ++count) {
        const PacketPtr& p = next.value();
        ASSERT_TRUE(p->HasFields()) << p->MsgName();
        names.insert(p->MsgName());
        versions.insert(p->Version);
        systems.insert(p->SysID);
        // last starts at 0, so this also requires that no time is negative.
        EXPECT_GE(p->Timestamp.Micros(), last);
        last = p->Timestamp.Micros();
    }
    EXPECT_EQ(next.error().message(), "EOF");
    EXPECT_EQ(count, 400);
    EXPECT_EQ(versions, (std::set<int>{1, 2}));
    EXPECT_GE(systems.size(), 3u);
    for (const char* n : {"HEARTBEAT", "SYS_STATUS", "ATTITUDE", "GLOBAL_POSITION_INT",
                          "GPS_RAW_INT", "VFR_HUD", "RC_CHANNELS", "SERVO_OUTPUT_RAW",
                          "STATUSTEXT", "PARAM_VALUE"})
        EXPECT_TRUE(names.count(n)) << n;

    // Read as records, no frame is damaged.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& e : readTlog(bytes)) EXPECT_NE(e.kind, codec::ReadResult::FrameError);
}

TEST(OpenSource, ChoosesByTheArgumentsForm) {
    struct Case {
        const char* in;
        const char* want;
    } udp[] = {
        {"udp:14550", "0.0.0.0:14550"},
        {"udp://127.0.0.1:14550", "127.0.0.1:14550"},
        {"udp://:14550", ":14550"},
        {"udp:", "0.0.0.0:"},
        {"udp://udp:5", "0.0.0.0:5"},
    };
    for (const auto& c : udp) EXPECT_EQ(parseUDPAddr(c.in), c.want) << c.in;

    // no slashes: a file name
    EXPECT_EQ(openError(openSource("tcp:5760")), "open tcp:5760: no such file or directory");
    EXPECT_EQ(openError(openSource("tcp://nohostport")),
              "address nohostport: missing port in address");
    // A port is a number from 0 to 65535, never a service name.
    for (const char* bad : {"99999", "abc", "-1", "1e3"}) {
        EXPECT_EQ(openError(openSource(std::string("udp:") + bad)),
                  std::string("address 0.0.0.0:") + bad + ": invalid port");
    }
    EXPECT_EQ(openError(openSource("tcp://127.0.0.1:http")), "address 127.0.0.1:http: invalid port");
    EXPECT_EQ(openError(openSource("tcp://127.0.0.1:123456789012")),
              "address 127.0.0.1:123456789012: invalid port");
}

// A port on 127.0.0.1 that was free a moment ago.
int freePort(int type) {
    int fd = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

using kelvo::testing::Watchdog;

// Checks that whole datagrams beyond 512 bytes are read, and that a frame split across two
// datagrams is put back together.
TEST(UdpSource, WholeDatagramsUpTo65535BytesAndFramesMaySpanThem) {
    int port = freePort(SOCK_DGRAM);
    SourcePtr s = opened(openSource("udp://127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->IsLive());
    Watchdog dog(*s, 5s);

    // Datagram 1: 600 bytes holding three frames, the last past byte 512.
    Bytes d1;
    // The frames start at offsets 0, 280 and 560, with zero bytes filling the gaps between them.
    append(d1, heartbeat(2, 1));
    d1.resize(280, 0);
    append(d1, heartbeat(1, 2));
    d1.resize(560, 0);
    append(d1, heartbeat(2, 3));
    d1.resize(600, 0);
    // Datagram 2: the largest an IPv4 datagram carries, a frame at its very end.
    Bytes d2(65507 - heartbeat(2, 4).size(), 0);
    append(d2, heartbeat(2, 4));
    // A frame split over two datagrams, then one more.
    Bytes split = heartbeat(2, 100);
    // The first 11 bytes of frame 100 arrive alone in d3, so the source must hold a partial frame
    // until d4 arrives.
    Bytes d3(split.begin(), split.begin() + 11);
    Bytes d4(split.begin() + 11, split.end());
    append(d4, heartbeat(1, 101));
    const std::vector<std::uint32_t> want{1, 2, 3, 4, 100, 101};

    int tx = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = loopback(port);
    for (const Bytes* d : {&d1, &d2, &d3, &d4}) {
        ASSERT_EQ(::sendto(tx, d->data(), d->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  ssize_t(d->size()));
    }
    ::close(tx);

    std::vector<std::uint32_t> got;
    // Exactly six packets are read, because a further Next would wait for data that never comes.
    while (got.size() < want.size()) {
        Result<PacketPtr> p = s->Next();
        ASSERT_TRUE(p.ok()) << p.error().message();
        got.push_back(tagOf(*p.value()));
    }
    EXPECT_EQ(got, want);

    // Close from another thread ends a waiting Next with end of input.
    auto closer = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(100ms);
        return s->Close();
    });
    EXPECT_EQ(s->Next().error().message(), "EOF");
    closer.get();
    EXPECT_FALSE(dog.fired());
    // Once the source is closed, each later Next also reports EOF.
    EXPECT_EQ(s->Next().error().message(), "EOF");
}

// A second bind on a port that is in use fails. Closing and releasing the first source frees the
// port again.
TEST(UdpSource, BindErrors) {
    int port = freePort(SOCK_DGRAM);
    std::string arg = "udp://127.0.0.1:" + std::to_string(port);
    SourcePtr first = opened(openUDP(arg));
    ASSERT_TRUE(first);
    EXPECT_EQ(openError(openUDP(arg)),
              "listen udp 127.0.0.1:" + std::to_string(port) + ": bind: address already in use");
    first->Close();
    first.reset();
    // Once closed, the port is free again.
    EXPECT_TRUE(opened(openUDP(arg)));

    // not an address of this machine
    EXPECT_EQ(openError(openUDP("udp://192.0.2.1:9")),
              "listen udp 192.0.2.1:9: bind: cannot assign requested address");
}

// A one-connection TCP server on 127.0.0.1.
class TcpServer {
public:
    // Listens on a port the kernel chooses, with a backlog of one.
    TcpServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = loopback(0);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 1);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~TcpServer() {
        if (conn_ >= 0) ::close(conn_);
        ::close(fd_);
    }
    std::string arg() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    // Stores the accepted descriptor so that send, close and reset act on it.
    int accept() { return conn_ = ::accept(fd_, nullptr, nullptr); }
    // Every byte must go out in one send call; otherwise the current test fails.
    void send(const Bytes& b) { ASSERT_EQ(::send(conn_, b.data(), b.size(), 0), ssize_t(b.size())); }
    void close() {
        ::close(conn_);
        conn_ = -1;
    }
    // Lingering on with a zero timeout makes close send a reset instead of an orderly shutdown.
    void reset() {
        linger l{1, 0};
        ::setsockopt(conn_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }

private:
    int fd_ = -1;
    // -1 while no connection has been accepted or after it is closed.
    int conn_ = -1;
    int port_ = 0;
};

// Heartbeat i is version 1 when i is a multiple of 3 and version 2 otherwise (i=3 gives v1, i=4
// gives v2). A last frame missing its final 3 bytes must count as cut short, not as a packet.
TEST(TcpSource, ServerClosingEndsNormallyAfterTheLastFrame) {
    TcpServer srv;
    SourcePtr s = opened(openSource(srv.arg()));
    ASSERT_TRUE(s);
    ASSERT_GE(srv.accept(), 0);
    EXPECT_TRUE(s->hasRealTimes());
    codec::FrameErrorCounts counts;
    s->setFrameErrorSink(&counts);
    Watchdog dog(*s, 5s);
    Bytes all;
    for (std::uint32_t i = 1; i <= 300; ++i) append(all, heartbeat(i % 3 ? 2 : 1, i));
    Bytes cut = heartbeat(2, 999);
    cut.resize(cut.size() - 3);
    append(all, cut);
    std::thread tx([&] {
        // Sending in 333-byte pieces, 1 ms apart, makes frames straddle the reads.
        for (std::size_t at = 0; at < all.size(); at += 333) {
            srv.send(Bytes(all.begin() + at, all.begin() + std::min(all.size(), at + 333)));
            std::this_thread::sleep_for(1ms);
        }
        srv.close();
    });
    std::string end;
    std::vector<std::uint32_t> got = drain(*s, end);
    tx.join();
    ASSERT_EQ(got.size(), 300u);
    for (std::uint32_t i = 0; i < 300; ++i) EXPECT_EQ(got[i], i + 1);
    EXPECT_EQ(end, "EOF");
    EXPECT_EQ(counts.cutShort, 1u);
    EXPECT_FALSE(dog.fired());
}

// The descriptor of this process's TCP socket connected to `port` on
// 127.0.0.1, or -1.
int connectedSocketTo(int port) {
    // Scans descriptors 0 to 1023. getpeername fails on anything that is not a connected socket,
    // and the match is made on the peer port alone.
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == port) {
            return fd;
        }
    }
    return -1;
}

// A dead peer must be noticed: keepalive with short timings on the socket
// that openTCP connects (the end-to-end check is tcp_keepalive_e2e_test).
TEST(TcpSource, ConnectedSocketProbesAQuietPeer) {
    TcpServer srv;
    SourcePtr s = opened(openTCP(srv.arg()));
    ASSERT_TRUE(s);
    // The port is the text after the last ':' in the server's argument.
    const int fd = connectedSocketTo(std::stoi(srv.arg().substr(srv.arg().rfind(':') + 1)));
    ASSERT_GE(fd, 0);
    auto get = [fd](int level, int name) {
        int v = -1;
        socklen_t len = sizeof v;
        EXPECT_EQ(::getsockopt(fd, level, name, &v, &len), 0) << name;
        return v;
    };
    // Ten seconds of idle, then 4 probes 5 seconds apart, gives 10 + 4 × 5 = 30 seconds, the same
    // as the 30,000 ms user timeout.
    EXPECT_EQ(get(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(get(IPPROTO_TCP, TCP_KEEPIDLE), 10);
    EXPECT_EQ(get(IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(get(IPPROTO_TCP, TCP_KEEPCNT), 4);
    EXPECT_EQ(get(IPPROTO_TCP, TCP_USER_TIMEOUT), 30'000);
}

TEST(TcpSource, RefusedResetAndClosedConnections) {
    int port = freePort(SOCK_STREAM);
    EXPECT_EQ(openError(openTCP("tcp://127.0.0.1:" + std::to_string(port))),
              "dial tcp 127.0.0.1:" + std::to_string(port) + ": connect: connection refused");

    {
        TcpServer srv;
        SourcePtr s = opened(openTCP(srv.arg()));
        ASSERT_TRUE(s);
        ASSERT_GE(srv.accept(), 0);
        Watchdog dog(*s, 5s);
        // A reset peer ends Next with an error that is not EOF.
        srv.reset();
        const Error e = s->Next().error();
        EXPECT_NE(e.message().find("connection reset by peer"), std::string::npos) << e.message();
        EXPECT_FALSE(isEOF(e));
        EXPECT_FALSE(dog.fired());
    }
    {
        TcpServer srv;
        SourcePtr s = opened(openTCP(srv.arg()));
        ASSERT_TRUE(s);
        ASSERT_GE(srv.accept(), 0);
        Watchdog dog(*s, 5s);
        srv.send(heartbeat(2, 5));
        Result<PacketPtr> p = s->Next();
        ASSERT_TRUE(p.ok());
        EXPECT_EQ(tagOf(*p.value()), 5u);
        auto closer = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(100ms);
            return s->Close();
        });
        const Error e = s->Next().error();  // waits until Close
        closer.get();
        EXPECT_FALSE(dog.fired());
        EXPECT_EQ(e.message(), "read tcp " + srv.arg().substr(6) + ": use of closed network connection");
    }
}

// Frames whose bytes a re-encoding would change: signed, untrimmed, unknown id.
std::vector<Bytes> framesAsSent() {
    using namespace codec;
    std::vector<Bytes> frames;
    auto add = [&](FrameHeader h, const Bytes& payload, std::uint8_t crcExtra,
                   const std::uint8_t* sig = nullptr) {
        std::uint8_t out[maxFrameLen];
        std::size_t n = writeFrame(h, payload, crcExtra, out, sig);
        frames.emplace_back(out, out + n);
    };
    const MessageDef& hb = msg("HEARTBEAT");
    FrameHeader h;
    h.seq = 7;
    // All three built frames share seq 7. This version 2 payload keeps its trailing zero.
    add(h, {1, 0, 0, 0, 2, 3, 4, 5, 0}, hb.crcExtra);  // v2, trailing zero not trimmed
    h.incompatFlags = incompatSigned;
    std::uint8_t sig[signatureLen];
    // The signature bytes are F0, F1, … so that a signature which is dropped or rewritten shows up
    // in the comparison.
    for (std::size_t i = 0; i < signatureLen; ++i) sig[i] = static_cast<std::uint8_t>(0xF0 + i);
    add(h, {2, 0, 0, 0, 2, 3, 4, 5, 3}, hb.crcExtra, sig);  // signed
    // The signed flag is cleared so that only the second frame carries a signature.
    h.incompatFlags = 0;
    h.msgID = 60000;  // not in the dialect
    // A message id the dialect lacks, written with a crcExtra of 0.
    add(h, {9, 8, 7, 0, 0}, 0);
    frames.push_back(heartbeat(1, 4));
    return frames;
}

TEST(Sources, LastFrameIsTheFrameAsItArrived) {
    const std::vector<Bytes> frames = framesAsSent();
    TempDir dir;
    Bytes log, raw;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        append(log, tlogRecord(static_cast<std::int64_t>(i), frames[i]));
        append(raw, frames[i]);
        // LastFrame must hold the frame alone, without the stray bytes between frames.
        append(raw, {0x00, 0x55});  // stray bytes are not part of any frame
    }
    auto check = [&](Source& s, const char* what) {
        // Before the first Next there is no last frame.
        EXPECT_TRUE(s.LastFrame().empty()) << what;
        for (const Bytes& want : frames) {
            Result<PacketPtr> p = s.Next();
            ASSERT_TRUE(p.ok()) << what << ": " << p.error().message();
            std::span<const std::uint8_t> got = s.LastFrame();
            EXPECT_EQ(Bytes(got.begin(), got.end()), want) << what << " " << p.value()->MsgName();
        }
    };
    SourcePtr tlog = opened(openFile(dir.write("a.tlog", log)));
    ASSERT_TRUE(tlog);
    check(*tlog, "telemetry log");
    SourcePtr rawFile = opened(openFile(dir.write("a.bin", raw)));
    ASSERT_TRUE(rawFile);
    check(*rawFile, "raw file");

    int port = freePort(SOCK_DGRAM);
    SourcePtr udp = opened(openSource("udp://127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(udp);
    Watchdog dog(*udp, 5s);
    int tx = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = loopback(port);
    // The whole raw stream, stray bytes included, is sent as a single datagram.
    ASSERT_EQ(::sendto(tx, raw.data(), raw.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              ssize_t(raw.size()));
    ::close(tx);
    check(*udp, "udp");
    EXPECT_FALSE(dog.fired());
}

TEST(FileSource, APipeIsLive) {
    TempDir dir;
    const std::string fifo = dir.path() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        // Opening a FIFO for writing blocks until a reader opens it, so the write happens only
        // after openFile has opened the read end.
        int fd = ::open(fifo.c_str(), O_WRONLY);
        Bytes b = heartbeat(2, 1);
        [[maybe_unused]] ssize_t n = ::write(fd, b.data(), b.size());
        ::close(fd);
    });
    SourcePtr s = opened(openFile(fifo));
    // The join comes before the checks, so the thread is finished even when an assertion returns
    // early.
    writer.join();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->IsLive());
}

}  // namespace
}  // namespace kelvo
