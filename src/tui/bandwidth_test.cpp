#include "tui/bandwidth.hpp"

#include <gtest/gtest.h>

#include "testing/fake_source.hpp"

namespace kelvo {
namespace {

using testing::makePacket;

TEST(Bandwidth, GroupKeysPerMode) {
    Packet p = makePacket(30, 2, 10, 1);
    EXPECT_EQ(groupKey(p, 0), "10:1");
    EXPECT_EQ(groupKey(p, 1), "sys=10");
    EXPECT_EQ(groupKey(p, 2), "comp=1");
    EXPECT_EQ(groupKey(p, 3), "ATTITUDE");
    EXPECT_EQ(groupKey(p, 4), "ATTITUDE@10:1");
    EXPECT_EQ(groupKey(p, 7), "10:1");
}

TEST(Bandwidth, RatesAndLabels) {
    EXPECT_EQ(formatRate(5, 0, 12), "           5/s");
    EXPECT_EQ(formatRate(1023, 1, 12), "        1023B/s");
    EXPECT_EQ(formatRate(1024, 1, 12), "         1.0KB/s");
    EXPECT_EQ(formatRate(1048575, 1, 12), "      1024.0KB/s");
    EXPECT_EQ(formatRate(1048576, 1, 12), "         1.0MB/s");
    EXPECT_EQ(rateW2Label(0, 12), "      pkts/s");
    EXPECT_EQ(rateW2Label(1, 12), "     bytes/s");
}

TEST(Bandwidth, GlyphThresholds) {
    const std::pair<std::int64_t, std::string_view> cases[] = {
        {-1, " "}, {0, " "}, {1, "\u2577"}, {2, "\u2577"}, {3, "\u2502"}, {10, "\u2502"},
        {11, "\u2551"}, {30, "\u2551"}, {31, "\u2503"}};
    for (auto [v, g] : cases) EXPECT_EQ(bwGlyph(v), g) << v;
}

TEST(Bandwidth, CountsPacketsAndBytesInTheCurrentSecond) {
    BandwidthTable t;
    t.bwSecond = 1000;
    Packet att = makePacket(30);  // 28-byte payload
    for (int i = 0; i < 5; ++i) t.ingest(att);
    auto s = t.snapshot();
    ASSERT_EQ(s.groups.size(), 1u);
    EXPECT_EQ(s.groups[0].first, "ATTITUDE");
    EXPECT_EQ(s.groups[0].second[0].packets, 5);
    EXPECT_EQ(s.groups[0].second[0].bytes, 5 * (28 + 12));
}

TEST(Bandwidth, LateTickMovesOneBucketPerSecondAndZeroes) {
    BandwidthTable t;
    t.bwSecond = 1000;
    Packet hb = makePacket(0);
    t.ingest(hb);
    t.advanceTo(1003);  // a gap of three seconds
    EXPECT_EQ(t.bwHead, 3);
    EXPECT_EQ(t.bwSecond, 1003);
    t.ingest(hb);
    auto s = t.snapshot();
    EXPECT_EQ(s.groups[0].second[0].packets, 1);
    EXPECT_EQ(s.groups[0].second[3].packets, 1);
    // A full lap later every bucket is zero again.
    t.advanceTo(1003 + 5000);
    auto after = t.snapshot();
    for (const auto& b : after.groups[0].second) EXPECT_EQ(b.packets, 0);
    EXPECT_EQ(t.bwSecond, 6003);
}

TEST(Bandwidth, CyclingTheGroupingDropsHistory) {
    BandwidthTable t;
    t.ingest(makePacket(0));
    t.cycleGroupBy();
    EXPECT_EQ(t.groupBy, 4);
    EXPECT_TRUE(t.snapshot().groups.empty());
    for (int i = 0; i < 4; ++i) t.cycleGroupBy();
    EXPECT_EQ(t.groupBy, 3);
}

TEST(Bandwidth, HostileIdsAreCappedInOneOverflowGroup) {
    BandwidthTable t;
    t.groupBy = 0;
    for (int sys = 0; sys < 256; ++sys)
        for (int comp = 0; comp < 20; ++comp)
            t.ingest(makePacket(0, 2, static_cast<std::uint8_t>(sys),
                                static_cast<std::uint8_t>(comp)));
    auto s = t.snapshot();
    EXPECT_EQ(s.groups.size(), kMaxBwGroups + 1);
    EXPECT_EQ(s.groups.back().first, kBwOverflowKey);
    EXPECT_EQ(s.groups.back().second[0].packets, 256 * 20 - static_cast<int>(kMaxBwGroups));
    EXPECT_EQ(t.snapshot(3).groups.size(), 3u);
}

TEST(Bandwidth, KeysSortAsText) {
    BandwidthTable t;
    t.groupBy = 0;
    t.ingest(makePacket(0, 2, 2, 1));
    t.ingest(makePacket(0, 2, 10, 1));
    auto s = t.snapshot();
    EXPECT_EQ(s.groups[0].first, "10:1");
    EXPECT_EQ(s.groups[1].first, "2:1");
}

}  // namespace
}  // namespace kelvo
