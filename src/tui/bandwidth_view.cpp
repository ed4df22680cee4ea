/*
 * Draws the bandwidth tab: a header naming the grouping and rate modes, one timeline row per
 * group, and a time axis. The number of timeline columns comes from the window width, and each row
 * reads the group's last cols buckets, ending at the table's head. Groups are drawn in key order
 * until the rows run out; a last line counts the rest. Each row is tinted by whether its current
 * second had traffic, and it ends with that second's rate.
 */
#include <fmt/format.h>

#include <algorithm>

#include "term/style.hpp"
#include "tui/model.hpp"
#include "tui/styles.hpp"

namespace kelvo {
namespace {

constexpr int kLabelWidth = 22;
// The rate is right-aligned in 6 columns: with the label, the gaps and
// width - 38 bars, the widest rate ("1024.0KB/s") then ends in the last column.
constexpr int kRateWidth = 6;

// Width 80 gives 42 columns. Width 30 is raised to 10, and anything past 638 is held at 600, the
// number of buckets.
int timelineColumns(int width) { return std::clamp(width - 38, 10, kBwBuckets); }

// The styled text carries escape bytes, so padding uses the caller's count of visible columns, not
// styled.size().
void appendPadded(std::string& out, const std::string& styled, std::size_t visible, int column) {
    out += styled;
    if (visible < static_cast<std::size_t>(column)) out.append(column - visible, ' ');
}

}  // namespace

std::string tuiModel::renderBandwidth(int h) {
    const std::string header = fmt::format(
        "  {} {}  |  {} {}  |  {}", paint(headerStyle, "group:"),
        paint(valueStyle, groupByName(bw_.groupBy())) + " " + paint(mutedStyle, "(g)"),
        paint(headerStyle, "rate:"),
        paint(valueStyle, rateMode_ == RateMode::bytes ? "bytes/s" : "msgs/s") + " " +
            paint(mutedStyle, "(r)"),
        paint(mutedStyle, "← scrolls right-to-left, newest on right"));
    const std::string rule = ruleLine(width_);
    return term::joinVertical(
        {header, rule, renderTimeline(std::max(h - 5, 1)), rule, renderTimeAxis()});
}

std::string tuiModel::renderTimeline(int n) {
    const BandwidthTable::Groups& groups = bw_.groups();
    if (groups.empty()) {
        std::string waiting = "\n";
        waiting += paint(mutedStyle, "  waiting for packets…");
        return waiting;
    }

    const int cols = timelineColumns(width_);
    // The keys come out of the table in order: the first rows that fit are drawn.
    const std::size_t maxRows = static_cast<std::size_t>(std::max(n - 1, 0));
    std::string out;
    // A row is its bar of three-byte glyphs and under 100 bytes more.
    out.reserve((std::min(groups.size(), maxRows) + 1) * (3 * static_cast<std::size_t>(cols) + 100));
    out += "  ";
    appendPadded(out, paint(headerStyle, "Group"), 5, kLabelWidth);
    out += "  ";
    out += paint(headerStyle, std::string(static_cast<std::size_t>(cols), ' '));
    out += "  ";
    out += paint(headerStyle, rateW2Label(rateMode_, kRateWidth));

    const std::string idle = term::styleOpening(barIdleStyle);
    const std::string active = term::styleOpening(barActiveStyle);
    // Groups that do not fit are counted in the last row instead.
    const bool cut = groups.size() > maxRows && maxRows > 0;
    // With 5 rows and 8 groups, 4 groups are drawn and the fifth row reads "+4 more". With no
    // rows, cut is false and only the head line is drawn.
    const std::size_t shown = cut ? maxRows - 1 : std::min(groups.size(), maxRows);
    std::size_t drawn = 0;
    std::string bar;
    for (const auto& [key, hist] : groups) {
        if (drawn == shown) break;
        ++drawn;
        bar.clear();
        std::int64_t last = 0;
        for (int col = 0; col < cols; ++col) {
            // The last column is the head bucket; column 0 is cols - 1 seconds earlier. With head
            // 3 and cols 42, column 0 reads (3 - 42 + 601) % 600 = 562 and column 41 reads 603 %
            // 600 = 3. Since cols ≤ 600, the +601 keeps the sum positive.
            const bwBucket& b = hist[static_cast<std::size_t>((bw_.head() + col - cols + 601) %
                                                              kBwBuckets)];
            // After the loop, last holds the current second's value. It gives both the rate shown
            // and the bar's style.
            last = rateMode_ == RateMode::bytes ? b.bytes : b.packets;
            bar += bwGlyph(last);
        }
        std::string label = key;
        if (label.size() > static_cast<std::size_t>(kLabelWidth)) {
            std::size_t cut = kLabelWidth - 1;
            while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) --cut;
            label.resize(cut);
            label += "…";
        }
        // Byte count stands in for columns here. It is capped at the label width, so a cut label
        // gets no padding.
        const std::size_t labelColumns = std::min<std::size_t>(label.size(), kLabelWidth);
        out += "\n  ";
        appendPadded(out, paint(groupStyle, label), labelColumns, kLabelWidth);
        out += "  ";
        const std::string& opening = last >= 1 ? active : idle;
        // An empty opening means the style emits nothing, so no reset is written either.
        if (opening.empty()) {
            out += bar;
        } else {
            out += opening;
            out += bar;
            out += term::kResetSequence;
        }
        out += "  ";
        out += paint(rateStyle, formatRate(last, rateMode_, kRateWidth));
    }
    if (cut) {
        out += "\n";
        out += paint(mutedStyle, fmt::format("  +{} more", groups.size() - shown));
    }
    return out;
}

std::string tuiModel::renderTimeAxis() {
    const int cols = timelineColumns(width_);
    const std::string left = fmt::format("← {}s ago", cols);
    // left.size() counts bytes. The gap is kept at least 1 so "now" never touches the label.
    const int gap = std::max(cols - static_cast<int>(left.size()) - 3, 1);
    const std::string axis = left + std::string(static_cast<std::size_t>(gap), ' ') + "now";
    return std::string(2 + 24 + 2, ' ') + paint(axisStyle, axis);
}

}  // namespace kelvo
