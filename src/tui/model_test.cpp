#include "tui/model.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <thread>
#include <unistd.h>

#include "term/headless.hpp"
#include "term/style.hpp"
#include "testing/fake_source.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using testing::FakeSource;
using testing::makePacket;

PacketPtr share(Packet p) { return std::make_shared<const Packet>(std::move(p)); }

// A model driven without a terminal, colours off, on a clock the test moves.
struct ModelRig {
    std::chrono::system_clock::time_point now{std::chrono::seconds(1'700'000'000)};
    tuiModel model{nullptr, nullptr, [this] { return now; }};
    term::HeadlessDriver driver{model};

    ModelRig() { term::setColorEnabled(false); }
    void feed(const Packet& p) { driver.send(term::makeMsg<packetMsg>(share(p))); }
    void keys(std::initializer_list<std::string_view> names) {
        for (auto k : names) driver.key(k);
    }
};

TEST(TuiModel, InitWaitsForPacketsAndArmsTheOneSecondTimer) {
    ModelRig r;
    r.driver.init();
    EXPECT_EQ(r.driver.pendingTasks(), 1u);
    EXPECT_EQ(r.driver.pendingTimers(), 1u);
    EXPECT_EQ(r.driver.nextTimerDelay(), 1s);
    // A tick re-arms the timer; a packet asks for the next wait.
    r.driver.fireTimer();
    EXPECT_EQ(r.driver.pendingTimers(), 1u);
    r.feed(makePacket(0));
    EXPECT_EQ(r.driver.pendingTasks(), 2u);
}

TEST(TuiModel, NavigationKeysPerTab) {
    struct Case {
        int tab;
        std::string_view key;
        int wantTab;
        bool wantFocus;
        int wantGroupBy;
        int wantRate;
        bool wantQuit;
    };
    const Case cases[] = {
        {0, "1", 0, false, 3, 0, false},     {0, "2", 1, false, 3, 0, false},
        {1, "1", 0, false, 3, 0, false},     {0, "tab", 1, false, 3, 0, false},
        {1, "tab", 0, false, 3, 0, false},   {0, "f", 0, true, 3, 0, false},
        {1, "f", 1, false, 3, 0, false},     {0, "g", 0, false, 3, 0, false},
        {0, "r", 0, false, 3, 0, false},     {1, "g", 1, false, 4, 0, false},
        {1, "r", 1, false, 3, 1, false},     {0, "q", 0, false, 3, 0, true},
        {1, "ctrl+c", 1, false, 3, 0, true}, {0, "Q", 0, false, 3, 0, false},
        {1, "x", 1, false, 3, 0, false},
    };
    for (const Case& c : cases) {
        ModelRig r;
        r.model.activeTab = c.tab;
        r.driver.key(c.key);
        SCOPED_TRACE(std::string(c.key) + " on tab " + std::to_string(c.tab));
        EXPECT_EQ(r.model.activeTab, c.wantTab);
        EXPECT_EQ(r.model.filterFocus, c.wantFocus);
        EXPECT_EQ(r.model.filterInput.focused(), c.wantFocus);
        EXPECT_EQ(r.model.bw.groupBy, c.wantGroupBy);
        EXPECT_EQ(r.model.rateMode, c.wantRate);
        EXPECT_EQ(r.driver.quit(), c.wantQuit);
    }
}

TEST(TuiModel, GroupKeyEmptiesTheTableAndModesCycle) {
    ModelRig r;
    r.feed(makePacket(0));
    r.keys({"2", "g"});
    EXPECT_TRUE(r.model.bw.bwGroups.empty());
    r.keys({"g", "g", "g", "g"});
    EXPECT_EQ(r.model.bw.groupBy, 3);
}

TEST(TuiModel, FilterBoxTakesEveryKeyButEscAndEnter) {
    ModelRig r;
    r.keys({"f", "q", "1", "2", "tab", "g", "r", "ctrl+c"});
    EXPECT_FALSE(r.driver.quit());
    EXPECT_EQ(r.model.activeTab, 0);
    EXPECT_EQ(r.model.bw.groupBy, 3);
    EXPECT_EQ(r.model.rateMode, 0);
    EXPECT_TRUE(r.model.filterFocus);
    EXPECT_EQ(r.model.filterInput.value(), "q12gr");
    r.driver.paste("x");
    EXPECT_EQ(r.model.filterInput.value(), "q12grx");
}

TEST(TuiModel, EnterAppliesClearsOrReportsAndEscKeepsTheFilter) {
    ModelRig r;
    auto type = [&](std::string_view text) {
        r.driver.key("f");
        r.driver.key("ctrl+u");
        for (char c : text) r.driver.key(std::string(1, c));
    };

    type(" s=3 ");
    r.driver.key("enter");
    EXPECT_FALSE(r.model.filterFocus);
    EXPECT_FALSE(r.model.filterInput.focused());
    ASSERT_TRUE(r.model.streamFilt->SysIDs);
    EXPECT_EQ(r.model.streamFilt->SysIDs->count(), 1u);
    EXPECT_TRUE((*r.model.streamFilt->SysIDs)[3]);
    EXPECT_EQ(r.model.filterInput.value(), " s=3 ");  // the text stays as typed

    type("x=1");
    r.driver.key("enter");
    EXPECT_EQ(r.model.streamErr, "unknown filter key \"x\" (use s/sys, c/comp, m/msg)");
    ASSERT_TRUE(r.model.streamFilt->SysIDs);  // the filter in force stays
    EXPECT_EQ(r.model.filterInput.value(), "x=1");

    // esc: the error goes, the text and the filter in force stay.
    r.driver.key("f");
    r.driver.key("esc");
    EXPECT_EQ(r.model.streamErr, "");
    EXPECT_EQ(r.model.filterInput.value(), "x=1");
    ASSERT_TRUE(r.model.streamFilt->SysIDs);
    EXPECT_FALSE(r.model.filterFocus);

    type("  ");
    r.driver.key("enter");
    EXPECT_FALSE(r.model.streamFilt->SysIDs);
    EXPECT_EQ(r.model.streamErr, "");

    // Out of the box, keys navigate again.
    r.driver.key("q");
    EXPECT_TRUE(r.driver.quit());
}

TEST(TuiModel, RingKeepsTheNewestThousand) {
    ModelRig r;
    for (int i = 0; i < 1005; ++i) {
        Packet p = makePacket(0);
        p.Seq = static_cast<std::uint8_t>(i);
        p.Timestamp = Time::fromMicros(i);
        r.feed(p);
    }
    EXPECT_EQ(r.model.pktCount, 1000);
    EXPECT_EQ(r.model.pktHead, 1005);
    EXPECT_EQ(r.model.total, 1005);
    // Packet k sits in slot k mod 1000: the oldest five were overwritten.
    EXPECT_EQ(r.model.pkts[4]->Timestamp.micros(), 1004);
    EXPECT_EQ(r.model.pkts[5]->Timestamp.micros(), 5);
    // A batch counts every packet, in order.
    std::vector<PacketPtr> batch{share(makePacket(30)), share(makePacket(0))};
    r.driver.send(term::makeMsg<packetBatchMsg>(batch));
    EXPECT_EQ(r.model.total, 1007);
    EXPECT_EQ(r.model.pkts[6]->MsgID, 0u);
    EXPECT_EQ(r.model.pkts[5]->MsgID, 30u);
}

TEST(TuiModel, SourceErrorEndsTheViewAndIsKept) {
    ModelRig r;
    r.driver.send(term::makeMsg<sourceErrorMsg>(Error("read tcp: connection reset")));
    EXPECT_TRUE(r.driver.quit());
    EXPECT_EQ(r.model.srcErr.message(), "read tcp: connection reset");
}

// The reader and the wait on its queues.

TEST(TuiReader, FiltersThenClosesAtEndOfInput) {
    std::deque<PacketPtr> in{share(makePacket(0, 2, 1)), share(makePacket(0, 2, 2)),
                             share(makePacket(30, 2, 1))};
    FakeSource src(in, errorUnexpectedEOF());
    Filter onlySys1;
    ASSERT_FALSE(parseFilter("s=1", onlySys1));
    auto hub = std::make_shared<chanHub>();
    packetChan pktCh(hub, 512);
    errorChan errCh(hub, 1);
    readPackets(src, &onlySys1, pktCh, errCh);

    readerOutcome r = waitForReader(pktCh, errCh, 512);
    ASSERT_EQ(r.packets.size(), 2u);
    EXPECT_EQ(r.packets[0]->MsgID, 0u);
    EXPECT_EQ(r.packets[1]->MsgID, 30u);
    r = waitForReader(pktCh, errCh, 512);
    EXPECT_TRUE(r.ended);
    EXPECT_TRUE(r.packets.empty());
    EXPECT_FALSE(r.err);
}

TEST(TuiReader, ErrorComesAfterQueuedPacketsAndBatchesAreBounded) {
    std::deque<PacketPtr> in;
    for (int i = 0; i < 5; ++i) in.push_back(share(makePacket(0)));
    FakeSource src(in, Error("read: boom"));
    auto hub = std::make_shared<chanHub>();
    packetChan pktCh(hub, 512);
    errorChan errCh(hub, 1);
    readPackets(src, nullptr, pktCh, errCh);
    EXPECT_EQ(waitForReader(pktCh, errCh, 3).packets.size(), 3u);
    EXPECT_EQ(waitForReader(pktCh, errCh, 3).packets.size(), 2u);
    readerOutcome r = waitForReader(pktCh, errCh, 3);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->message(), "read: boom");
}

TEST(TuiReader, FullQueueHoldsTheReaderUntilAbandoned) {
    std::deque<PacketPtr> in;
    for (int i = 0; i < 10; ++i) in.push_back(share(makePacket(0)));
    FakeSource src(in);
    auto hub = std::make_shared<chanHub>();
    packetChan pktCh(hub, 4);
    errorChan errCh(hub, 1);
    auto done = std::async(std::launch::async, [&] { readPackets(src, nullptr, pktCh, errCh); });
    EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(src.delivered, 5);  // four queued, the fifth waiting for room
    hub->abandon();
    EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(waitForReader(pktCh, errCh, 512).abandoned);
}

// A network source with no traffic: Next waits until Close.
class QuietSource : public Source {
public:
    Error Next(PacketPtr&) override {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return closed_; });
        return Error("read udp: use of closed network connection");
    }
    Error Close() override {
        std::lock_guard lock(mu_);
        closed_ = true;
        cv_.notify_all();
        return {};
    }
    bool isLive() const override { return true; }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool closed_ = false;
};

