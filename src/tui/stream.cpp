/*
 * Builds the Stream tab. formatStreamRow lays one packet out as fixed Time, Src and Message
 * columns plus a Fields column cut to the window's width. renderStream stacks the filter box, a
 * header, a rule, the newest matching rows and any filter error within the tab's height.
 * streamRows walks the ring newest first and then reverses the rows, so the newest packet sits at
 * the bottom.
 */
#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "base/sanitize.hpp"
#include "base/utf8.hpp"
#include "term/style.hpp"
#include "tui/model.hpp"
#include "tui/styles.hpp"
#include "tui/value_text.hpp"

namespace kelvo {
namespace {

constexpr int kTimeWidth = 23;
constexpr int kSrcWidth = 9;
constexpr int kMessageWidth = 26;
// 2 + 23 + 2 + 9 + 2 + 26 + 2 + 2 = 68.
constexpr int kFixedColumns = 68;  // margin, Time, Src, Message, the gaps and 2 spare

constexpr std::string_view kEllipsis = "…";

// The first n bytes of text, moved back to the start of a UTF-8 character.
std::string_view utf8Prefix(std::string_view text, std::size_t n) {
    if (n >= text.size()) return text;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// hh:mm:ss.mmm in the local time zone. Times the C library cannot convert
// (far outside its calendar) fall back to the UTC time of day.
void appendClock(std::string& out, const Time& t) {
    const std::time_t secs = static_cast<std::time_t>(t.Sec);
    std::tm tm{};
    int h, m, s;
    if (localtime_r(&secs, &tm) != nullptr) {
        h = tm.tm_hour, m = tm.tm_min, s = tm.tm_sec;
    } else {
        // Keeps negative seconds in 0..86399: -1 becomes 86399, shown as 23:59:59.
        const std::int64_t day = ((t.Sec % 86400) + 86400) % 86400;
        h = static_cast<int>(day / 3600), m = static_cast<int>(day / 60 % 60),
        s = static_cast<int>(day % 60);
    }
    // The clamp keeps the milliseconds within 0..999 whatever Nsec holds.
    fmt::format_to(std::back_inserter(out), "{:02}:{:02}:{:02}.{:03}", h, m, s,
                   std::clamp(t.Nsec, 0, 999'999'999) / 1'000'000);
}

std::string fieldsText(const Packet& p) {
    std::string out;
    if (!p.Def) return out;
    std::string value;
    // Fields are joined as name=value with two spaces between them.
    for (const codec::FieldDef* f : topFields(p, 3)) {
        if (!out.empty()) out += "  ";
        out += f->name;
        out += '=';
        value.clear();
        appendValueText(value, FieldValue(*f, p.Payload.data()));
        // Text from the wire must not drive the terminal.
        if (f->isText) out += sanitizeForTerminal(value);
        else out += value;
    }
    return out;
}

}  // namespace

std::string formatStreamRow(const Packet& p, int width) {
    std::string row = "  ";
    const std::size_t timeStart = row.size();
    appendClock(row, p.Timestamp);
    // hh:mm:ss.mmm takes 12 bytes, so 11 spaces fill out the 23-column Time column.
    row.append(kTimeWidth - (row.size() - timeStart), ' ');
    row += "  ";

    const std::string src = fmt::format("{}:{:<3}", p.SysID, p.CompID);
    // The width is passed as src.size() because paint's escapes take no columns.
    appendPadded(row, paint(sourceStyle, src), kSrcWidth, src.size());
    row += "  ";

    std::string_view name = p.MsgName();
    std::string shown;
    // A name longer than 26 bytes keeps its first 25 and gets "…". A 30-byte ASCII name becomes 28
    // bytes, which are counted below as 26 columns.
    if (name.size() > static_cast<std::size_t>(kMessageWidth)) {
        shown = std::string(utf8Prefix(name, kMessageWidth - 1));
        shown += kEllipsis;
    } else {
        shown = std::string(name);
    }
    const std::size_t nameColumns = std::min<std::size_t>(shown.size(), kMessageWidth);
    appendPadded(row, paint(messageStyle, shown), kMessageWidth, nameColumns);
    row += "  ";

    std::string fields = fieldsText(p);
    // The limit counts bytes. At width 80 it is 12, so longer fields become 11 bytes plus "…". Any
    // width of 69 or less gives a limit of 1, and then the ellipsis alone.
    const std::size_t limit = static_cast<std::size_t>(std::max(width - kFixedColumns, 1));
    if (fields.size() > limit) {
        if (limit == 1) {
            fields = kEllipsis;
        } else {
            fields = std::string(utf8Prefix(fields, limit - 1));
            fields += kEllipsis;
        }
    }
    row += fields;
    return row;
}

std::string tuiModel::renderStream(int h) {
    const std::string box = renderFilterBox();
    const int boxLines = static_cast<int>(std::count(box.begin(), box.end(), '\n')) + 1;
    const std::string header =
        headerStyle.render(fmt::format("  {:<23}  {:<9}  {:<26}  {}", "Time", "Src", "Message",
                                       "Fields"));
    const std::string rule = ruleLine(width_);

    // The 3 covers the header, the rule and the error line. At least one row is always asked for.
    const int n = std::max(h - boxLines - 3, 1);
    std::string list;
    for (const std::string& r : streamRows(n)) {
        if (!list.empty()) list += '\n';
        list += r;
    }
    std::string errLine;
    if (!streamErr_.empty()) errLine = paint(errorStyle, "  filter error: " + streamErr_);
    return term::joinVertical({box, header, rule, list, errLine});
}

std::string tuiModel::renderFilterBox() {
    std::string content = paint(mutedStyle, "filter  ");
    if (filterFocus_) {
        content += filterInput_.view();
        return filterBoxFocusedStyle.render(content);
    }
    const std::string text = filterInput_.value();
    if (text.empty()) content += paint(mutedStyle, "(all packets) — press f to filter");
    else content += text;
    return filterBoxStyle.render(content);
}

std::vector<std::string> tuiModel::streamRows(int n) {
    std::vector<std::string> rows;
    // Stops after n matching rows or at the end of the ring. Empty slots are skipped.
    for (int j = 0; j < pkts_.count() && static_cast<int>(rows.size()) < n; ++j) {
        const PacketPtr& p = pkts_.newest(j);
        if (p && Match(&streamFilt_, *p)) rows.push_back(formatStreamRow(*p, width_));
    }
    std::reverse(rows.begin(), rows.end());
    return rows;
}

}  // namespace kelvo
