// Per-second traffic counts per group of packets, for the bandwidth tab.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "packet/packet.hpp"

namespace kelvo {

struct bwBucket {
    std::int64_t packets = 0;
    std::int64_t bytes = 0;  // raw payload length + 12 per packet
};

constexpr int kBwBuckets = 600;
using bwHistory = std::array<bwBucket, kBwBuckets>;

// A sender cycling through ids could otherwise create millions of groups of
// 600 buckets each; packets of groups beyond this many count in one overflow row.
constexpr std::size_t kMaxBwGroups = 4096;
// The overflow row's key: sorts after every real key ("~" is above letters and digits).
inline constexpr std::string_view kBwOverflowKey = "~other groups";

// How packets are grouped, in the order "g" cycles through them.
enum class GroupBy { origin, sys, comp, msg, msgOrigin };

// The mode's name in the tab's header.
std::string_view groupByName(GroupBy mode);
// The mode after this one.
GroupBy nextGroupBy(GroupBy mode);

// The group key of a packet: the message name itself, or a text formatted into buf.
std::string_view groupKey(const Packet& p, GroupBy mode, std::string& buf);

// What the timeline counts: messages or bytes per second.
enum class RateMode { messages, bytes };

// The glyph of one second's count.
std::string_view bwGlyph(std::int64_t v);

// "%*s" of "bytes/s" or "pkts/s".
std::string rateW2Label(RateMode mode, int width);
// The rate of the current second with its unit, the number right-aligned in width.
std::string formatRate(std::int64_t v, RateMode mode, int width);

// The groups' counts of the last 600 seconds. All groups share one index: bucket
// head() is the current second, bucket (head() - k) mod 600 is k seconds ago.
class BandwidthTable {
public:
    using Groups = std::map<std::string, bwHistory, std::less<>>;

    // second: the current second, in whole seconds since 1970.
    explicit BandwidthTable(std::int64_t second = 0, GroupBy groupBy = GroupBy::msg)
        : second_(second), groupBy_(groupBy) {}

    // Counts one packet in the current second of its group.
    void ingest(const Packet& p);
    // Moves the current second up to now (whole seconds since 1970), zeroing
    // each bucket passed.
    void advanceTo(std::int64_t now);
    // The next grouping mode; all history is dropped.
    void cycleGroupBy();

    GroupBy groupBy() const { return groupBy_; }
    int head() const { return head_; }
    std::int64_t second() const { return second_; }
    // By key, in byte order.
    const Groups& groups() const { return groups_; }

private:
    Groups groups_;
    int head_ = 0;
    std::int64_t second_ = 0;
    GroupBy groupBy_ = GroupBy::msg;
    std::string keyBuf_;  // reused, so counting a known group allocates nothing
};

}  // namespace kelvo
