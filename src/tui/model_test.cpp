/*
 * Drives tuiModel through a headless driver on a clock the test sets, checking each tab's keys,
 * the filter box, the packet ring, and how end of input or a source error keeps or ends the view.
 * readPackets is checked on fake sources for the order of its posts, its filtering, the Links feed
 * and its early stop. runTUIWith is checked on the real event loop, which reads keys from a pipe
 * and draws into a temporary file. Each of those runs works on its own thread or finishes by
 * itself, and the test ends it by writing "q" to the pipe.
 */
#include "tui/model.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <thread>
#include <unistd.h>

#include "testing/headless.hpp"
#include "term/style.hpp"
#include "testing/fake_source.hpp"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using testing::FakeSource;
using testing::makePacket;

// Moves the packet into the shared const pointer that packetMsg carries.
PacketPtr share(Packet p) { return std::make_shared<const Packet>(std::move(p)); }

// A model driven without a terminal, colours off, on a clock the test moves.
struct ModelRig {
    // The model's clock returns this member, so a test moves time by assigning to it.
    std::chrono::system_clock::time_point now{std::chrono::seconds(1'700'000'000)};
    // Members start in declaration order: now must exist before model's clock reads it, and model
    // before driver, which is built on it.
    tuiModel model{[this] { return now; }};
    term::HeadlessDriver<tuiMsg> driver{model};

    // Colours are off so screen text compares without escape sequences.
    ModelRig() { term::setColorEnabled(false); }
    void feed(const Packet& p) { driver.send(packetMsg{share(p)}); }
    void keys(std::initializer_list<std::string_view> names) {
        for (auto k : names) driver.key(k);
    }
};

// The pending count stays at one after a fire and after a packet, so a tick re-arms exactly one
// timer and a packet arms none.
TEST(TuiModel, InitArmsTheOneSecondTimerAndEachTickRearmsIt) {
    ModelRig r;
    r.driver.init();
    EXPECT_EQ(r.driver.pendingTimers(), 1u);
    EXPECT_EQ(r.driver.nextTimerDelay(), 1s);
    r.driver.fireTimer();
    EXPECT_EQ(r.driver.pendingTimers(), 1u);
    r.feed(makePacket(0));
    EXPECT_EQ(r.driver.pendingTimers(), 1u);
}

// Each case reaches its starting tab with "2" or "3", presses one key, then checks the whole
// state. "f" focuses only on Stream, "g" and "r" change only the Bandwidth tab, "left" on Stream
// wraps to Links, and "Q" and "x" do nothing.
TEST(TuiModel, NavigationKeysPerTab) {
    constexpr Tab S = Tab::stream;
    constexpr Tab B = Tab::bandwidth;
    constexpr Tab L = Tab::links;
    constexpr GroupBy msg = GroupBy::msg;
    constexpr RateMode perMsg = RateMode::messages;
    struct Case {
        Tab tab;
        std::string_view key;
        Tab wantTab;
        bool wantFocus;
        GroupBy wantGroupBy;
        RateMode wantRate;
        bool wantQuit;
    };
    const Case cases[] = {
        {S, "1", S, false, msg, perMsg, false},
        {S, "2", B, false, msg, perMsg, false},
        {S, "3", L, false, msg, perMsg, false},
        {B, "1", S, false, msg, perMsg, false},
        {L, "1", S, false, msg, perMsg, false},
        {S, "tab", B, false, msg, perMsg, false},
        {B, "tab", L, false, msg, perMsg, false},
        {L, "tab", S, false, msg, perMsg, false},
        {S, "right", B, false, msg, perMsg, false},
        {B, "right", L, false, msg, perMsg, false},
        {S, "left", L, false, msg, perMsg, false},
        {B, "left", S, false, msg, perMsg, false},
        {S, "f", S, true, msg, perMsg, false},
        {B, "f", B, false, msg, perMsg, false},
        {L, "f", L, false, msg, perMsg, false},
        {S, "g", S, false, msg, perMsg, false},
        {S, "r", S, false, msg, perMsg, false},
        {L, "g", L, false, msg, perMsg, false},
        {L, "r", L, false, msg, perMsg, false},
        {B, "g", B, false, GroupBy::msgOrigin, perMsg, false},
        {B, "r", B, false, msg, RateMode::bytes, false},
        {S, "q", S, false, msg, perMsg, true},
        {L, "q", L, false, msg, perMsg, true},
        {B, "ctrl+c", B, false, msg, perMsg, true},
        {S, "Q", S, false, msg, perMsg, false},
        {B, "x", B, false, msg, perMsg, false},
    };
    // A fresh rig per case, so keys from earlier cases leave nothing behind.
    for (const Case& c : cases) {
        ModelRig r;
        // Reaching the tab this way relies on the number keys, which the first rows of the table
        // check.
        if (c.tab == B) r.driver.key("2");
        if (c.tab == L) r.driver.key("3");
        r.driver.key(c.key);
        SCOPED_TRACE(std::string(c.key) + " on tab " + std::to_string(static_cast<int>(c.tab)));
        EXPECT_EQ(r.model.activeTab(), c.wantTab);
        EXPECT_EQ(r.model.filterFocused(), c.wantFocus);
        EXPECT_EQ(r.model.bandwidth().groupBy(), c.wantGroupBy);
        EXPECT_EQ(r.model.rateMode(), c.wantRate);
        EXPECT_EQ(r.driver.quit(), c.wantQuit);
    }
}

// The first "g" empties the groups. Four more presses return to msg, so five presses make a full
// cycle of grouping modes.
TEST(TuiModel, GroupKeyEmptiesTheTableAndModesCycle) {
    ModelRig r;
    r.feed(makePacket(0));
    r.keys({"2", "g"});
    EXPECT_TRUE(r.model.bandwidth().groups().empty());
    r.keys({"g", "g", "g", "g"});
    EXPECT_EQ(r.model.bandwidth().groupBy(), GroupBy::msg);
}

// Every case first presses "f", then types its keys into the box.
TEST(TuiModel, FilterBoxKeys) {
    struct Case {
        std::vector<std::string_view> keys;  // typed after "f"
        std::string_view text;
        bool focus;
        bool quit;
    };
    const Case cases[] = {
        // Keys that command the view outside the box are text inside it.
        {{"q", "1", "2", "tab", "g", "r"}, "q12gr", true, false},
        {{"a", "b", "left", "left", "right", "x"}, "axb", true, false},  // arrows move the cursor
        {{"a", "esc"}, "a", false, false},
        {{"a", "esc", "q"}, "a", false, true},
        {{"a", "enter", "q"}, "a", false, true},
        {{"a", "ctrl+c"}, "a", true, true},  // ctrl+c quits even from the box
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.keys));
        ModelRig r;
        r.driver.key("f");
        for (auto k : c.keys) r.driver.key(k);
        EXPECT_EQ(r.model.filterText(), c.text);
        EXPECT_EQ(r.model.filterFocused(), c.focus);
        EXPECT_EQ(r.driver.quit(), c.quit);
        // Whatever is typed in the box, the tab, grouping and rate stay at their starting values.
        EXPECT_EQ(r.model.activeTab(), Tab::stream);
        EXPECT_EQ(r.model.bandwidth().groupBy(), GroupBy::msg);
        EXPECT_EQ(r.model.rateMode(), RateMode::messages);
    }
    ModelRig r;
    r.keys({"f", "a"});
    // The paste is inserted at the cursor, after "a", as if typed.
    r.driver.paste("x");
    EXPECT_EQ(r.model.filterText(), "ax");
}

