// End to end: `kelvo --tui` on a real terminal (tmux), fed over UDP or from a
// short telemetry log.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "codec/catalogue.hpp"
#include "codec/encoder.hpp"
#include "term/tmux_session.hpp"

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
    ASSERT_FALSE(tmux.start(script("udp:" + std::to_string(port)), 160, 30));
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
    ASSERT_FALSE(tmux.sendKeys({"f"}));
    ASSERT_FALSE(tmux.sendText("m=heart"));
    ASSERT_FALSE(tmux.sendKeys({"Enter"}));
    ASSERT_TRUE(tmux.waitForText("│ filter  m=heart │")) << tmux.capture();
    screen = tmux.capture();
    EXPECT_EQ(screen.find("ATTITUDE"), std::string::npos) << screen;
    EXPECT_NE(screen.find("HEARTBEAT"), std::string::npos) << screen;

    ASSERT_FALSE(tmux.sendKeys({"f", "C-u"}));
    ASSERT_FALSE(tmux.sendText("s=x,q"));
    ASSERT_FALSE(tmux.sendKeys({"Enter"}));
    ASSERT_TRUE(tmux.waitForText("filter error: sys \"x\": not a number (0 to 255)"))
        << tmux.capture();
    EXPECT_EQ(tmux.capture().find("ATTITUDE"), std::string::npos);
    ASSERT_FALSE(tmux.sendKeys({"f", "Escape"}));
    ASSERT_TRUE(tmux.waitForText("│ filter  s=x,q │")) << tmux.capture();
    EXPECT_EQ(tmux.capture().find("filter error"), std::string::npos);

    ASSERT_FALSE(tmux.sendKeys({"2"}));
    ASSERT_TRUE(tmux.waitForText("group: msg (g)  |  rate: msgs/s (r)")) << tmux.capture();
    screen = tmux.capture();
    EXPECT_NE(screen.find("  ATTITUDE  "), std::string::npos) << screen;
    EXPECT_NE(screen.find("now"), std::string::npos) << screen;
    ASSERT_FALSE(tmux.sendKeys({"g", "r"}));
    ASSERT_TRUE(tmux.waitForText("group: msg+origin (g)  |  rate: bytes/s (r)"))
        << tmux.capture();
    EXPECT_NE(tmux.capture().find("waiting for packets…"), std::string::npos);
    sendUdp(port, frame("HEARTBEAT", 2));
    ASSERT_TRUE(tmux.waitForText("HEARTBEAT@2:1")) << tmux.capture();

    ASSERT_FALSE(tmux.sendKeys({"q"}));
    ASSERT_TRUE(tmux.waitForText("exit=0")) << tmux.capture();
    screen = tmux.capture();
    EXPECT_EQ(screen.rfind("previous screen\n", 0), 0u) << screen;
    EXPECT_EQ(screen.find("pkts:"), std::string::npos) << screen;
}

TEST_F(TuiEndToEnd, ShortLogEndsTheViewByItself) {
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
    ASSERT_FALSE(tmux.start(script(path), 100, 30));
    EXPECT_TRUE(tmux.waitForText("exit=0")) << tmux.capture();
    ::unlink(path);
}

TEST_F(TuiEndToEnd, CtrlCQuitsToo) {
    ASSERT_FALSE(tmux.start(script("udp:" + std::to_string(freeUdpPort())), 80, 24));
    ASSERT_TRUE(tmux.waitForText("pkts:0")) << tmux.capture();
    ASSERT_FALSE(tmux.sendKeys({"C-c"}));
    EXPECT_TRUE(tmux.waitForText("exit=0")) << tmux.capture();
}

}  // namespace
}  // namespace kelvo
