/*
 * Draws the Links tab from a stats summary. It writes a totals line and a rule, then a table whose
 * columns are each as wide as their widest header or shown cell. Cells are right-aligned, and the
 * loss cell is red when lossStandsOut says so. Rows past the height are left out and counted on a
 * last line. Every line is cut to the window width when one is known.
 */
#include "tui/links_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "stats/table.hpp"
#include "term/style.hpp"
#include "term/width.hpp"
#include "tui/styles.hpp"

namespace kelvo {
namespace {

// The order of kHeaders must match the order of the cells in rowOf.
constexpr std::size_t kColumns = 10;
constexpr std::array<std::string_view, kColumns> kHeaders = {
    "sys", "comp", "packets", "lost", "loss %", "dup", "late", "bytes", "pkt/s", "B/s"};

using Row = std::array<std::string, kColumns>;

Row rowOf(const stats::LinkSummary& l) {
    return {std::to_string(l.sysId),      std::to_string(l.compId),
            std::to_string(l.packets),    std::to_string(l.lost),
            stats::lossText(l.lossPct),   std::to_string(l.duplicates),
            std::to_string(l.late),       std::to_string(l.bytes),
            stats::figureText(l.pktPerSec), stats::figureText(l.bytesPerSec)};
}

// Right-aligned cells two spaces apart; the loss cell red when it stands out.
std::string line(const Row& cells, const std::array<std::size_t, kColumns>& w, bool header,
                 bool alert) {
    std::string out;
    for (std::size_t c = 0; c < kColumns; ++c) {
        out += "  ";
        // w[c] is never less than any shown cell's size, because the widths are computed over the
        // header and every shown row.
        out.append(w[c] - cells[c].size(), ' ');
        if (header) out += paint(headerStyle, cells[c]);
        else if (c == 4 && alert) out += paint(errorStyle, cells[c]);
        else out += cells[c];
    }
    return out;
}

}  // namespace

std::string renderLinksTab(const stats::Summary& s, int width, int height) {
    const codec::FrameErrorCounts& e = s.frameErrors;
    // The four frame-error kinds are summed into one count; skipped bytes are shown on their own.
    const std::uint64_t damaged = e.badChecksum + e.cutShort + e.badFlags + e.badLength;
    auto item = [](std::string_view label, std::uint64_t v) {
        return paint(headerStyle, label) + " " + paint(valueStyle, std::to_string(v));
    };
    std::vector<std::string> out;
    out.push_back("  " + item("links:", s.links.size()) + "  |  " + item("packets:", s.packets) +
                  "  |  " + item("damaged frames:", damaged) + "  |  " +
                  item("skipped bytes:", e.skippedBytes));
    out.push_back(ruleLine(width));
    if (s.links.empty()) {
        out.push_back("");
        out.push_back(paint(mutedStyle, "  waiting for packets…"));
    } else {
        // The rows that fit: the totals, the rule and the column heads take three.
        const int room = std::max(height - 3, 1);
        const std::size_t total = s.links.size();
        // One row is kept back for the "more" line. With height 10, room is 7: 20 links give 6
        // rows plus "… 14 more links", while 7 links give 6 + 1 == 7 and are all shown.
        std::size_t shown = std::min<std::size_t>(total, static_cast<std::size_t>(room - 1));
        if (shown + 1 == total) shown = total;  // the last row takes the "more" line's place
        std::vector<Row> rows;
        rows.reserve(shown);
        for (std::size_t i = 0; i < shown; ++i) rows.push_back(rowOf(s.links[i]));

        // Each column starts at its header's width.
        std::array<std::size_t, kColumns> w{};
        for (std::size_t c = 0; c < kColumns; ++c) {
            w[c] = kHeaders[c].size();
            for (const Row& r : rows) w[c] = std::max(w[c], r[c].size());
        }
        Row head;
        for (std::size_t c = 0; c < kColumns; ++c) head[c] = std::string(kHeaders[c]);
        out.push_back(line(head, w, true, false));
        for (std::size_t i = 0; i < shown; ++i)
            out.push_back(line(rows[i], w, false, stats::lossStandsOut(s.links[i].lossPct)));
        if (shown < total)
            out.push_back(paint(mutedStyle, fmt::format("  … {} more links", total - shown)));
    }
    std::string body;
    for (const std::string& l : out) {
        if (!body.empty()) body += '\n';
        // A width of 0 or less leaves lines uncut.
        body += width > 0 ? term::cutToWidth(l, width, true) : l;
    }
    return body;
}

}  // namespace kelvo