TEST(TuiModel, EnterAppliesClearsOrReportsAndEscKeepsTheFilter) {
    ModelRig r;
    // Opens the box and clears it with ctrl+u before typing, so each call starts from empty text.
    auto type = [&](std::string_view text) {
        r.driver.key("f");
        r.driver.key("ctrl+u");
        for (char c : text) r.driver.key(std::string(1, c));
    };

    type(" s=3 ");
    r.driver.key("enter");
    EXPECT_FALSE(r.model.filterFocused());
    // " s=3 " parses despite its spaces: SysIDs is set and holds only 3.
    ASSERT_TRUE(r.model.streamFilter().SysIDs);
    EXPECT_EQ(r.model.streamFilter().SysIDs->count(), 1u);
    EXPECT_TRUE((*r.model.streamFilter().SysIDs)[3]);
    EXPECT_EQ(r.model.filterText(), " s=3 ");  // the text stays as typed

    // A text that does not parse: the box shows the parser's own message.
    for (std::string_view bad : {"s=256", "c=-1", "x=1"}) {
        // The expected text comes from the parser itself, so the test follows its wording. Each
        // failure leaves the s=3 filter in force.
        const Result<Filter> parsed = parseFilter(bad);
        ASSERT_TRUE(parsed.failed()) << bad;
        const Error want = parsed.error();
        type(bad);
        r.driver.key("enter");
        EXPECT_EQ(r.model.streamError(), want.message());
    }
    // Each failed enter replaces the earlier error, so only the last text's message is left.
    EXPECT_EQ(r.model.streamError(), "unknown filter key \"x\" (use s/sys, c/comp, m/msg)");
    ASSERT_TRUE(r.model.streamFilter().SysIDs);  // the filter in force stays
    EXPECT_EQ(r.model.filterText(), "x=1");

    // esc: the error goes, the text and the filter in force stay.
    r.driver.key("f");
    // Reopening the box and pressing esc clears the error without touching the text or the filter.
    r.driver.key("esc");
    EXPECT_EQ(r.model.streamError(), "");
    EXPECT_EQ(r.model.filterText(), "x=1");
    ASSERT_TRUE(r.model.streamFilter().SysIDs);
    EXPECT_FALSE(r.model.filterFocused());

    // Text of spaces only counts as no filter: SysIDs goes back to unset, and no error is shown.
    type("  ");
    r.driver.key("enter");
    EXPECT_FALSE(r.model.streamFilter().SysIDs);
    EXPECT_EQ(r.model.streamError(), "");

    // Out of the box, keys navigate again.
    r.driver.key("q");
    EXPECT_TRUE(r.driver.quit());
}

