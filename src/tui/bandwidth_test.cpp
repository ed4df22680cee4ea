/*
 * Tests the bandwidth helpers and table: keys per mode and the "g" cycle, rate text at the unit
 * boundaries, glyph thresholds, counting in the current bucket, stepping and the full-lap jump,
 * history dropped on a mode change, the overflow cap, and the byte order of keys. In these tests
 * makePacket's first argument picks the message (30 is ATTITUDE, 0 is HEARTBEAT) and the third and
 * fourth set the system and component ids.
 */
#include "tui/bandwidth.hpp"

#include <gtest/gtest.h>

#include "testing/fake_source.hpp"

namespace kelvo {
namespace {

using testing::makePacket;

TEST(Bandwidth, GroupKeysPerModeAndTheCycle) {
    Packet p = makePacket(30, 2, 10, 1);
    std::string buf;
    const std::pair<GroupBy, std::string_view> cases[] = {
        {GroupBy::origin, "10:1"},         {GroupBy::sys, "sys=10"}, {GroupBy::comp, "comp=1"},
        {GroupBy::msg, "ATTITUDE"},        {GroupBy::msgOrigin, "ATTITUDE@10:1"}};
    for (auto [mode, want] : cases) EXPECT_EQ(groupKey(p, mode, buf), want) << groupByName(mode);
    // From the start (msg) "g" goes through msg+origin, origin, sys, comp and back.
    GroupBy mode = GroupBy::msg;
    std::string names;
    // The assignment runs before the name is taken, so the list starts with the mode after msg and
    // ends back at msg.
    for (int i = 0; i < 5; ++i) names += std::string(groupByName(mode = nextGroupBy(mode))) + ";";
    EXPECT_EQ(names, "msg+origin;origin (sys:comp);sys;comp;msg;");
}

TEST(Bandwidth, RatesAndLabels) {
    EXPECT_EQ(formatRate(5, RateMode::messages, 12), "           5/s");
    // The width applies to the number only: "1023" is padded to 12 columns and "B/s" follows.
    EXPECT_EQ(formatRate(1023, RateMode::bytes, 12), "        1023B/s");
    EXPECT_EQ(formatRate(1024, RateMode::bytes, 12), "         1.0KB/s");
    // 1048575 bytes is one below the MB threshold and rounds up to 1024.0 KB.
    EXPECT_EQ(formatRate(1048575, RateMode::bytes, 12), "      1024.0KB/s");
    EXPECT_EQ(formatRate(1048576, RateMode::bytes, 12), "         1.0MB/s");
    EXPECT_EQ(rateW2Label(RateMode::messages, 12), "      pkts/s");
    EXPECT_EQ(rateW2Label(RateMode::bytes, 12), "     bytes/s");
}

TEST(Bandwidth, GlyphThresholds) {
    const std::pair<std::int64_t, std::string_view> cases[] = {
        {-1, " "}, {0, " "}, {1, "\u2577"}, {2, "\u2577"}, {3, "\u2502"}, {10, "\u2502"},
        {11, "\u2551"}, {30, "\u2551"}, {31, "\u2503"}};
    for (auto [v, g] : cases) EXPECT_EQ(bwGlyph(v), g) << v;
}

TEST(Bandwidth, CountsPacketsAndBytesInTheCurrentSecond) {
    BandwidthTable t(1000);
    Packet att = makePacket(30);  // 28-byte payload
    for (int i = 0; i < 5; ++i) t.ingest(att);
    ASSERT_EQ(t.groups().size(), 1u);
    const auto& [key, hist] = *t.groups().begin();
    EXPECT_EQ(key, "ATTITUDE");
    EXPECT_EQ(hist[0].packets, 5);
    // 5 packets × (28 + 12) = 200 bytes.
    EXPECT_EQ(hist[0].bytes, 5 * (28 + 12));
}

TEST(Bandwidth, LateTickMovesOneBucketPerSecondAndZeroes) {
    BandwidthTable t(1000);
    Packet hb = makePacket(0);
    t.ingest(hb);
    // Three steps move head from 0 to 3. The first packet stays in bucket 0, and the next ingest
    // lands in bucket 3.
    t.advanceTo(1003);  // a gap of three seconds
    EXPECT_EQ(t.head(), 3);
    EXPECT_EQ(t.second(), 1003);
    t.ingest(hb);
    const bwHistory& hist = t.groups().at("HEARTBEAT");
    EXPECT_EQ(hist[0].packets, 1);
    EXPECT_EQ(hist[3].packets, 1);
    // A full lap later every bucket is zero again.
    t.advanceTo(1003 + 5000);
    for (const auto& b : t.groups().at("HEARTBEAT")) EXPECT_EQ(b.packets, 0);
    EXPECT_EQ(t.second(), 6003);
}

TEST(Bandwidth, CyclingTheGroupingDropsHistory) {
    BandwidthTable t;
    t.ingest(makePacket(0));
    t.cycleGroupBy();
    // The default mode is msg, and the next one is msgOrigin.
    EXPECT_EQ(t.groupBy(), GroupBy::msgOrigin);
    EXPECT_TRUE(t.groups().empty());
}

TEST(Bandwidth, HostileIdsAreCappedInOneOverflowGroup) {
    BandwidthTable t(0, GroupBy::origin);
    for (int sys = 0; sys < 256; ++sys)
        for (int comp = 0; comp < 20; ++comp)
            t.ingest(makePacket(0, 2, static_cast<std::uint8_t>(sys),
                                static_cast<std::uint8_t>(comp)));
    // 256 × 20 = 5120 distinct origins. The first 4096 get rows, and the other 1024 share the
    // overflow row.
    EXPECT_EQ(t.groups().size(), kMaxBwGroups + 1);
    // "~" sorts after digits, so the overflow row is last.
    const auto& [key, hist] = *t.groups().rbegin();
    EXPECT_EQ(key, kBwOverflowKey);
    EXPECT_EQ(hist[0].packets, 256 * 20 - static_cast<int>(kMaxBwGroups));
}

TEST(Bandwidth, KeysSortAsText) {
    BandwidthTable t(0, GroupBy::origin);
    t.ingest(makePacket(0, 2, 2, 1));
    t.ingest(makePacket(0, 2, 10, 1));
    std::vector<std::string> keys;
    for (const auto& [key, hist] : t.groups()) keys.push_back(key);
    // Keys compare byte by byte: '1' comes before '2', so "10:1" sorts ahead of "2:1".
    EXPECT_EQ(keys, (std::vector<std::string>{"10:1", "2:1"}));
}

}  // namespace
}  // namespace kelvo
