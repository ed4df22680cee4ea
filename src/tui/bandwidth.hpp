// Per-second traffic counts per group of packets, for the bandwidth tab.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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

// Group key of a packet in grouping mode 0..4 (any other mode acts as 0).
std::string groupKey(const Packet& p, int mode);

extern const char* const groupByNames[5];

// The glyph of one second's count.
std::string_view bwGlyph(std::int64_t v);

// "%*s" of "bytes/s" (rate mode 1) or "pkts/s".
std::string rateW2Label(int rateMode, int width);
// The rate of the current second with its unit, the number right-aligned in width.
std::string formatRate(std::int64_t v, int rateMode, int width);

// The table of groups; every member is guarded by `bwMu`.
struct BandwidthTable {
    std::mutex bwMu;
    std::map<std::string, bwHistory, std::less<>> bwGroups;
    int bwHead = 0;
    std::int64_t bwSecond = 0;
    int groupBy = 3;

    // Counts one packet in the current second of its group.
    void ingest(const Packet& p);
    // Moves the current second up to `now` (whole seconds since 1970), zeroing each bucket passed.
    void advanceTo(std::int64_t now);
    // The next grouping mode; all history is dropped.
    void cycleGroupBy();

    struct Snapshot {
        int head = 0;
        std::vector<std::pair<std::string, bwHistory>> groups;  // sorted by key
    };
    // A copy of the head and of the first maxGroups groups in key order.
    Snapshot snapshot(std::size_t maxGroups = kMaxBwGroups + 1);
};

}  // namespace kelvo