// The real event loop on a pipe for keys and a temporary file for the screen.
struct PipeRun {
    int input[2] = {-1, -1};
    std::FILE* output = std::tmpfile();
    term::ProgramOptions options;
    PipeRun() {
        EXPECT_EQ(::pipe(input), 0);
        options.inputFd = input[0];
        options.outputFd = fileno(output);
        options.terminal = false;
        options.columns = 100;
        options.rows = 30;
    }
    ~PipeRun() {
        ::close(input[0]);
        if (input[1] >= 0) ::close(input[1]);
        std::fclose(output);
    }
    std::string screen() {
        std::fflush(output);
        std::rewind(output);
        std::string s;
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, output)) s.append(buf, n);
        return s;
    }
};

TEST(TuiRun, EndsByItselfAtEndOfInput) {
    std::deque<PacketPtr> in;
    for (int i = 0; i < 3000; ++i) in.push_back(share(makePacket(i % 2 ? 30 : 0)));
    FakeSource src(in);
    PipeRun run;
    auto result =
        std::async(std::launch::async, [&] { return runTUIWith(src, nullptr, run.options); });
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(result.get());
    EXPECT_EQ(src.delivered, 3000);
    EXPECT_FALSE(src.closed);  // the caller closes the source
}

TEST(TuiRun, ReturnsTheSourceError) {
    FakeSource src({share(makePacket(0))}, Error("read tcp 127.0.0.1:5760: connection reset"));
    PipeRun run;
    Error err = runTUIWith(src, nullptr, run.options);
    EXPECT_EQ(err.message(), "read tcp 127.0.0.1:5760: connection reset");
}

TEST(TuiRun, QuitLeavesNoReaderBehindOnAQuietSource) {
    QuietSource src;
    PipeRun run;
    auto result =
        std::async(std::launch::async, [&] { return runTUIWith(src, nullptr, run.options); });
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(::write(run.input[1], "q", 1), 1);
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(result.get());  // quitting is no error, the closed source's is not reported
    EXPECT_NE(run.screen().find("pkts:0"), std::string::npos);
}

}  // namespace
}  // namespace kelvo
