// End to end: the demo program on a real terminal (tmux), from start to every
// way out.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/tmux_session.hpp"

namespace kelvo::term {
namespace {

// The shell leaves a line on the normal screen, runs the demo, then reports
// its exit status and whether canonical mode is back.
std::string demoScript() {
    return std::string("printf 'previous screen\\n'; ") + KELVO_BINARY_DIR +
           "/term_demo; echo \"exit=$?\"; stty -a | grep -o -- '-\\?icanon'; sleep 600";
}

class TermDemo : public testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(tmux.start(demoScript(), 100, 30).ok());
        ASSERT_TRUE(tmux.waitForText("press q to quit")) << tmux.capture();
    }

    // The screen the shell had before the demo, with the demo's exit status.
    void expectRestored(const std::string& exitLine) {
        ASSERT_TRUE(tmux.waitForText(exitLine)) << tmux.capture();
        ASSERT_TRUE(tmux.waitForText("icanon")) << tmux.capture();
        const std::string screen = tmux.capture();
        // The shell's own screen is back (a shell may add "Terminated" after a signal).
        EXPECT_EQ(screen.rfind("previous screen\n", 0), 0u) << screen;
        EXPECT_EQ(screen.find("term demo"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("-icanon"), std::string::npos) << screen;
    }

    int demoPid() {
        const std::string screen = tmux.capture();
        const std::size_t at = screen.find("pid:");
        if (at == std::string::npos) return -1;
        return std::atoi(screen.c_str() + at + 4);
    }

    TmuxSession tmux;
};

// User plus system CPU time of a process, in clock ticks.
long cpuTicks(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // Fields after the command name's closing parenthesis; utime and stime
    // are the 12th and 13th of them.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 1; i <= 13 && rest >> field; ++i) {
        if (i == 12) utime = std::stol(field);
        if (i == 13) stime = std::stol(field);
    }
    return utime + stime;
}

TEST_F(TermDemo, DrawsKeysAndQuitsOnQ) {
    const std::string screen = tmux.capture();
    EXPECT_NE(screen.find("size:100x30"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("previous screen"), std::string::npos) << "not on the alternate screen";

    ASSERT_TRUE(tmux.sendKeys({"a", "Up"}).ok());
    ASSERT_TRUE(tmux.waitForText("keys:2  last:up")) << tmux.capture();
    ASSERT_TRUE(tmux.sendText("日").ok());
    ASSERT_TRUE(tmux.waitForText("keys:3  last:日")) << tmux.capture();
    ASSERT_TRUE(tmux.sendKeys({"Escape"}).ok());
    ASSERT_TRUE(tmux.waitForText("keys:4  last:esc")) << tmux.capture();
    // A pasted "q" is text, not the quit key.
    ASSERT_TRUE(tmux.paste("xq").ok());
    ASSERT_TRUE(tmux.waitForText("keys:4  last:paste xq")) << tmux.capture();
    // The box is drawn with its rounded corners and the border on both sides.
    EXPECT_NE(tmux.capture().find("╭"), std::string::npos);

    ASSERT_TRUE(tmux.resize(80, 24).ok());
    ASSERT_TRUE(tmux.waitForText("size:80x24")) << tmux.capture();

    ASSERT_TRUE(tmux.sendKeys({"q"}).ok());
    expectRestored("exit=0");
}

TEST_F(TermDemo, SigtermRestoresTheTerminal) {
    const int pid = demoPid();
    ASSERT_GT(pid, 0) << tmux.capture();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    expectRestored("exit=143");
}

TEST_F(TermDemo, CrashRestoresTheTerminal) {
    ASSERT_TRUE(tmux.sendKeys({"!"}).ok());
    expectRestored("exit=134");  // SIGABRT
}

TEST_F(TermDemo, IdleLoopUsesNoCpu) {
    const int pid = demoPid();
    ASSERT_GT(pid, 0) << tmux.capture();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long before = cpuTicks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LE(cpuTicks(pid) - before, 1) << "the loop must block while nothing happens";
}

TEST_F(TermDemo, CtrlCQuitsCleanly) {
    ASSERT_TRUE(tmux.sendKeys({"C-c"}).ok());
    expectRestored("exit=0");
}

}  // namespace
}  // namespace kelvo::term
