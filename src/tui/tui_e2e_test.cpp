// End to end: `kelvo --tui` on a real terminal (tmux), fed over UDP or from a
// short telemetry log.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "codec/catalogue.hpp"
#include "codec/encoder.hpp"
#include "testing/tmux_session.hpp"

namespace kelvo {
namespace {

using term::TmuxSession;

// A UDP port that was free a moment ago.
int freeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// One frame of a message with fields set by the caller.
std::string frame(std::string_view name, std::uint8_t sys,
                  const std::function<void(codec::MessageBuilder&)>& fill = {}) {
    const codec::MessageDef* def = nullptr;
    for (const auto& m : codec::messages())
        if (m.name == name) def = &m;
    codec::MessageBuilder b(*def);
    if (fill) fill(b);
    codec::FrameHeader h;
    h.sysID = sys;
    h.compID = 1;
    std::uint8_t out[codec::maxFrameLen];
    const std::size_t n = codec::encodeFrame(h, *def, b.data(), out);
    return std::string(reinterpret_cast<char*>(out), n);
}

void sendUdp(int port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::close(fd);
}

std::string script(const std::string& args) {
    return std::string("printf 'previous screen\\n'; ") + KELVO_BINARY_DIR + "/kelvo --tui " +
           args + "; echo \"exit=$?\"; sleep 600";
}

class TuiEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    }
    TmuxSession tmux;
};

