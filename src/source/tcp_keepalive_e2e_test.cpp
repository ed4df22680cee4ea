// End to end: the kelvo binary connected to a TCP server in another network
// namespace. While the server is alive but quiet, kelvo keeps waiting; once
// the server's link is taken down (a dead peer that never closes), kelvo ends
// with a time-out error about 30 seconds later. Needs root and network
// namespaces (`ip netns`); skipped with a message where they are missing.
// Runs about 70 seconds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "codec/test_frames.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs a shell command; returns its exit status and its output.
int run(const std::string& cmd, std::string* out = nullptr) {
    std::FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[256];
    std::string text;
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    const int status = ::pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two network namespaces joined by a veth pair: kelvo's side 10.217.0.1,
// the server's 10.217.0.2. Traffic never leaves them.
class NamespacePair {
public:
    NamespacePair() {
        const std::string id = std::to_string(::getpid());
        a_ = "kelvo-ka-" + id + "-a";
        b_ = "kelvo-ka-" + id + "-b";
        if (run("ip netns add " + a_, &why_) != 0) return;
        madeA_ = true;
        if (run("ip netns add " + b_, &why_) != 0) return;
        madeB_ = true;
        available_ = true;
        const std::string steps[] = {
            "ip link add va netns " + a_ + " type veth peer name vb netns " + b_,
            "ip -n " + a_ + " addr add 10.217.0.1/30 dev va",
            "ip -n " + b_ + " addr add 10.217.0.2/30 dev vb",
            "ip -n " + a_ + " link set va up",
            "ip -n " + b_ + " link set vb up",
        };
        for (const std::string& step : steps) {
            if (run(step, &why_) != 0) {
                why_ = step + ": " + why_;
                return;
            }
        }
        ok_ = true;
    }
    ~NamespacePair() {
        if (madeA_) run("ip netns del " + a_);
        if (madeB_) run("ip netns del " + b_);
    }
    bool available() const { return available_; }  // namespaces can be made here
    bool ok() const { return ok_; }                 // and the pair is set up
    const std::string& why() const { return why_; }
    const std::string& a() const { return a_; }
    const std::string& b() const { return b_; }

private:
    std::string a_, b_, why_;
    bool madeA_ = false, madeB_ = false, available_ = false, ok_ = false;
};

// Moves the calling (forked) process into a named network namespace.
bool enter(const std::string& ns) {
    const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
}

// A child process, killed and reaped when the guard goes.
struct Child {
    pid_t pid = -1;
    int status = -1;
    bool exited() {
        if (pid < 0) return true;
        if (::waitpid(pid, &status, WNOHANG) != pid) return false;
        pid = -1;
        return true;
    }
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Reads from fd until a line ends, or gives up after `limit`.
std::string readLine(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) continue;
        char c;
        if (::read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

TEST(TcpKeepaliveE2E, DeadPeerEndsTheRunAQuietOneDoesNot) {
    NamespacePair ns;
    if (!ns.available()) GTEST_SKIP() << "network namespaces not available here: " << ns.why();
    ASSERT_TRUE(ns.ok()) << ns.why();

    const codec::testing::Bytes first = codec::testing::heartbeat(2, 1);
    const codec::testing::Bytes second = codec::testing::heartbeat(2, 2);
    int ready[2], control[2], out[2], err[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(control), 0);
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);

    // The server: accepts one connection, sends a frame, then one more frame
    // for each byte on `control`, and keeps the connection open.
    Child server;
    server.pid = ::fork();
    ASSERT_GE(server.pid, 0);
    if (server.pid == 0) {
        if (!enter(ns.b())) ::_exit(2);
        const int l = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(5760);
        ::inet_pton(AF_INET, "10.217.0.2", &a.sin_addr);
        if (::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l, 1) != 0) ::_exit(3);
        if (::write(ready[1], "r", 1) != 1) ::_exit(4);
        const int c = ::accept(l, nullptr, nullptr);
        if (c < 0 || ::write(c, first.data(), first.size()) < 0) ::_exit(5);
        char byte;
        while (::read(control[0], &byte, 1) == 1)
            if (::write(c, second.data(), second.size()) < 0) ::_exit(6);
        ::pause();
        ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the server did not start";

    Child kelvo;
    kelvo.pid = ::fork();
    ASSERT_GE(kelvo.pid, 0);
    if (kelvo.pid == 0) {
        if (!enter(ns.a())) ::_exit(2);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        const std::string path = KELVO_BINARY_DIR "/kelvo";
        ::execl(path.c_str(), "kelvo", "tcp://10.217.0.2:5760", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    EXPECT_NE(readLine(out[0], 10s).find("\"custom_mode\":1"), std::string::npos);

    // Alive but quiet for longer than the 30-second limit: still waited for.
    std::this_thread::sleep_for(36s);
    ASSERT_FALSE(kelvo.exited()) << "kelvo gave up on a live peer";
    ASSERT_EQ(::write(control[1], "s", 1), 1);
    EXPECT_NE(readLine(out[0], 10s).find("\"custom_mode\":2"), std::string::npos);

    // The server's link goes down: no close, no reset, just silence.
    std::string why;
    ASSERT_EQ(run("ip -n " + ns.b() + " link set vb down", &why), 0) << why;
    const auto down = Clock::now();
    while (!kelvo.exited() && Clock::now() - down < 75s) std::this_thread::sleep_for(200ms);
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - down).count();
    ASSERT_TRUE(kelvo.exited()) << "kelvo still waits on a dead peer after " << took << " s";
    EXPECT_TRUE(WIFEXITED(kelvo.status) && WEXITSTATUS(kelvo.status) == 1);
    EXPECT_EQ(readLine(err[0], 1s), "kelvo: read tcp 10.217.0.2:5760: connection timed out");
    EXPECT_GE(took, 20);
    EXPECT_LE(took, 45);
}

}  // namespace
}  // namespace kelvo
