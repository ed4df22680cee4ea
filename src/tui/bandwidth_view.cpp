#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.hpp"
#include "term/style.hpp"
#include "tui/model.hpp"
#include "tui/styles.hpp"

namespace kelvo {
namespace {

constexpr int kLabelWidth = 22;
// The rate is right-aligned in 6 columns: with the label, the gaps and
// width - 38 bars, the widest rate ("1024.0KB/s") then ends in the last column.
constexpr int kRateWidth = 6;

int timelineColumns(int width) { return std::clamp(width - 38, 10, kBwBuckets); }

}  // namespace

std::string tuiModel::renderBandwidth(int h) {
    const std::string header = fmt::format(
        "  {} {}  |  {} {}  |  {}", paint(headerStyle, "group:"),
        paint(valueStyle, groupByNames[std::clamp(bw.groupBy, 0, 4)]) + " " +
            paint(mutedStyle, "(g)"),
        paint(headerStyle, "rate:"),
        paint(valueStyle, rateMode == 1 ? "bytes/s" : "msgs/s") + " " + paint(mutedStyle, "(r)"),
        paint(mutedStyle, "← scrolls right-to-left, newest on right"));
    const std::string rule = ruleLine(width);
    return term::joinVertical(
        {header, rule, renderTimeline(std::max(h - 5, 1)), rule, renderTimeAxis()});
}

std::string tuiModel::renderTimeline(int n) {
    // Only the rows that fit are copied: the keys come out of the table in order.
    const std::size_t maxRows = static_cast<std::size_t>(std::max(n - 1, 0));
    const BandwidthTable::Snapshot snap = bw.snapshot(maxRows);
    if (snap.groupCount == 0) {
        std::string waiting = "\n";
        waiting += paint(mutedStyle, "  waiting for packets…");
        return waiting;
    }

    const int cols = timelineColumns(width);
    std::string out = "  ";
    appendPadded(out, paint(headerStyle, "Group"), kLabelWidth, 5);
    out += "  ";
    out += paint(headerStyle, std::string(static_cast<std::size_t>(cols), ' '));
    out += "  ";
    out += paint(headerStyle, rateW2Label(rateMode, kRateWidth));

    const std::string idle = term::styleOpening(barIdleStyle);
    const std::string active = term::styleOpening(barActiveStyle);
    std::string bar;
    for (const auto& [key, hist] : snap.groups) {
        bar.clear();
        std::int64_t last = 0;
        for (int col = 0; col < cols; ++col) {
            const bwBucket& b = hist[static_cast<std::size_t>((snap.head + col - cols + 601) %
                                                              kBwBuckets)];
            last = rateMode == 1 ? b.bytes : b.packets;
            bar += bwGlyph(last);
        }
        std::string label = key;
        if (label.size() > static_cast<std::size_t>(kLabelWidth)) {
            std::size_t cut = kLabelWidth - 1;
            while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) --cut;
            label.resize(cut);
            label += "…";
        }
        const std::size_t labelColumns = std::min<std::size_t>(label.size(), kLabelWidth);
        out += "\n  ";
        appendPadded(out, paint(groupStyle, label), kLabelWidth, labelColumns);
        out += "  ";
        const std::string& opening = last >= 1 ? active : idle;
        if (opening.empty()) {
            out += bar;
        } else {
            out += opening;
            out += bar;
            out += term::kResetSequence;
        }
        out += "  ";
        out += paint(rateStyle, formatRate(last, rateMode, kRateWidth));
    }
    return out;
}

std::string tuiModel::renderTimeAxis() {
    const int cols = timelineColumns(width);
    const std::string left = fmt::format("← {}s ago", cols);
    const int gap = std::max(cols - static_cast<int>(left.size()) - 3, 1);
    const std::string axis = left + std::string(static_cast<std::size_t>(gap), ' ') + "now";
    return std::string(2 + 24 + 2, ' ') + paint(axisStyle, axis);
}

}  // namespace kelvo
