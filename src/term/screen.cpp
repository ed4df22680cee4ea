/*
 * Builds screen frames from view text. fitLine keeps escape sequences, drops other control bytes,
 * cuts the line to the column count and closes any open style. FrameRenderer::render fits each
 * line of the view, compares the result with the lines it last drew, and writes cursor placement,
 * the line and a clear to the end of the row only where a line changed. A change of size or a call
 * to invalidate makes the next frame clear the screen and draw every line.
 */
#include "term/screen.hpp"

#include <fmt/format.h>

#include "term/style.hpp"
#include "term/width.hpp"

namespace kelvo::term {

std::string fitLine(std::string_view line, int columns) {
    std::string clean;
    clean.reserve(line.size());
    bool styled = false;
    for (std::size_t i = 0; i < line.size();) {
        const auto b = static_cast<unsigned char>(line[i]);
        // An escape sequence is copied whole, with its length taken from escapeLength, so its
        // bytes are not dropped as control characters.
        if (b == 0x1B) {
            const std::size_t len = escapeLength(line, i);
            clean.append(line.substr(i, len));
            styled = true;
            i += len;
        } else {
            // Other bytes below 0x20 and DEL are dropped; for example, "ab\rc\td\x07" becomes
            // "abcd".
            if (b >= 0x20 && b != 0x7F) clean += line[i];
            ++i;
        }
    }
    std::string out = cutToWidth(clean, columns);
    // A reset is added after styled text unless the cut text already ends with one.
    if (styled && !out.ends_with(kResetSequence)) out.append(kResetSequence);
    return out;
}

void FrameRenderer::invalidate() { repaint_ = true; }

std::string FrameRenderer::render(std::string_view view, int columns, int rows) {
    if (columns != columns_ || rows != rows_) {
        columns_ = columns;
        rows_ = rows;
        repaint_ = true;
    }
    std::vector<std::string> lines;
    if (rows > 0 && columns > 0) {
        for (std::string_view line : splitLines(view)) {
            if (static_cast<int>(lines.size()) == rows) break;
            lines.push_back(fitLine(line, columns));
        }
    }

    std::string out;
    if (repaint_) {
        out = "\x1b[H\x1b[2J";
        lines_.clear();
        repaint_ = false;
    }
    // Walking to the longer of the two lists clears rows that the new view no longer has, by
    // comparing an empty line with the old one.
    const std::size_t count = std::max(lines.size(), lines_.size());
    static const std::string empty;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& now = i < lines.size() ? lines[i] : empty;
        const std::string& before = i < lines_.size() ? lines_[i] : empty;
        if (now == before) continue;
        // Screen rows are numbered from 1, so line index i goes to row i + 1.
        fmt::format_to(std::back_inserter(out), "\x1b[{};1H", i + 1);
        out += now;
        // A line that fills the row leaves the cursor on its last cell, which
        // a clear would erase.
        if (displayWidth(now) < columns) out += "\x1b[K";
    }
    lines_ = std::move(lines);
    return out;
}

}  // namespace kelvo::term
