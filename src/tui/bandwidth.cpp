/*
 * Turns packets into group keys under five grouping modes, formats rates and glyphs for the
 * bandwidth tab, and keeps a ring of 600 per-second buckets for each group. ingest adds to bucket
 * head_ of the packet's group. advanceTo steps head_ once per elapsed second and zeroes the bucket
 * it enters in every group, so all groups share one time index. cycleGroupBy switches the mode and
 * drops every group, since keys built under one mode mean nothing under another. keyBuf_ is shared
 * scratch for groupKey, so a key view lives only until the next ingest.
 */
#include "tui/bandwidth.hpp"

#include <fmt/format.h>

#include <iterator>

namespace kelvo {

std::string_view groupByName(GroupBy mode) {
    switch (mode) {
    case GroupBy::origin: return "origin (sys:comp)";
    case GroupBy::sys: return "sys";
    case GroupBy::comp: return "comp";
    case GroupBy::msg: return "msg";
    case GroupBy::msgOrigin: return "msg+origin";
    }
    // Reached only for a value outside the five enumerators.
    return "";
}

GroupBy nextGroupBy(GroupBy mode) {
    switch (mode) {
    case GroupBy::origin: return GroupBy::sys;
    case GroupBy::sys: return GroupBy::comp;
    case GroupBy::comp: return GroupBy::msg;
    case GroupBy::msg: return GroupBy::msgOrigin;
    case GroupBy::msgOrigin: return GroupBy::origin;
    }
    return GroupBy::origin;
}

std::string_view groupKey(const Packet& p, GroupBy mode, std::string& buf) {
    buf.clear();
    auto out = std::back_inserter(buf);
    switch (mode) {
    // The message name needs no formatting and is returned without using buf.
    case GroupBy::msg: return p.MsgName();
    case GroupBy::sys: fmt::format_to(out, "sys={}", p.SysID); break;
    case GroupBy::comp: fmt::format_to(out, "comp={}", p.CompID); break;
    case GroupBy::msgOrigin: fmt::format_to(out, "{}@{}:{}", p.MsgName(), p.SysID, p.CompID); break;
    // SysID 10 and CompID 1 give "10:1".
    case GroupBy::origin: fmt::format_to(out, "{}:{}", p.SysID, p.CompID); break;
    }
    return buf;
}

// A count of 0 or less is blank; 1–2, 3–10, 11–30 and above 30 each get a heavier glyph. In bytes
// mode one packet alone adds at least 12, so any second with traffic draws at least the third
// glyph.
std::string_view bwGlyph(std::int64_t v) {
    if (v <= 0) return " ";
    if (v <= 2) return "\u2577";
    if (v <= 10) return "\u2502";
    if (v <= 30) return "\u2551";
    return "\u2503";
}

std::string rateW2Label(RateMode mode, int width) {
    return fmt::format("{:>{}}", mode == RateMode::bytes ? "bytes/s" : "pkts/s", width);
}

std::string formatRate(std::int64_t v, RateMode mode, int width) {
    if (mode != RateMode::bytes) return fmt::format("{:>{}}/s", v, width);
    // 1048576 is 1024 × 1024. Just below it, 1048575 / 1024 = 1023.999, which rounds to
    // "1024.0KB/s".
    if (v >= 1048576) return fmt::format("{:>{}.1f}MB/s", static_cast<double>(v) / 1048576, width);
    if (v < 1024) return fmt::format("{:>{}}B/s", v, width);
    return fmt::format("{:>{}.1f}KB/s", static_cast<double>(v) / 1024, width);
}

void BandwidthTable::ingest(const Packet& p) {
    std::string_view key = groupKey(p, groupBy_, keyBuf_);
    auto it = groups_.find(key);
    if (it == groups_.end()) {
        // Once the cap is reached, any key not already present goes to the overflow row.
        // try_emplace returns that row if it exists, so groups_ never holds more than kMaxBwGroups
        // + 1 entries.
        if (groups_.size() >= kMaxBwGroups) key = kBwOverflowKey;
        // The key is copied into the map because the view may point into keyBuf_, which the next
        // ingest overwrites.
        it = groups_.try_emplace(std::string(key)).first;
    }
    bwBucket& b = it->second[static_cast<std::size_t>(head_)];
    b.packets += 1;
    // Each packet adds a fixed 12 on top of its payload length.
    b.bytes += static_cast<std::int64_t>(p.RawPayload().size()) + 12;
}

void BandwidthTable::advanceTo(std::int64_t now) {
    // After a long stall (a suspended laptop) zeroing more than a full lap of
    // buckets changes nothing more: jump.
    if (now - second_ > kBwBuckets) second_ = now - kBwBuckets;
    // Each step enters the next bucket and clears it, so the current second starts at zero. If now
    // is not after second_, nothing moves.
    while (second_ < now) {
        head_ = (head_ + 1) % kBwBuckets;
        for (auto& [key, hist] : groups_) hist[static_cast<std::size_t>(head_)] = bwBucket{};
        second_ += 1;
    }
}

void BandwidthTable::cycleGroupBy() {
    groupBy_ = nextGroupBy(groupBy_);
    // Keys built under the old mode cannot be compared with those of the new one.
    groups_.clear();
}

}  // namespace kelvo
