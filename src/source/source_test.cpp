#include "source/source.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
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

namespace kelvo {
namespace {

using namespace codec::testing;
using namespace std::chrono_literals;

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/kelvo-source-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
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

std::uint32_t tagOf(const Packet& p) {
    return p.payload[0] | (p.payload[1] << 8) | (p.payload[2] << 16) | (std::uint32_t(p.payload[3]) << 24);
}

// Packets until the first error; the error's text goes to `end`.
std::vector<std::uint32_t> drain(Source& s, std::string& end, std::vector<PacketPtr>* keep = nullptr) {
    std::vector<std::uint32_t> tags;
    for (;;) {
        PacketPtr p;
        Error err = s.Next(p);
        if (err) {
            end = err.message();
            return tags;
        }
        tags.push_back(tagOf(*p));
        if (keep) keep->push_back(p);
    }
}

TEST(FileSource, TelemetryLogKeepsRecordTimes) {
    TempDir dir;
    Bytes log = tlogRecord(1'700'000'000'000'000, heartbeat(2, 1));
    append(log, tlogRecord(0, heartbeat(1, 2)));
    Error err;
    SourcePtr s = openFile(dir.write("a.tlog", log), err);
    ASSERT_TRUE(s) << err.message();
    EXPECT_FALSE(s->isLive());
    std::string end;
    std::vector<PacketPtr> pkts;
    EXPECT_EQ(drain(*s, end, &pkts), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(end, "EOF");
    EXPECT_EQ(pkts[0]->Timestamp.micros(), 1'700'000'000'000'000);
    EXPECT_EQ(pkts[1]->Timestamp.micros(), 0);
    EXPECT_FALSE(s->Close());
}

TEST(FileSource, RawFramesGetDecodingTimes) {
    TempDir dir;
    for (std::uint8_t start : {0xFD, 0xFE}) {
        Bytes raw = heartbeat(start == 0xFD ? 2 : 1, 1);
        append(raw, {0x00, 0x13});
        append(raw, heartbeat(2, 2));
        append(raw, heartbeat(1, 3));
        Error err;
        std::int64_t before = Time::now().micros();
        SourcePtr s = openFile(dir.write("raw.bin", raw), err);
        ASSERT_TRUE(s) << err.message();
        std::string end;
        std::vector<PacketPtr> pkts;
        EXPECT_EQ(drain(*s, end, &pkts), (std::vector<std::uint32_t>{1, 2, 3}));
        EXPECT_EQ(end, "EOF");
        for (const auto& p : pkts) EXPECT_GE(p->Timestamp.micros(), before);
    }
}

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
    for (const auto& c : cases) {
        Error err;
        EXPECT_FALSE(openFile(c.path, err)) << c.path;
        EXPECT_EQ(err.message(), c.want);
    }
}

TEST(FileSource, TextFileIsReadAsATelemetryLogOfNothing) {
    TempDir dir;
    std::string text = "this is not a telemetry log, just a line of text\n";
    Error err;
    SourcePtr s = openFile(dir.write("notes.txt", Bytes(text.begin(), text.end())), err);
    ASSERT_TRUE(s) << err.message();
    std::string end;
    EXPECT_TRUE(drain(*s, end).empty());
    EXPECT_TRUE(end == "EOF" || end == "unexpected EOF") << end;
}

// The shipped sample decodes without a damaged frame, with times that never
// go back and the traffic of several systems in both versions.
TEST(FileSource, ShippedSampleIsAValidLog) {
    const std::string path = std::string(KELVO_SOURCE_DIR) + "/samples/sample.tlog";
    Error err;
    SourcePtr s = openFile(path, err);
    ASSERT_TRUE(s) << err.message();
    std::set<std::string_view> names;
    std::set<int> versions, systems;
    std::int64_t last = 0;
    int count = 0;
    for (PacketPtr p; !(err = s->Next(p)); ++count) {
        ASSERT_TRUE(p->hasFields()) << p->MsgName();
        names.insert(p->MsgName());
        versions.insert(p->Version);
        systems.insert(p->SysID);
        EXPECT_GE(p->Timestamp.micros(), last);
        last = p->Timestamp.micros();
    }
    EXPECT_EQ(err.message(), "EOF");
    EXPECT_EQ(count, 400);
    EXPECT_EQ(versions, (std::set<int>{1, 2}));
    EXPECT_GE(systems.size(), 3u);
    for (const char* n : {"HEARTBEAT", "SYS_STATUS", "ATTITUDE", "GLOBAL_POSITION_INT",
                          "GPS_RAW_INT", "VFR_HUD", "RC_CHANNELS", "SERVO_OUTPUT_RAW",
                          "STATUSTEXT", "PARAM_VALUE"})
        EXPECT_TRUE(names.count(n)) << n;

    // Read as records, no frame is damaged.
    std::ifstream in(path, std::ios::binary);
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

    Error err;
    EXPECT_FALSE(openSource("tcp:5760", err));  // no slashes: a file name
    EXPECT_EQ(err.message(), "open tcp:5760: no such file or directory");
    EXPECT_FALSE(openSource("tcp://nohostport", err));
    EXPECT_EQ(err.message(), "address nohostport: missing port in address");
    EXPECT_FALSE(openSource("udp:99999", err));
    EXPECT_EQ(err.message(), "address 0.0.0.0:99999: invalid port");
    EXPECT_FALSE(openSource("tcp://127.0.0.1:123456789012", err));
    EXPECT_EQ(err.message(), "address 127.0.0.1:123456789012: invalid port");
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

// Closes the source if the test has not finished in time, so no Next can hang.
class Watchdog {
public:
    Watchdog(Source& s, std::chrono::milliseconds limit)
        : t_([this, &s, limit] {
              std::unique_lock lock(mu_);
              if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                  fired_ = true;
                  s.Close();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
        t_.join();
    }
    bool fired() {
        std::lock_guard lock(mu_);
        return fired_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    bool fired_ = false;
    std::thread t_;
};

TEST(UdpSource, DatagramsAreCutAt512AndFramesMaySpanThem) {
    int port = freePort(SOCK_DGRAM);
    Error err;
    SourcePtr s = openSource("udp://127.0.0.1:" + std::to_string(port), err);
    ASSERT_TRUE(s) << err.message();
    EXPECT_TRUE(s->isLive());
    Watchdog dog(*s, 5s);

    // Datagram 1: 600 bytes, frames 1..n within the first 512, frame 99 after them.
    Bytes d1;
    std::uint32_t n = 0;
    while (d1.size() + 21 <= 512) append(d1, heartbeat(2, ++n));
    d1.resize(512, 0);
    append(d1, heartbeat(2, 99));
    d1.resize(600, 0);
    Bytes split = heartbeat(2, 100);
    Bytes d2(split.begin(), split.begin() + 11);
    Bytes d3(split.begin() + 11, split.end());
    append(d3, heartbeat(1, 101));

    int tx = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = loopback(port);
    for (const Bytes* d : {&d1, &d2, &d3}) {
        ASSERT_EQ(::sendto(tx, d->data(), d->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  ssize_t(d->size()));
    }
    ::close(tx);

    std::vector<std::uint32_t> want;
    for (std::uint32_t i = 1; i <= n; ++i) want.push_back(i);
    want.push_back(100);
    want.push_back(101);
    std::vector<std::uint32_t> got;
    while (got.size() < want.size()) {
        PacketPtr p;
        Error e = s->Next(p);
        ASSERT_FALSE(e) << e.message();
        got.push_back(tagOf(*p));
    }
    EXPECT_EQ(got, want);

    // Close from another thread ends a waiting Next with end of input.
    auto closer = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(100ms);
        return s->Close();
    });
    PacketPtr p;
    Error e = s->Next(p);
    EXPECT_EQ(e.message(), "EOF");
    closer.get();
    EXPECT_FALSE(dog.fired());
    EXPECT_EQ(s->Next(p).message(), "EOF");
}

TEST(UdpSource, BindErrors) {
    int port = freePort(SOCK_DGRAM);
    std::string arg = "udp://127.0.0.1:" + std::to_string(port);
    Error err;
    SourcePtr first = openUDP(arg, err);
    ASSERT_TRUE(first) << err.message();
    SourcePtr second = openUDP(arg, err);
    EXPECT_FALSE(second);
    EXPECT_EQ(err.message(),
              "listen udp 127.0.0.1:" + std::to_string(port) + ": bind: address already in use");
    first->Close();
    first.reset();
    // Once closed, the port is free again.
    SourcePtr third = openUDP(arg, err);
    EXPECT_TRUE(third) << err.message();

    EXPECT_FALSE(openUDP("udp://192.0.2.1:9", err));  // not an address of this machine
    EXPECT_EQ(err.message(), "listen udp 192.0.2.1:9: bind: cannot assign requested address");
}

// A one-connection TCP server on 127.0.0.1.
class TcpServer {
public:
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
    int accept() { return conn_ = ::accept(fd_, nullptr, nullptr); }
    void send(const Bytes& b) { ASSERT_EQ(::send(conn_, b.data(), b.size(), 0), ssize_t(b.size())); }
    void close() {
        ::close(conn_);
        conn_ = -1;
    }
    void reset() {
        linger l{1, 0};
        ::setsockopt(conn_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }

private:
    int fd_ = -1;
    int conn_ = -1;
    int port_ = 0;
};

TEST(TcpSource, ServerClosingEndsNormallyAfterTheLastFrame) {
    TcpServer srv;
    Error err;
    SourcePtr s = openSource(srv.arg(), err);
    ASSERT_TRUE(s) << err.message();
    ASSERT_GE(srv.accept(), 0);
    Watchdog dog(*s, 5s);
    Bytes all;
    for (std::uint32_t i = 1; i <= 300; ++i) append(all, heartbeat(i % 3 ? 2 : 1, i));
    Bytes cut = heartbeat(2, 999);
    cut.resize(cut.size() - 3);
    append(all, cut);
    std::thread tx([&] {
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
    EXPECT_FALSE(dog.fired());
}

TEST(TcpSource, RefusedResetAndClosedConnections) {
    int port = freePort(SOCK_STREAM);
    Error err;
    EXPECT_FALSE(openTCP("tcp://127.0.0.1:" + std::to_string(port), err));
    EXPECT_EQ(err.message(),
              "dial tcp 127.0.0.1:" + std::to_string(port) + ": connect: connection refused");

    {
        TcpServer srv;
        SourcePtr s = openTCP(srv.arg(), err);
        ASSERT_TRUE(s) << err.message();
        ASSERT_GE(srv.accept(), 0);
        Watchdog dog(*s, 5s);
        srv.reset();
        PacketPtr p;
        Error e = s->Next(p);
        EXPECT_NE(e.message().find("connection reset by peer"), std::string::npos) << e.message();
        EXPECT_FALSE(isEOF(e));
        EXPECT_FALSE(dog.fired());
    }
    {
        TcpServer srv;
        SourcePtr s = openTCP(srv.arg(), err);
        ASSERT_TRUE(s) << err.message();
        ASSERT_GE(srv.accept(), 0);
        Watchdog dog(*s, 5s);
        srv.send(heartbeat(2, 5));
        PacketPtr p;
        ASSERT_FALSE(s->Next(p));
        EXPECT_EQ(tagOf(*p), 5u);
        auto closer = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(100ms);
            return s->Close();
        });
        Error e = s->Next(p);  // waits until Close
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
    add(h, {1, 0, 0, 0, 2, 3, 4, 5, 0}, hb.crcExtra);  // v2, trailing zero not trimmed
    h.incompatFlags = incompatSigned;
    std::uint8_t sig[signatureLen];
    for (std::size_t i = 0; i < signatureLen; ++i) sig[i] = static_cast<std::uint8_t>(0xF0 + i);
    add(h, {2, 0, 0, 0, 2, 3, 4, 5, 3}, hb.crcExtra, sig);  // signed
    h.incompatFlags = 0;
    h.msgID = 60000;  // not in the dialect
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
        append(raw, {0x00, 0x55});  // stray bytes are not part of any frame
    }
    auto check = [&](Source& s, const char* what) {
        EXPECT_TRUE(s.LastFrame().empty()) << what;
        for (const Bytes& want : frames) {
            PacketPtr p;
            Error e = s.Next(p);
            ASSERT_FALSE(e) << what << ": " << e.message();
            std::span<const std::uint8_t> got = s.LastFrame();
            EXPECT_EQ(Bytes(got.begin(), got.end()), want) << what << " " << p->MsgName();
        }
    };
    Error err;
    SourcePtr tlog = openFile(dir.write("a.tlog", log), err);
    ASSERT_TRUE(tlog) << err.message();
    check(*tlog, "telemetry log");
    SourcePtr rawFile = openFile(dir.write("a.bin", raw), err);
    ASSERT_TRUE(rawFile) << err.message();
    check(*rawFile, "raw file");

    int port = freePort(SOCK_DGRAM);
    SourcePtr udp = openSource("udp://127.0.0.1:" + std::to_string(port), err);
    ASSERT_TRUE(udp) << err.message();
    Watchdog dog(*udp, 5s);
    int tx = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = loopback(port);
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
        int fd = ::open(fifo.c_str(), O_WRONLY);
        Bytes b = heartbeat(2, 1);
        [[maybe_unused]] ssize_t n = ::write(fd, b.data(), b.size());
        ::close(fd);
    });
    Error err;
    SourcePtr s = openFile(fifo, err);
    writer.join();
    ASSERT_TRUE(s) << err.message();
    EXPECT_TRUE(s->isLive());
}

}  // namespace
}  // namespace kelvo