// 1005 packets go into the 1000 slots. Packet 1004 lands in slot 4, and the oldest kept is 1005 -
// 1 - 999 = 5. Seq wraps past 255, so the timestamps are what identify the packets.
TEST(TuiModel, RingKeepsTheNewestThousand) {
    ModelRig r;
    for (int i = 0; i < 1005; ++i) {
        Packet p = makePacket(0);
        p.Seq = static_cast<std::uint8_t>(i);
        p.Timestamp = Time::FromMicros(i);
        r.feed(p);
    }
    const PacketRing& ring = r.model.packets();
    EXPECT_EQ(ring.count(), 1000);
    EXPECT_EQ(ring.stored(), 1005);
    // The oldest five were overwritten.
    EXPECT_EQ(ring.newest(0)->Timestamp.Micros(), 1004);
    EXPECT_EQ(ring.newest(999)->Timestamp.Micros(), 5);
}

// After inputEndedMsg the view stays open and the keys keep working. Quitting then leaves no
// source error.
TEST(TuiModel, EndOfInputKeepsTheViewOpen) {
    ModelRig r;
    r.feed(makePacket(0));
    r.driver.send(inputEndedMsg{});
    EXPECT_FALSE(r.driver.quit());
    EXPECT_TRUE(r.model.inputEnded());
    EXPECT_EQ(r.model.packets().count(), 1);
    r.keys({"2", "g", "1"});  // the keys still work
    EXPECT_EQ(r.model.bandwidth().groupBy(), GroupBy::msgOrigin);
    r.driver.key("q");
    EXPECT_TRUE(r.driver.quit());
    EXPECT_TRUE(r.model.sourceError().ok());
}

// A sourceErrorMsg ends the view at once and keeps the error's text.
TEST(TuiModel, SourceErrorEndsTheViewAndIsKept) {
    ModelRig r;
    r.driver.send(sourceErrorMsg{Error("read tcp: connection reset")});
    EXPECT_TRUE(r.driver.quit());
    EXPECT_EQ(r.model.sourceError().message(), "read tcp: connection reset");
}

// The reader.

// What the reader posted, as text: "pkt:ID" per packet, "end", "error:TEXT".
std::vector<std::string> readAll(Source& src, const Filter* filt, int room = 1 << 30) {
    // room counts the posts that are accepted. Once it reaches zero the callback returns false,
    // the signal that the view has ended. With room 1, the first post takes room to 0 and the
    // second is refused.
    std::vector<std::string> got;
    readPackets(src, filt, [&](tuiMsg m) {
        if (room-- <= 0) return false;
        if (auto* p = std::get_if<packetMsg>(&m)) got.push_back("pkt:" + std::to_string(p->pkt->MsgID));
        if (std::holds_alternative<inputEndedMsg>(m)) got.push_back("end");
        if (auto* e = std::get_if<sourceErrorMsg>(&m)) got.push_back("error:" + e->err.message());
        return true;
    });
    return got;
}

// The s=1 filter drops the middle packet. errorUnexpectedEOF counts as end of input and posts
// "end", while any other error posts its message.
TEST(TuiReader, PostsFilteredPacketsThenTheEndOrTheError) {
    auto packets = [] {
        return std::deque<PacketPtr>{share(makePacket(0, 2, 1)), share(makePacket(0, 2, 2)),
                                     share(makePacket(30, 2, 1))};
    };
    const Filter onlySys1 = parseFilter("s=1").value();
    FakeSource ends(packets(), errorUnexpectedEOF());
    EXPECT_EQ(readAll(ends, &onlySys1), (std::vector<std::string>{"pkt:0", "pkt:30", "end"}));
    FakeSource fails(packets(), Error("read: boom"));
    EXPECT_EQ(readAll(fails, nullptr),
              (std::vector<std::string>{"pkt:0", "pkt:0", "pkt:30", "error:read: boom"}));
    // Once the view has gone, the reader stops at the next packet.
    FakeSource more(packets());
    // A room of one: the second packet is refused, yet it was already taken from the source, so
    // delivered is 2.
    EXPECT_EQ(readAll(more, nullptr, 1), (std::vector<std::string>{"pkt:0"}));
    EXPECT_EQ(more.delivered, 2);
}

