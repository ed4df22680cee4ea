#include "stats/engine.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "stats/test_fixture.hpp"
#include "testing/fake_source.hpp"

namespace kelvo::stats {
namespace {

using testing::kT0;
using testing::linkFixture;

Engine feed(const codec::testing::Bytes& raw, const std::vector<std::int64_t>& times,
            bool realTimes) {
    return testing::feedEngine(raw, times, realTimes);
}

struct LinkWant {
    int sys, comp;
    std::uint64_t packets, bytes, lost, duplicates, late;
    double lossPct;
    std::uint64_t signedFrames;
    bool v1, v2;
    double firstMs, lastMs, pktPerSec, bytesPerSec;
};

struct MessageWant {
    int sys, comp;
    std::uint32_t id;
    const char* name;
    std::uint64_t packets, bytes;
    double rateHz;  // < 0: unknown (and so are the intervals)
    double min, mean, max, std;
};

// Worked out by hand from the fixture's comments.
//   A 1/1:   seq 250 251 252 [253 254] 255 0 1 1 2 [3] 4: 9 packets, 3 lost,
//            1 duplicate; 2 HEARTBEAT v2 (21) + 5 ATTITUDE (40) + 1 v1 HEARTBEAT
//            (17) + 1 signed HEARTBEAT (34) = 293 bytes; 0 s .. 3 s.
//   B 42/200: seq 10 11 [12 13 14] 15 16 13(late) [17] 18: 6 packets, 4 lost,
//            1 late; 5 ATTITUDE (40) + 1 unknown (16) = 216 bytes; 5 ms .. 2005 ms.
//   C 51/68: seq 0 1 2: 3 RADIO_STATUS (21) = 63 bytes; 300 ms .. 2300 ms.
const LinkWant kLinks[] = {
    // sys comp pkts bytes lost dup late loss%  signed v1 v2 first last pkt/s  B/s
    {1, 1, 9, 293, 3, 1, 0, 25.0, 1, true, true, 0, 3000, 8.0 / 3, 272.0 / 3},
    {42, 200, 6, 216, 4, 0, 1, 40.0, 0, false, true, 5, 2005, 2.5, 88.0},
    {51, 68, 3, 63, 0, 0, 0, 0.0, 0, false, true, 300, 2300, 1.0, 21.0},
};

// ATTITUDE of A arrives at 100 200 400 1100 1150 ms: intervals 100 200 700 50;
// of B at 5 105 205 1200 1210 ms: intervals 100 100 995 10.
const MessageWant kMessages[] = {
    // sys comp id name packets bytes Hz min mean max std (ms)
    {1, 1, 0, "HEARTBEAT", 4, 93, 1.0, 1000, 1000, 1000, 0},
    {1, 1, 30, "ATTITUDE", 5, 200, 1000 / 262.5, 50, 262.5, 700, std::sqrt(66718.75)},
    {42, 200, 30, "ATTITUDE", 5, 200, 1000 / 301.25, 10, 301.25, 995, std::sqrt(161779.6875)},
    {42, 200, 60000, "MSG_60000", 1, 16, -1, 0, 0, 0, 0},
    {51, 68, 109, "RADIO_STATUS", 3, 63, 1.0, 1000, 1000, 1000, 0},
};

void expectNear(const std::optional<double>& got, double want, const std::string& what) {
    ASSERT_TRUE(got.has_value()) << what;
    EXPECT_NEAR(*got, want, 1e-9) << what;
}

TEST(StatsEngine, FixtureFiguresAsWorkedOutByHand) {
    testing::Fixture fx = linkFixture();
    Engine e = feed(fx.raw, fx.times, true);
    Summary s = e.summary(nullptr);

    EXPECT_EQ(s.packets, 18u);
    EXPECT_EQ(s.bytes, 572u);
    EXPECT_EQ(s.unknownMsgPackets, 1u);
    // Garbage 5 + 3 bytes; three bad checksums; the short v1 ATTITUDE; the
    // frame cut by the end of input. The bad checksums are one each of
    // HEARTBEAT, ATTITUDE and RADIO_STATUS.
    EXPECT_EQ(s.frameErrors, (codec::FrameErrorCounts{8, 3, 1, 0, 1, {{0, 1}, {30, 1}, {109, 1}}}));
    EXPECT_EQ(s.first.Micros(), kT0);
    EXPECT_EQ(s.last.Micros(), kT0 + 3'000'000);

    ASSERT_EQ(s.links.size(), std::size(kLinks));
    std::size_t mi = 0;
    for (std::size_t i = 0; i < s.links.size(); ++i) {
        const LinkSummary& l = s.links[i];
        const LinkWant& w = kLinks[i];
        const std::string at = "link " + std::to_string(w.sys) + "/" + std::to_string(w.comp);
        EXPECT_EQ(l.sysId, w.sys) << at;
        EXPECT_EQ(l.compId, w.comp) << at;
        EXPECT_EQ(l.packets, w.packets) << at;
        EXPECT_EQ(l.bytes, w.bytes) << at;
        EXPECT_EQ(l.lost, w.lost) << at;
        EXPECT_EQ(l.duplicates, w.duplicates) << at;
        EXPECT_EQ(l.late, w.late) << at;
        EXPECT_DOUBLE_EQ(l.lossPct, w.lossPct) << at;
        EXPECT_EQ(l.signedFrames, w.signedFrames) << at;
        EXPECT_EQ(l.v1, w.v1) << at;
        EXPECT_EQ(l.v2, w.v2) << at;
        EXPECT_EQ(l.first.Micros(), kT0 + static_cast<std::int64_t>(w.firstMs * 1000)) << at;
        EXPECT_EQ(l.last.Micros(), kT0 + static_cast<std::int64_t>(w.lastMs * 1000)) << at;
        expectNear(l.pktPerSec, w.pktPerSec, at + " pkt/s");
        expectNear(l.bytesPerSec, w.bytesPerSec, at + " B/s");
        EXPECT_EQ(l.radio.has_value(), w.sys == 51) << at;
        for (const MessageSummary& m : l.messages) {
            ASSERT_LT(mi, std::size(kMessages));
            const MessageWant& mw = kMessages[mi++];
            const std::string mat = at + " " + mw.name;
            EXPECT_EQ(m.sysId, mw.sys) << mat;
            EXPECT_EQ(m.compId, mw.comp) << mat;
            EXPECT_EQ(m.msgId, mw.id) << mat;
            EXPECT_EQ(m.name, mw.name) << mat;
            EXPECT_EQ(m.packets, mw.packets) << mat;
            EXPECT_EQ(m.bytes, mw.bytes) << mat;
            if (mw.rateHz < 0) {
                EXPECT_FALSE(m.rateHz) << mat;
                EXPECT_FALSE(m.intervalMs) << mat;
                continue;
            }
            expectNear(m.rateHz, mw.rateHz, mat + " Hz");
            ASSERT_TRUE(m.intervalMs) << mat;
            EXPECT_NEAR(m.intervalMs->min, mw.min, 1e-9) << mat;
            EXPECT_NEAR(m.intervalMs->mean, mw.mean, 1e-9) << mat;
            EXPECT_NEAR(m.intervalMs->max, mw.max, 1e-9) << mat;
            EXPECT_NEAR(m.intervalMs->std, mw.std, 1e-9) << mat;
        }
    }
    EXPECT_EQ(mi, std::size(kMessages));

    // RADIO_STATUS of C: rssi 100 110 120, remrssi 90 95 100, noise 40 44 42,
    // remnoise 30 30 33; the last rxerrors 5 and fixed 1.
    const RadioSummary& r = *s.links[2].radio;
    EXPECT_EQ(r.packets, 3u);
    auto range = [](const Range& g) { return std::vector<double>{g.min, g.mean, g.max}; };
    EXPECT_EQ(range(r.rssi), (std::vector<double>{100, 110, 120}));
    EXPECT_EQ(range(r.remrssi), (std::vector<double>{90, 95, 100}));
    EXPECT_EQ(range(r.noise), (std::vector<double>{40, 42, 44}));
    EXPECT_EQ(range(r.remnoise), (std::vector<double>{30, 31, 33}));
    EXPECT_EQ(r.rxerrors, 5);
    EXPECT_EQ(r.fixed, 1);
}

TEST(StatsEngine, WithoutRealTimesRatesAndIntervalsAreUnknown) {
    testing::Fixture fx = linkFixture();
    Summary s = feed(fx.raw, fx.times, false).summary(nullptr);
    EXPECT_FALSE(s.realTimes);
    EXPECT_FALSE(s.first.Set);
    EXPECT_FALSE(s.last.Set);
    ASSERT_EQ(s.links.size(), 3u);
    for (const LinkSummary& l : s.links) {
        EXPECT_FALSE(l.first.Set);
        EXPECT_FALSE(l.pktPerSec);
        EXPECT_FALSE(l.bytesPerSec);
        for (const MessageSummary& m : l.messages) {
            EXPECT_FALSE(m.rateHz);
            EXPECT_FALSE(m.intervalMs);
        }
    }
    // Counting does not depend on times.
    EXPECT_EQ(s.links[0].lost, 3u);
    EXPECT_EQ(s.links[1].late, 1u);
    EXPECT_EQ(s.frameErrors.badChecksum, 3u);
}

// The filter picks rows; a link's own figures stay whole, so a message
// filter shows no loss that the link does not have.
TEST(StatsEngine, FilterPicksRowsAndKeepsLinkFiguresWhole) {
    testing::Fixture fx = linkFixture();
    Engine e = feed(fx.raw, fx.times, true);
    struct Case {
        const char* filter;
        std::vector<std::string> rows;  // "sys/comp" then its message names
    };
    const Case cases[] = {
        {"m=HEARTBEAT", {"1/1", "HEARTBEAT"}},
        {"m=att", {"1/1", "ATTITUDE", "42/200", "ATTITUDE"}},
        {"s=42", {"42/200", "ATTITUDE", "MSG_60000"}},
        {"m=MSG_6", {"42/200", "MSG_60000"}},
        {"m=60000,c=200", {"42/200", "MSG_60000"}},
        {"s=7", {}},
    };
    for (const Case& c : cases) {
        const Result<Filter> parsed = parseFilter(c.filter);
        ASSERT_FALSE(parsed.failed());
        const Filter& f = parsed.value();
        Summary s = e.summary(&f);
        std::vector<std::string> rows;
        for (const LinkSummary& l : s.links) {
            rows.push_back(std::to_string(l.sysId) + "/" + std::to_string(l.compId));
            for (const MessageSummary& m : l.messages) rows.push_back(m.name);
            if (l.sysId == 1) {
                EXPECT_EQ(l.lost, 3u) << c.filter;
                EXPECT_EQ(l.packets, 9u) << c.filter;
            }
        }
        EXPECT_EQ(rows, c.rows) << c.filter;
        EXPECT_EQ(s.packets, 18u) << c.filter;  // the stream is the stream
        // Links only: the same links, no message rows.
        Summary links = e.summary(&f, false);
        ASSERT_EQ(links.links.size(), s.links.size()) << c.filter;
        for (const LinkSummary& l : links.links) EXPECT_TRUE(l.messages.empty());
    }
}

// The rule's edges, one sender, packets given straight to the engine.
TEST(StatsEngine, SequenceRuleEdges) {
    struct Case {
        const char* what;
        std::vector<int> seqs;
        std::uint64_t lost, duplicates, late;
    };
    const Case cases[] = {
        {"first packet only", {77}, 0, 0, 0},
        {"wrap 255 to 0", {254, 255, 0, 1}, 0, 0, 0},
        {"128 ahead is 127 lost", {0, 128}, 127, 0, 0},
        {"129 ahead is late", {0, 129}, 0, 0, 1},
        {"a late packet does not move last", {10, 5, 11}, 0, 0, 1},
        {"duplicates", {3, 3, 3, 4}, 0, 2, 0},
        {"gap across the wrap", {250, 2}, 7, 0, 0},
    };
    for (const Case& c : cases) {
        Engine e;
        for (int s : c.seqs) {
            Packet p = kelvo::testing::makePacket(0);
            p.Seq = static_cast<std::uint8_t>(s);
            p.WireLen = 21;
            e.add(p);
        }
        Summary s = e.summary(nullptr);
        ASSERT_EQ(s.links.size(), 1u) << c.what;
        EXPECT_EQ(s.links[0].packets, c.seqs.size()) << c.what;
        EXPECT_EQ(s.links[0].lost, c.lost) << c.what;
        EXPECT_EQ(s.links[0].duplicates, c.duplicates) << c.what;
        EXPECT_EQ(s.links[0].late, c.late) << c.what;
    }
}

// Many senders and messages: every one keeps its own counts through the
// table's growth.
TEST(StatsEngine, ManySendersAndMessagesStayApart) {
    Engine e;
    const std::uint32_t ids[] = {0, 1, 30, 33, 74, 109, 60000};
    for (int round = 0; round < 3; ++round) {
        for (int sys = 0; sys < 40; ++sys) {
            for (std::size_t k = 0; k < std::size(ids); ++k) {
                const std::uint32_t id = ids[k];
                Packet p = kelvo::testing::makePacket(id, 2, static_cast<std::uint8_t>(sys), 1);
                p.WireLen = static_cast<std::uint16_t>(id % 50 + 12);
                p.Seq = static_cast<std::uint8_t>(round * 7 + k);
                e.add(p);
            }
        }
    }
    Summary s = e.summary(nullptr);
    ASSERT_EQ(s.links.size(), 40u);
    for (const LinkSummary& l : s.links) {
        EXPECT_EQ(l.packets, 21u);
        EXPECT_EQ(l.lost, 0u);
        ASSERT_EQ(l.messages.size(), std::size(ids));
        for (std::size_t k = 0; k < l.messages.size(); ++k) {
            EXPECT_EQ(l.messages[k].msgId, ids[k]);
            EXPECT_EQ(l.messages[k].packets, 3u);
            EXPECT_EQ(l.messages[k].bytes, 3u * (ids[k] % 50 + 12));
        }
    }
}

}  // namespace
}  // namespace kelvo::stats
