/*
 * Turns a stats Summary into the plain-text report: a stream line with an optional time range,
 * then the links table, the per-link message tables, the frame-error list and the radio table,
 * with one blank line between blocks. The private Table collects plain rows and titled sections.
 * Its print sizes every column to its widest cell, narrows the gaps and the one shrinkable name
 * column when a width is given, then writes aligned lines. lossText, lossStandsOut and figureText
 * make the cell texts. Width and colour come from TableOptions, but the radio table always prints
 * unlimited and uncoloured.
 */
#include "stats/table.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "output/timestamp.hpp"

namespace kelvo::stats {
namespace {

// ANSI bright red and reset. They are written only around alert cells and inside the padding, so
// they never count toward a column's width.
constexpr std::string_view kRed = "\033[91m";
constexpr std::string_view kReset = "\033[0m";
// The narrowest a shrinking column is cut to, or its header's length if that is longer.
constexpr std::size_t kMinNameWidth = 8;

struct Cell {
    std::string text;
    bool alert = false;  // painted red when colours are on
};

struct Column {
    std::string header;
    bool left = false;    // left-aligned text (names), else right-aligned figures
    bool shrink = false;  // the column that gives way when lines must fit a width
};

// A table whose columns are as wide as their widest cell. Section rows start
// a titled block with its own header line; all blocks share the widths, so
// the columns of every block line up.
class Table {
public:
    explicit Table(std::vector<Column> columns) : cols_(std::move(columns)) {}

    // A section row carries only a title. print writes a blank line before it (unless it is the
    // first row), then the title, then the header line again.
    void section(std::string title) { rows_.push_back({std::move(title), {}, true}); }
    void row(std::vector<Cell> cells) { rows_.push_back({{}, std::move(cells), false}); }

