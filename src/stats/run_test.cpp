// `kelvo stats` as a whole: files read through the real sources, and live
// sources run as the built binary on a pseudo-terminal and on a pipe.
#include "stats/run.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "output/timestamp.hpp"
#include "stats/json.hpp"
#include "stats/table.hpp"
#include "stats/test_fixture.hpp"
#include "testing/fake_source.hpp"

namespace kelvo::stats {
namespace {

using namespace std::chrono_literals;
using codec::testing::Bytes;

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/kelvo-stats-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string write(const std::string& name, const Bytes& data) const {
        const std::string p = path_ + "/" + name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        return p;
    }
    std::string path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// runStats on a file source, its output collected from a file.
std::string statsOf(const std::string& path, const char* filter, const StatsOptions& opts,
                    Error* result = nullptr) {
    Result<SourcePtr> opened = openFile(path);
    EXPECT_FALSE(opened.failed()) << opened.error().message();
    if (opened.failed() || !opened.value()) return {};
    SourcePtr src = std::move(opened).value();
    const Result<Filter> parsed = parseFilter(filter);
    EXPECT_FALSE(parsed.failed());
    const Filter f = parsed.failed() ? Filter{} : parsed.value();
    const std::string outPath = path + ".out";
    const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    StatsOutput out;
    out.fd = fd;
    Error e = runStatsTo(out, *src, &f, opts);
    ::close(fd);
    src->Close();
    if (result) *result = e;
    else EXPECT_TRUE(e.ok()) << e.message();
    return readFile(outPath);
}

TEST(StatsRun, FilesThroughTheRealSources) {
    TempDir dir;
    const testing::Fixture fx = testing::linkFixture();

    // A raw frame file: the same figures as the engine worked out, times unknown.
    TableOptions plain;
    plain.width = 80;  // what a file or a pipe gets
    EXPECT_EQ(statsOf(dir.write("fx.raw", fx.raw), "", {}),
              formatTable(testing::fixtureSummary(false), plain));

    // The log of the same frames: record times are real; a log has no bytes
    // between records, and its damaged records are dropped whole.
    std::string want;
    appendJSON(want, testing::fixtureSummary(true), TimestampMode::UTC);
    const std::string got = statsOf(dir.write("fx.tlog", fx.tlog), "", {0, true, TimestampMode::UTC});
    const std::size_t wantBody = want.find('\n') + 1, gotBody = got.find('\n') + 1;
    EXPECT_EQ(got.substr(gotBody), want.substr(wantBody));
    EXPECT_EQ(got.substr(0, gotBody),
              R"({"_type":"stream","packets":18,"bytes":572,"frame_errors":{"skipped_bytes":0,"bad_checksum":3,"cut_short":1,"bad_incompat_flags":0,"bad_length":1,"bad_crc_by_msg":[{"msg_id":0,"name":"HEARTBEAT","frames":1},{"msg_id":30,"name":"ATTITUDE","frames":1},{"msg_id":109,"name":"RADIO_STATUS","frames":1}]},"unknown_msg_packets":1,"first_ts":"2025-04-20 12:34:56.000 UTC","last_ts":"2025-04-20 12:34:59.000 UTC"})"
              "\n");
}

TEST(StatsRun, CountStopsAfterMatchingPackets) {
    TempDir dir;
    const std::string log = dir.write("fx.tlog", testing::linkFixture().tlog);
    // The fifth packet read ends the run.
    EXPECT_NE(statsOf(log, "", {5, true, TimestampMode::UTC}).find(R"({"_type":"stream","packets":5,)"),
              std::string::npos);
    // The second RADIO_STATUS is the fourteenth packet; only its sender is shown.
    const std::string radio = statsOf(log, "m=RADIO", {2, true, TimestampMode::UTC});
    EXPECT_NE(radio.find(R"({"_type":"stream","packets":14,)"), std::string::npos);
    EXPECT_NE(radio.find(R"({"_type":"link","sys_id":51,"comp_id":68,"packets":2,)"),
              std::string::npos);
    EXPECT_EQ(radio.find(R"("sys_id":1,)"), std::string::npos);
}

// A source that fails after some packets: the summary of what was read is
// printed, then the error is the run's.
class FailingSource : public Source {
public:
    Result<PacketPtr> Next() override {
        if (n_ == 3) return Error("read tcp: connection reset by peer");
        Packet p = kelvo::testing::makePacket(0);
        p.Seq = static_cast<std::uint8_t>(n_++);
        p.WireLen = 21;
        return PacketPtr(std::make_shared<const Packet>(p));
    }
    Error Close() override { return {}; }

private:
    int n_ = 0;
};

TEST(StatsRun, SourceErrorAfterTheSummary) {
    TempDir dir;
    const std::string outPath = dir.path("out");
    const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FailingSource src;
    StatsOutput out;
    out.fd = fd;
    Error err = runStatsTo(out, src, nullptr, {0, true, TimestampMode::UTC});
    ::close(fd);
    EXPECT_EQ(err.message(), "read tcp: connection reset by peer");
    EXPECT_NE(readFile(outPath).find(R"({"_type":"link","sys_id":1,"comp_id":1,"packets":3,)"),
              std::string::npos);
}

// ---- The built binary on live sources ----

const std::string kKelvo = KELVO_BINARY_DIR "/kelvo";

int freePort(int type) {
    const int fd = ::socket(AF_INET, type, 0);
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

// Whether a UDP socket is bound to the loopback port (the kernel's table).
bool udpBound(int port) {
    char want[16];
    std::snprintf(want, sizeof want, ":%04X ", port);
    std::ifstream in("/proc/net/udp");
    std::string line;
    while (std::getline(in, line))
        if (line.find(want) != std::string::npos) return true;
    return false;
}

bool waitUntil(const std::function<bool()>& ok, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return ok();
}

// kelvo with the given standard output, standard input from /dev/null.
pid_t spawn(const std::vector<std::string>& args, int outFd, const std::string& errPath) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(127);
        ::setsid();  // the pseudo-terminal, if it is one, becomes the controlling terminal
        if (::isatty(1)) ::ioctl(1, TIOCSCTTY, 0);
        std::vector<char*> argv{const_cast<char*>(kKelvo.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// The exit status, or -1 when the process has not ended in time (it is then killed).
int waitExit(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    if (!waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// HEARTBEATs of sender 1/1 numbered `from` .. `to`, one datagram each.
void sendHeartbeats(int port, int from, int to, std::chrono::milliseconds gap = 0ms) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in to_ = loopback(port);
    for (int seq = from; seq <= to; ++seq) {
        const Bytes f = testing::detail::heartbeat(2, static_cast<std::uint8_t>(seq));
        ::sendto(fd, f.data(), f.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
        if (gap > 0ms) std::this_thread::sleep_for(gap);
    }
    ::close(fd);
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(StatsLive, RedrawsInPlaceOnATerminalAndCtrlCPrintsTheFinalSummary) {
    TempDir dir;
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 12;  // fewer rows than the summary: live drawings are cut to fit
    ws.ws_col = 80;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    const int port = freePort(SOCK_DGRAM);
    const pid_t pid = spawn({"stats", "udp://127.0.0.1:" + std::to_string(port)}, slave,
                            dir.path("err"));
    ::close(slave);
    ASSERT_TRUE(waitUntil([&] { return udpBound(port); }, 5s));

    // Everything the terminal receives, read while it comes so kelvo never blocks.
    std::string screen;
    auto drain = [&](std::chrono::milliseconds d) {
        const auto end = std::chrono::steady_clock::now() + d;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left <= 0ms) return true;
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) return false;  // the terminal's other side has gone
            screen.append(buf, static_cast<std::size_t>(n));
        }
    };
    drain(300ms);
    sendHeartbeats(port, 0, 9, 20ms);   // 0..9
    drain(1300ms);
    sendHeartbeats(port, 13, 20, 20ms);  // 10, 11, 12 lost
    drain(1300ms);

    // Several drawings, each over the last: cursor up, clear, the title.
    EXPECT_GE(occurrences(screen, "Live: redrawn every second; Ctrl-C ends with the final summary."),
              3u)
        << screen;
    EXPECT_GE(occurrences(screen, "A\r\033[J"), 2u);
    EXPECT_NE(screen.find("more lines"), std::string::npos);  // 12 rows do not hold it all
    EXPECT_NE(screen.find("\033[91m14.29%\033[0m"), std::string::npos);  // 3 of 21, in red

    ::kill(pid, SIGINT);
    while (drain(200ms)) {
    }
    EXPECT_EQ(waitExit(pid, 5s), 0);
    ::close(master);
    EXPECT_EQ(readFile(dir.path("err")), "");

    // The final summary is drawn whole over the last live drawing.
    const std::string last = screen.substr(screen.rfind("\r\033[J") + 4);
    EXPECT_EQ(last.find("Live:"), std::string::npos) << last;
    EXPECT_NE(last.find("Stream: 18 packets, 378 bytes"), std::string::npos) << last;
    EXPECT_NE(last.find("    1     1       18     3  "), std::string::npos) << last;
    EXPECT_NE(last.find("Frame errors"), std::string::npos) << last;
}

TEST(StatsLive, NotATerminalPrintsOnlyTheFinalSummary) {
    TempDir dir;
    const int port = freePort(SOCK_DGRAM);
    const std::string outPath = dir.path("out");
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = spawn({"stats", "--json", "-f", "s=1", "udp://127.0.0.1:" + std::to_string(port)},
                            out, dir.path("err"));
    ::close(out);
    ASSERT_TRUE(waitUntil([&] { return udpBound(port); }, 5s));
    sendHeartbeats(port, 250, 255);
    sendHeartbeats(port, 2, 3);  // 0 and 1 lost across the wrap
    std::this_thread::sleep_for(1500ms);  // past a redraw tick: nothing is drawn
    EXPECT_EQ(readFile(outPath), "");
    ::kill(pid, SIGINT);
    EXPECT_EQ(waitExit(pid, 5s), 0);
    const std::string got = readFile(outPath);
    EXPECT_EQ(got.find('\033'), std::string::npos);
    EXPECT_EQ(occurrences(got, "\n"), 3u) << got;  // stream, link, message
    EXPECT_NE(got.find(R"({"_type":"link","sys_id":1,"comp_id":1,"packets":8,"bytes":168,"lost":2,"duplicates":0,"late":0,"loss_pct":20,)"),
              std::string::npos)
        << got;
    EXPECT_EQ(readFile(dir.path("err")), "");
}

TEST(StatsLive, EndOfInputOnATcpSourceEndsWithTheSummary) {
    TempDir dir;
    const int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(lfd, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string outPath = dir.path("out");
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = spawn({"stats", "tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port))}, out,
                            dir.path("err"));
    ::close(out);
    pollfd p{lfd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    const int conn = ::accept(lfd, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    Bytes all = {0x01, 0x02, 0x03};  // garbage first
    for (int seq = 0; seq < 5; ++seq) codec::testing::append(all, testing::detail::heartbeat(2, seq));
    ASSERT_EQ(::send(conn, all.data(), all.size(), 0), static_cast<ssize_t>(all.size()));
    ::close(conn);
    ::close(lfd);
    EXPECT_EQ(waitExit(pid, 5s), 0);
    const std::string got = readFile(outPath);
    EXPECT_TRUE(got.starts_with("Stream: 5 packets, 105 bytes\n")) << got;
    EXPECT_NE(got.find("  bytes skipped between frames        3\n"), std::string::npos) << got;
}

}  // namespace
}  // namespace kelvo::stats