TEST_F(TuiEndToEnd, UdpStreamFilterBandwidthAndQuit) {
    const int port = freeUdpPort();
    ASSERT_TRUE(tmux.start(script("udp:" + std::to_string(port)), 160, 30).ok());
    ASSERT_TRUE(tmux.waitForText("pkts:0")) << tmux.capture();
    EXPECT_EQ(tmux.capture().find("previous screen"), std::string::npos);

    std::string bytes;
    for (int i = 0; i < 3; ++i)
        bytes += frame("ATTITUDE", 1, [](codec::MessageBuilder& b) { b.setFloat("roll", 0.5); });
    bytes += frame("HEARTBEAT", 2);
    bytes += frame("STATUSTEXT", 2,
                   [](codec::MessageBuilder& b) { b.setText("text", "evil\x1b[2Jtext"); });
    sendUdp(port, bytes);
    ASSERT_TRUE(tmux.waitForText("pkts:5")) << tmux.capture();
    std::string screen = tmux.capture();
    EXPECT_NE(screen.find("1:1        ATTITUDE                    roll=0.5  pitch=0  yaw=0"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("text=evil\\x1b[2Jtext"), std::string::npos) << screen;

    // A filter applies at once; a bad one shows its error and keeps the last.
    ASSERT_TRUE(tmux.sendKeys({"f"}).ok());
    ASSERT_TRUE(tmux.sendText("m=heart").ok());
    ASSERT_TRUE(tmux.sendKeys({"Enter"}).ok());
    ASSERT_TRUE(tmux.waitForText("│ filter  m=heart │")) << tmux.capture();
    screen = tmux.capture();
    EXPECT_EQ(screen.find("ATTITUDE"), std::string::npos) << screen;
    EXPECT_NE(screen.find("HEARTBEAT"), std::string::npos) << screen;

    ASSERT_TRUE(tmux.sendKeys({"f", "C-u"}).ok());
    ASSERT_TRUE(tmux.sendText("s=x,q").ok());
    ASSERT_TRUE(tmux.sendKeys({"Enter"}).ok());
    ASSERT_TRUE(tmux.waitForText("filter error: sys \"x\": not a number (0 to 255)"))
        << tmux.capture();
    EXPECT_EQ(tmux.capture().find("ATTITUDE"), std::string::npos);
    ASSERT_TRUE(tmux.sendKeys({"f", "Escape"}).ok());
    ASSERT_TRUE(tmux.waitForText("│ filter  s=x,q │")) << tmux.capture();
    EXPECT_TRUE(tmux.waitForGone("filter error")) << tmux.capture();

    ASSERT_TRUE(tmux.sendKeys({"Right"}).ok());
    ASSERT_TRUE(tmux.waitForText("group: msg (g)  |  rate: msgs/s (r)")) << tmux.capture();
    screen = tmux.capture();
    EXPECT_NE(screen.find("  ATTITUDE  "), std::string::npos) << screen;
    EXPECT_NE(screen.find("now"), std::string::npos) << screen;
    ASSERT_TRUE(tmux.sendKeys({"g", "r"}).ok());
    ASSERT_TRUE(tmux.waitForText("group: msg+origin (g)  |  rate: bytes/s (r)"))
        << tmux.capture();
    EXPECT_NE(tmux.capture().find("waiting for packets…"), std::string::npos);
    sendUdp(port, frame("HEARTBEAT", 2));
    ASSERT_TRUE(tmux.waitForText("HEARTBEAT@2:1")) << tmux.capture();
    ASSERT_TRUE(tmux.sendKeys({"Left"}).ok());
    ASSERT_TRUE(tmux.waitForText("│ filter  s=x,q │")) << tmux.capture();

    ASSERT_TRUE(tmux.sendKeys({"q"}).ok());
    ASSERT_TRUE(tmux.waitForText("exit=0")) << tmux.capture();
    screen = tmux.capture();
    EXPECT_EQ(screen.rfind("previous screen\n", 0), 0u) << screen;
    EXPECT_EQ(screen.find("pkts:"), std::string::npos) << screen;
}

// A TCP server on a free loopback port that accepts one client, sends it
// bytes, then closes the connection gracefully or resets it.
class OneShotTcpServer {
public:
    OneShotTcpServer(std::string bytes, bool reset) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 1);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, bytes = std::move(bytes), reset] {
            const int conn = ::accept(fd_, nullptr, nullptr);
            if (conn < 0) return;
            [[maybe_unused]] ssize_t n = ::send(conn, bytes.data(), bytes.size(), 0);
            if (reset) {
                // Give the client time to read the frames, then reset.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                const linger abort{1, 0};
                ::setsockopt(conn, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            }
            ::close(conn);
        });
    }
    ~OneShotTcpServer() {
        ::shutdown(fd_, SHUT_RDWR);  // ends an accept nobody came to
        thread_.join();
        ::close(fd_);
    }
    std::string address() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(TuiEndToEnd, EndOfInputKeepsTheViewOpenUntilQ) {
    char path[] = "/tmp/kelvo_tui_e2e_XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string log;
    for (int i = 0; i < 5; ++i) {
        const std::int64_t us = 1'700'000'000'000'000 + i * 1000;
        for (int b = 7; b >= 0; --b) log += static_cast<char>((us >> (8 * b)) & 0xff);
        log += frame("HEARTBEAT", 1);
    }
    ASSERT_EQ(::write(fd, log.data(), log.size()), static_cast<ssize_t>(log.size()));
    ::close(fd);
    OneShotTcpServer server(frame("ATTITUDE", 1) + frame("HEARTBEAT", 1) + frame("HEARTBEAT", 2),
                            false);

    // A file read to its end, and a TCP server that closes, end input alike.
    const struct {
        std::string source;
        std::string footer;
        std::string row;
    } cases[] = {{path, "pkts:5  end of input", "HEARTBEAT"},
                 {server.address(), "pkts:3  end of input", "ATTITUDE"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        TmuxSession view;
        ASSERT_TRUE(view.start(script(c.source), 100, 30).ok());
        ASSERT_TRUE(view.waitForText(c.footer)) << view.capture();
        EXPECT_NE(view.capture().find(c.row), std::string::npos) << view.capture();
        // Still open a while later, on either tab.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(view.sendKeys({"2"}).ok());
        ASSERT_TRUE(view.waitForText("group: msg (g)")) << view.capture();
        EXPECT_NE(view.capture().find(c.footer), std::string::npos) << view.capture();
        EXPECT_EQ(view.capture().find("exit="), std::string::npos) << view.capture();
        ASSERT_TRUE(view.sendKeys({"q"}).ok());
        EXPECT_TRUE(view.waitForText("exit=0")) << view.capture();
    }
    ::unlink(path);
}

TEST_F(TuiEndToEnd, SourceErrorEndsTheViewAndIsPrintedAfterIt) {
    OneShotTcpServer server(frame("HEARTBEAT", 1), true);
    ASSERT_TRUE(tmux.start(script(server.address()), 100, 30).ok());
    ASSERT_TRUE(tmux.waitForText("exit=1")) << tmux.capture();
    const std::string screen = tmux.capture();
    EXPECT_EQ(screen.rfind("previous screen\n", 0), 0u) << screen;
    EXPECT_NE(screen.find("kelvo: read tcp 127.0.0.1:"), std::string::npos) << screen;
    EXPECT_NE(screen.find("connection reset by peer\nexit=1"), std::string::npos) << screen;
}

TEST_F(TuiEndToEnd, WaysToQuit) {
    const std::vector<std::string> cases[] = {
        {"C-c"},
        {"f", "C-c"},            // ctrl+c is no text for the filter box
        {"f", "Escape", "q"},    // sent at once: Esc leaves the box, q quits (not Alt+q)
    };
    for (const auto& keys : cases) {
        SCOPED_TRACE(::testing::PrintToString(keys));
        TmuxSession view;
        ASSERT_TRUE(view.start(script("udp:" + std::to_string(freeUdpPort())), 80, 24).ok());
        ASSERT_TRUE(view.waitForText("pkts:0")) << view.capture();
        ASSERT_TRUE(view.sendKeys(keys).ok());
        EXPECT_TRUE(view.waitForText("exit=0")) << view.capture();
    }
}

// A file the view's pid is written to, removed afterwards.
class PidFile {
public:
    PidFile() {
        char name[] = "/tmp/kelvo_tui_pid_XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) ::close(fd);
        path_ = name;
    }
    ~PidFile() { ::unlink(path_.c_str()); }
    const std::string& path() const { return path_; }
    // Waits for the pid to be written; -1 if it never is.
    int read() const {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(path_);
            int pid = 0;
            if (in >> pid && pid > 0) return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    std::string path_;
};

// The view as the job of a shell command: `exec`ed by a shell that writes its
// pid first, or run under a shell that waits for it.
std::string viewCommand(const std::string& source, const PidFile& pid, bool wrapped = false) {
    const std::string kelvo = std::string(KELVO_BINARY_DIR) + "/kelvo --tui " + source;
    if (wrapped) return "sh -c '" + kelvo + "; echo wrapper done'";
    return "sh -c 'echo $$ > " + pid.path() + "; exec " + kelvo + "'";
}

// A shell command printing the terminal's canonical-input and echo flags on
// a line of their own, "TAG:icanon echo" when both are on.
std::string printModes(const std::string& tag) {
    return "echo \"" + tag + ":$(stty -a | grep -o -- '-\\?icanon\\|-\\?echo\\b' | tr '\\n' ' ')\"";
}

// The shell's terminal is usable: cooked input with echo (as printModes(tag)
// shows), the normal screen with what was on it, the cursor shown.
void expectSaneTerminal(TmuxSession& tmux, const std::string& tag) {
    // A line that starts with the tag is the output, not the command.
    ASSERT_TRUE(tmux.waitForText("\n" + tag + ":")) << tmux.capture();
    const std::string screen = tmux.capture();
    EXPECT_EQ(screen.find("pkts:"), std::string::npos) << screen;
    EXPECT_NE(screen.find("previous screen\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\n" + tag + ":icanon echo\n"), std::string::npos) << screen;
    EXPECT_EQ(tmux.query("#{alternate_on}"), "0");
    EXPECT_EQ(tmux.query("#{cursor_flag}"), "1");
}

TEST_F(TuiEndToEnd, SignalsThatEndTheViewRestoreTheTerminalFirst) {
    const struct {
        int signal;
        std::string before;  // shell commands before the view starts
        bool ends;
    } cases[] = {
        {SIGTERM, "", true},   {SIGHUP, "", true},    {SIGINT, "", true},
        {SIGQUIT, "", true},   {SIGUSR1, "", true},   {SIGUSR2, "", true},
        {SIGALRM, "", true},   {SIGTRAP, "", true},   {SIGSYS, "", true},
        {SIGXCPU, "", true},   {SIGXFSZ, "", true},   {SIGVTALRM, "", true},
        {SIGPROF, "", true},   {SIGPIPE, "", true},   {SIGRTMIN + 1, "", true},
        // Ignored when the view starts (as under nohup): it stays ignored.
        {SIGHUP, "trap '' HUP; ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.ends ? "" : ", ignored"));
        PidFile pid;
        TmuxSession view;
        ASSERT_TRUE(view.start("ulimit -c 0; printf 'previous screen\\n'; " + c.before +
                                   viewCommand("udp:0", pid) + "; echo \"exit=$?\"; " +
                                   printModes("after") + "; sleep 600",
                               100, 30)
                        .ok());
        ASSERT_TRUE(view.waitForText("pkts:0")) << view.capture();
        ASSERT_EQ(::kill(pid.read(), c.signal), 0);
        if (!c.ends) {
            ASSERT_TRUE(view.sendKeys({"2"}).ok());
            ASSERT_TRUE(view.waitForText("group: msg (g)")) << view.capture();
            ASSERT_TRUE(view.sendKeys({"q"}).ok());
        }
        ASSERT_TRUE(view.waitForText("exit=" + std::to_string(c.ends ? 128 + c.signal : 0)))
            << view.capture();
        expectSaneTerminal(view, "after");
    }
}

// Waits until a tmux format expands to value; false after 10 seconds.
bool waitForQuery(TmuxSession& tmux, const std::string& format, std::string_view value) {
    for (int i = 0; i < 500; ++i) {
        if (tmux.query(format) == value) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The state letter of a process ('T' while stopped).
char processState(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
}

TEST_F(TuiEndToEnd, JobControlStopsAndContinuesTheView) {
    if (::access("/bin/dash", X_OK) != 0) GTEST_SKIP() << "dash is not installed";
    const int port = freeUdpPort();
    const struct {
        std::string name;
        int signal;    // sent to the view; 0: Ctrl-Z typed
        bool wrapped;  // under a shell that waits for it: Ctrl-Z stops that one too
        bool bg;       // continued in the background before fg
    } cases[] = {
        {"kill -TSTP", SIGTSTP, false, false},
        {"kill -TTIN", SIGTTIN, false, false},
        {"Ctrl-Z, bg, fg", 0, false, true},
        {"Ctrl-Z under a wrapper", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PidFile pid;
        TmuxSession shell;
        // dash keeps no terminal settings of its own for a stopped job, so
        // stty shows what the view left.
        ASSERT_TRUE(shell.start("env -u ENV PS1='$ ' dash -i", 100, 30).ok());
        ASSERT_TRUE(shell.waitForText("$")) << shell.capture();
        ASSERT_TRUE(shell.sendText("printf 'previous screen\\n'; " +
                                   viewCommand("udp:" + std::to_string(port), pid, c.wrapped))
                        .ok());
        ASSERT_TRUE(shell.sendKeys({"Enter"}).ok());
        ASSERT_TRUE(shell.waitForText("pkts:0")) << shell.capture();

        if (c.signal != 0) ASSERT_EQ(::kill(pid.read(), c.signal), 0);
        else ASSERT_TRUE(shell.sendKeys({"C-z"}).ok());
        ASSERT_TRUE(shell.waitForText("Stopped")) << shell.capture();
        ASSERT_TRUE(shell.sendText(printModes("stopped")).ok());
        ASSERT_TRUE(shell.sendKeys({"Enter"}).ok());
        expectSaneTerminal(shell, "stopped");

        if (c.bg) {
            // Running in the background it takes packets in, and leaves the
            // terminal alone (reading it would stop it again).
            ASSERT_TRUE(shell.sendText("bg").ok());
            ASSERT_TRUE(shell.sendKeys({"Enter"}).ok());
            sendUdp(port, frame("HEARTBEAT", 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_NE(processState(pid.read()), 'T');
            EXPECT_EQ(shell.query("#{alternate_on}"), "0");
        }
        ASSERT_TRUE(shell.sendText("fg").ok());
        ASSERT_TRUE(shell.sendKeys({"Enter"}).ok());
        // Drawn whole again, in the alternate screen, and keys work.
        ASSERT_TRUE(shell.waitForText(c.bg ? "pkts:1" : "pkts:0")) << shell.capture();
        EXPECT_NE(shell.capture().find("1:Stream"), std::string::npos) << shell.capture();
        EXPECT_EQ(shell.query("#{alternate_on}"), "1");
        EXPECT_EQ(shell.query("#{cursor_flag}"), "0");
        ASSERT_TRUE(shell.sendKeys({"2"}).ok());
        ASSERT_TRUE(shell.waitForText("group: msg (g)")) << shell.capture();
        ASSERT_TRUE(shell.sendKeys({"q"}).ok());
        // Typed only once the view has gone, which would otherwise read it.
        ASSERT_TRUE(waitForQuery(shell, "#{alternate_on}", "0")) << shell.capture();
        ASSERT_TRUE(shell.sendText("echo \"exit=$?\"; " + printModes("ended")).ok());
        ASSERT_TRUE(shell.sendKeys({"Enter"}).ok());
        ASSERT_TRUE(shell.waitForText("exit=0\nended:")) << shell.capture();
        expectSaneTerminal(shell, "ended");
    }
}

}  // namespace
}  // namespace kelvo
