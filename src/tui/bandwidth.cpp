#include "tui/bandwidth.hpp"

#include <fmt/format.h>

namespace kelvo {

const char* const groupByNames[5] = {"origin (sys:comp)", "sys", "comp", "msg", "msg+origin"};

std::string groupKey(const Packet& p, int mode) {
    switch (mode) {
    case 1: return fmt::format("sys={}", p.SysID);
    case 2: return fmt::format("comp={}", p.CompID);
    case 3: return std::string(p.MsgName());
    case 4: return fmt::format("{}@{}:{}", p.MsgName(), p.SysID, p.CompID);
    default: return fmt::format("{}:{}", p.SysID, p.CompID);
    }
}

std::string_view bwGlyph(std::int64_t v) {
    if (v <= 0) return " ";
    if (v <= 2) return "\u2577";
    if (v <= 10) return "\u2502";
    if (v <= 30) return "\u2551";
    return "\u2503";
}

std::string rateW2Label(int rateMode, int width) {
    return fmt::format("{:>{}}", rateMode == 1 ? "bytes/s" : "pkts/s", width);
}

std::string formatRate(std::int64_t v, int rateMode, int width) {
    if (rateMode != 1) return fmt::format("{:>{}}/s", v, width);
    if (v >= 1048576) return fmt::format("{:>{}.1f}MB/s", static_cast<double>(v) / 1048576, width);
    if (v < 1024) return fmt::format("{:>{}}B/s", v, width);
    return fmt::format("{:>{}.1f}KB/s", static_cast<double>(v) / 1024, width);
}

void BandwidthTable::ingest(const Packet& p) {
    std::string key = groupKey(p, groupBy);
    std::lock_guard lock(bwMu);
    auto it = bwGroups.find(key);
    if (it == bwGroups.end()) {
        if (bwGroups.size() >= kMaxBwGroups) key = kBwOverflowKey;
        it = bwGroups.try_emplace(std::move(key)).first;
    }
    bwBucket& b = it->second[static_cast<std::size_t>(bwHead)];
    b.packets += 1;
    b.bytes += static_cast<std::int64_t>(p.RawPayload().size()) + 12;
}

void BandwidthTable::advanceTo(std::int64_t now) {
    std::lock_guard lock(bwMu);
    // After a long stall (a suspended laptop) zeroing more than a full lap of
    // buckets changes nothing more: jump.
    if (now - bwSecond > kBwBuckets) bwSecond = now - kBwBuckets;
    while (bwSecond < now) {
        bwHead = (bwHead + 1) % kBwBuckets;
        for (auto& [key, hist] : bwGroups) hist[static_cast<std::size_t>(bwHead)] = bwBucket{};
        bwSecond += 1;
    }
}

void BandwidthTable::cycleGroupBy() {
    std::lock_guard lock(bwMu);
    groupBy = (groupBy + 1) % 5;
    bwGroups.clear();
}

BandwidthTable::Snapshot BandwidthTable::snapshot(std::size_t maxGroups) {
    Snapshot s;
    std::lock_guard lock(bwMu);
    s.head = bwHead;
    s.groups.reserve(std::min(maxGroups, bwGroups.size()));
    for (const auto& [key, hist] : bwGroups) {
        if (s.groups.size() >= maxGroups) break;
        s.groups.emplace_back(key, hist);
    }
    return s;
}

}  // namespace kelvo