    // Widths are counted in bytes of each cell's text. The ellipsis added on a cut comes after
    // sizing, and padding is worked out from the visible width.
    void print(std::string& out, int width, bool color) const {
        const std::size_t n = cols_.size();
        std::vector<std::size_t> w(n);
        // Each column starts at its header's length and grows to its widest non-section cell.
        // Section rows have no cells, so they are skipped.
        for (std::size_t c = 0; c < n; ++c) {
            w[c] = cols_[c].header.size();
            for (const auto& r : rows_)
                if (!r.isSection) w[c] = std::max(w[c], r.cells[c].text.size());
        }
        // Too wide: first narrower gaps, then shorter names.
        std::size_t gap = 2;
        // Line length is two leading spaces, plus a gap between each pair of columns, plus every
        // column width. Example: the 80-column messages table has nine widths summing to 58, so 2
        // + 2*8 + 58 = 76.
        auto total = [&] {
            std::size_t t = 2 + gap * (n - 1);
            for (std::size_t x : w) t += x;
            return t;
        };
        const auto limit = static_cast<std::size_t>(width);
        // A width of 0 or less means no limit. Otherwise the gap drops from two spaces to one when
        // the line does not fit, before any name is cut.
        if (width > 0 && total() > limit) gap = 1;
        for (std::size_t c = 0; c < n; ++c) {
            if (width <= 0 || !cols_[c].shrink || total() <= limit) continue;
            const std::size_t floor = std::max(kMinNameWidth, cols_[c].header.size());
            const std::size_t over = total() - limit;
            // The whole excess comes from this column if that leaves it above the floor; otherwise
            // it is cut to the floor, and a column already narrower is never widened. Example at
            // width 60: total 66, over 6; the name width 12 is not above 8 + 6, so it becomes 8
            // and the line stays 62 wide.
            w[c] = w[c] > floor + over ? w[c] - over : std::min(w[c], floor);
        }

        // Builds one line from a cell getter, so the header and body rows share one alignment.
        // Right-aligned cells are padded before their text, left-aligned ones after it.
        auto line = [&](auto cellAt) {
            std::string l = "  ";
            for (std::size_t c = 0; c < n; ++c) {
                if (c) l.append(gap, ' ');
                const Cell& cell = cellAt(c);
                std::string_view text = cell.text;
                std::size_t chars = text.size();
                bool cut = false;
                // A cut keeps w - 1 characters and adds the one-character ellipsis, so the visible
                // width is exactly w and pad is 0. HEARTBEAT at width 8 prints as HEARTBE….
                if (chars > w[c]) {  // only a shrinking column is narrower than its text
                    text = text.substr(0, w[c] - 1);
                    chars = w[c];
                    cut = true;
                }
                const std::size_t pad = w[c] - chars;
                if (!cols_[c].left) l.append(pad, ' ');
                if (color && cell.alert) l += kRed;
                l += text;
                if (cut) l += "…";
                if (color && cell.alert) l += kReset;
                if (cols_[c].left) l.append(pad, ' ');
            }
            while (!l.empty() && l.back() == ' ') l.pop_back();
            out += l;
            out += '\n';
        };
        std::vector<Cell> headers;
        for (const Column& c : cols_) headers.push_back({c.header});
        auto header = [&] { line([&](std::size_t c) -> const Cell& { return headers[c]; }); };
        bool first = true;
        // A table whose first row is a plain row, or that has no rows at all, gets one header at
        // the top. A table that starts with a section gets its header from that section.
        if (rows_.empty() || !rows_.front().isSection) header();
        for (const auto& r : rows_) {
            if (r.isSection) {
                if (!first) out += '\n';
                out += r.title;
                out += '\n';
                header();
            } else {
                line([&](std::size_t c) -> const Cell& { return r.cells[c]; });
            }
            first = false;
        }
    }

private:
    struct Row {
        std::string title;
        std::vector<Cell> cells;
        bool isSection = false;
    };
    std::vector<Column> cols_;
    std::vector<Row> rows_;
};

std::string count(std::uint64_t v) { return std::to_string(v); }

// Both flags give the combined text; otherwise v1 alone picks between the two single-version
// texts.
std::string versionsText(const LinkSummary& l) {
    if (l.v1 && l.v2) return "MAVLink 1 and 2";
    return l.v1 ? "MAVLink 1" : "MAVLink 2";
}

// The singular word is used only for exactly 1, so 0 takes the plural.
std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

void appendLinks(std::string& out, const Summary& s, const TableOptions& o) {
    out += "Links\n";
    // No column here is marked shrink, so a width limit can only narrow the gaps of the links
    // table.
    Table t({{"sys"}, {"comp"}, {"packets"}, {"lost"}, {"loss %"}, {"dup"}, {"late"}, {"bytes"},
             {"pkt/s"}, {"B/s"}});
    for (const LinkSummary& l : s.links) {
        t.row({{count(l.sysId)},
               {count(l.compId)},
               {count(l.packets)},
               {count(l.lost)},
               {lossText(l.lossPct), lossStandsOut(l.lossPct)},
               {count(l.duplicates)},
               {count(l.late)},
               {count(l.bytes)},
               {figureText(l.pktPerSec)},
               {figureText(l.bytesPerSec)}});
    }
    t.print(out, o.width, o.color);
}

void appendMessages(std::string& out, const Summary& s, const TableOptions& o) {
    // name is left-aligned and the only shrinking column. One Table holds every link's section, so
    // all blocks share column widths.
    Table t({{"id"}, {"name", true, true}, {"packets"}, {"Hz"}, {"mean ms"}, {"min ms"},
             {"max ms"}, {"std ms"}, {"bytes"}});
    for (const LinkSummary& l : s.links) {
        if (l.messages.empty()) continue;
        std::string title = fmt::format("Link {}/{}: {}", l.sysId, l.compId, versionsText(l));
        // The signed-frame count is added only when nonzero, as in ", 1 signed frame".
        if (l.signedFrames) title += ", " + plural(l.signedFrames, "signed frame", "signed frames");
        t.section(std::move(title));
        for (const MessageSummary& m : l.messages) {
            // Picks one field of the optional intervals through a member pointer. A message
            // without intervals yields nullopt, which figureText shows as "-".
            auto iv = [&](double IntervalMs::*part) -> std::optional<double> {
                if (!m.intervalMs) return std::nullopt;
                return (*m.intervalMs).*part;
            };
            t.row({{count(m.msgId)},
                   {m.name},
                   {count(m.packets)},
                   {figureText(m.rateHz)},
                   {figureText(iv(&IntervalMs::mean))},
                   {figureText(iv(&IntervalMs::min))},
                   {figureText(iv(&IntervalMs::max))},
                   {figureText(iv(&IntervalMs::std))},
                   {count(m.bytes)}});
        }
    }
    t.print(out, o.width, o.color);
}

void appendFrameErrors(std::string& out, const Summary& s) {
    const codec::FrameErrorCounts& e = s.frameErrors;
    struct Row {
        std::string_view label;
        std::uint64_t n;
        bool byMessage = false;  // followed by its counts per message id
    };
    const Row rows[] = {
        {"bytes skipped between frames", e.skippedBytes},
        {"frames with a bad checksum", e.badChecksum, true},
        {"frames cut short", e.cutShort},
        {"unsupported incompatibility flags", e.badFlags},
        {"payloads of the wrong length", e.badLength},
        {"packets of unknown message ids", s.unknownMsgPackets},
    };
    // Counts are right-aligned to the widest of the six main counts, without using Table.
    std::size_t digits = 1;
    for (const Row& r : rows) digits = std::max(digits, count(r.n).size());
    out += "Frame errors\n";
    for (const Row& r : rows) {
        // A label width of 34 after two spaces, and 32 after four spaces for the per-message
        // lines, both put the counts at column 36, so they line up.
        out += fmt::format("  {:<34}  {:>{}}\n", r.label, r.n, digits);
        if (!r.byMessage) continue;
        // Under the bad checksums, their messages: one that stands out is
        // defined differently here than by its sender.
        for (const auto& [id, frames] : e.badChecksumByMsg) {
            // Each bad-checksum message is shown by its name and id, for example "HEARTBEAT (0)".
            const std::string msg = fmt::format("{} ({})", messageName(id), id);
            out += fmt::format("    {:<32}  {:>{}}\n", msg, frames, digits);
        }
    }
}

void appendRadio(std::string& out, const Summary& s) {
    out += "Radio (RADIO_STATUS)\n";
    Table t({{"link", true}, {"value", true}, {"min"}, {"mean"}, {"max"}, {"last"}});
    for (const LinkSummary& l : s.links) {
        if (!l.radio) continue;
        const RadioSummary& r = *l.radio;
        const std::string link = fmt::format("{}/{}", l.sysId, l.compId);
        const std::pair<std::string_view, const Range*> ranges[] = {
            {"rssi", &r.rssi}, {"remrssi", &r.remrssi}, {"noise", &r.noise}, {"remnoise", &r.remnoise}};
        // The link label appears only on the first of its four range rows; the rows after it are
        // blank in that column.
        bool first = true;
        for (const auto& [name, g] : ranges) {
            // Minimum and maximum print with no decimals, the mean with one.
            t.row({{first ? link : ""},
                   {std::string(name)},
                   {fmt::format("{:.0f}", g->min)},
                   {fmt::format("{:.1f}", g->mean)},
                   {fmt::format("{:.0f}", g->max)},
                   {""}});
            first = false;
        }
        // rxerrors and fixed each have a single figure, placed in the last column with the range
        // columns left empty.
        t.row({{""}, {"rxerrors"}, {""}, {""}, {""}, {count(r.rxerrors)}});
        t.row({{""}, {"fixed"}, {""}, {""}, {""}, {count(r.fixed)}});
    }
    // Printed with no width limit and no colour, whatever the options say.
    t.print(out, 0, false);
}

}  // namespace

// Always two decimals: 0.0 gives "0.00%" and 100.0 gives "100.00%".
std::string lossText(double pct) { return fmt::format("{:.2f}%", pct); }

// Strictly above 1 %: exactly 1.0 does not stand out, 1.01 does.
bool lossStandsOut(double pct) { return pct > 1.0; }

std::string figureText(std::optional<double> v) {
    if (!v) return "-";
    // By the rounded value, so 9.999 shows as 10.0 rather than 10.00.
    const double a = *v < 0 ? -*v : *v;
    // The limits are the halfway points of the next format's rounding. 9.9989 is not below 9.995,
    // so it takes one decimal and prints 10.0. 9999.96 is not below 9999.95, so it prints 10000.
    if (a < 9.995) return fmt::format("{:.2f}", *v);
    if (a < 9999.95) return fmt::format("{:.1f}", *v);
    return fmt::format("{:.0f}", *v);
}

// The blocks are joined in a fixed order, and every line, including the last, ends in a line
// break.
std::string formatTable(const Summary& s, const TableOptions& o) {
    std::string out = fmt::format("Stream: {}, {}\n", plural(s.packets, "packet", "packets"),
                                  plural(s.bytes, "byte", "bytes"));
    // The time range appears only when a first packet time was set; an empty Summary shows none.
    if (s.first.Set) {
        out += fmt::format("  {} to {}\n", formatTimestamp(s.first, o.mode),
                           formatTimestamp(s.last, o.mode));
    }
    if (!s.realTimes) {
        out += "Rates and intervals unknown: a raw frame file's packets carry no times.\n";
    }
    out += '\n';
    // With no links, "No links." replaces both the links and the messages blocks; the frame errors
    // are still listed.
    if (s.links.empty()) {
        out += "No links.\n";
    } else {
        appendLinks(out, s, o);
        // The messages block appears only when at least one link has messages.
        if (std::any_of(s.links.begin(), s.links.end(),
                        [](const LinkSummary& l) { return !l.messages.empty(); })) {
            out += '\n';
            appendMessages(out, s, o);
        }
    }
    out += '\n';
    appendFrameErrors(out, s);
    // The radio block appears only when some link carries a radio summary.
    if (std::any_of(s.links.begin(), s.links.end(), [](const LinkSummary& l) { return l.radio; })) {
        out += '\n';
        appendRadio(out, s);
    }
    return out;
}

}  // namespace kelvo::stats