// The Links tab counts every packet, the filter's rejects too: a sender's
// loss covers all its packets.
TEST(TuiReader, LinksSeeEveryPacketBeforeTheFilter) {
    // Seqs 0, 1, 2 and 5 from one sender. Seq 1 carries message 30, which the m=0 filter drops,
    // but the Links feed still counts it, so there is no gap before 2. The jump from 2 to 5 leaves
    // seqs 3 and 4 missing, which gives lost 2.
    std::deque<PacketPtr> in;
    for (int seq : {0, 1, 2, 5}) {
        Packet p = makePacket(seq == 1 ? 30 : 0, 2, 1);
        p.Seq = static_cast<std::uint8_t>(seq);
        p.WireLen = 21;
        in.push_back(share(p));
    }
    FakeSource src(in);
    const Filter heartbeats = parseFilter("m=0").value();
    linksFeed links;
    int posted = 0;
    readPackets(
        src, &heartbeats,
        [&](tuiMsg m) {
            posted += std::holds_alternative<packetMsg>(m) ? 1 : 0;
            return true;
        },
        &links);
    EXPECT_EQ(posted, 3);
    links.refresh(&heartbeats);
    ASSERT_EQ(links.shown().links.size(), 1u);
    EXPECT_EQ(links.shown().links[0].packets, 4u);
    EXPECT_EQ(links.shown().links[0].lost, 2u);
}

// A network source with no traffic: Next waits until Close.
class QuietSource : public Source {
public:
    // Blocks until Close, then fails the way a closed network connection does, an error that is
    // not end of input.
    Result<PacketPtr> Next() override {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return closed_; });
        return Error("read udp: use of closed network connection");
    }
    // Sets the flag under the lock and wakes every waiter, so a Next already blocked returns.
    Error Close() override {
        std::lock_guard lock(mu_);
        closed_ = true;
        cv_.notify_all();
        return {};
    }
    bool IsLive() const override { return true; }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool closed_ = false;
};

// The real event loop on a pipe for keys and a temporary file for the screen.
struct PipeRun {
    // The test writes keys into input[1], and the loop reads input[0]. A fixed 100x30 size stands
    // in for a terminal's.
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
    // Flushes, then rereads the file from its start, so the search covers every frame drawn so
    // far, not just the last.
    std::string screen() {
        std::fflush(output);
        std::rewind(output);
        std::string s;
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, output)) s.append(buf, n);
        return s;
    }
};

// Polls the screen for up to ten seconds for the end-of-input footer, then checks that the run is
// still going a while later. The reader had already ended by itself, so runTUIWith never needed
// its fallback Close.
TEST(TuiRun, StaysOpenAtEndOfInputUntilQ) {
    std::deque<PacketPtr> in;
    for (int i = 0; i < 3000; ++i) in.push_back(share(makePacket(i % 2 ? 30 : 0)));
    FakeSource src(in);
    PipeRun run;
    auto result =
        std::async(std::launch::async, [&] { return runTUIWith(src, nullptr, run.options); });
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (run.screen().find("pkts:3000  end of input") == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(run.screen().find("pkts:3000  end of input"), std::string::npos);
    EXPECT_EQ(result.wait_for(100ms), std::future_status::timeout) << "the view must stay open";
    ASSERT_EQ(::write(run.input[1], "q", 1), 1);
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(result.get().ok());
    EXPECT_EQ(src.delivered, 3000);
    EXPECT_FALSE(src.closed);  // the caller closes the source
}

// The source error ends the view by itself, so runTUIWith returns without a key and can run on the
// test's own thread.
TEST(TuiRun, ReturnsTheSourceError) {
    FakeSource src({share(makePacket(0))}, Error("read tcp 127.0.0.1:5760: connection reset"));
    PipeRun run;
    Error err = runTUIWith(src, nullptr, run.options);
    EXPECT_EQ(err.message(), "read tcp 127.0.0.1:5760: connection reset");
}

// The pause lets the reader block inside Next. After "q", runTUIWith waits its 200 ms, and Close
// then wakes Next. By then the loop has closed the post, so the closed source's error is not
// reported.
TEST(TuiRun, QuitLeavesNoReaderBehindOnAQuietSource) {
    QuietSource src;
    PipeRun run;
    auto result =
        std::async(std::launch::async, [&] { return runTUIWith(src, nullptr, run.options); });
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(::write(run.input[1], "q", 1), 1);
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(result.get().ok());  // quitting is no error, the closed source's is not reported
    EXPECT_NE(run.screen().find("pkts:0"), std::string::npos);
}

}  // namespace
}  // namespace kelvo
