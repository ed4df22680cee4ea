/*
 * Style and layout helpers for views. A process-wide color switch starts from the environment and
 * can be changed later; styleOpening turns a Style into SGR escape codes and returns nothing while
 * color is off. Style::render wraps text to a width, pads it, paints each line and can draw a box
 * around it, producing lines of equal display width. joinVertical stacks blocks and pads every
 * line to the widest one, writing into a caller's buffer so the buffer can be reused.
 */
#include "term/style.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fmt/format.h>

#include "term/width.hpp"

namespace kelvo::term {

namespace {

// The static is set from detectColorSupport on first use and is atomic, so setColorEnabled and
// colorEnabled can be called from any thread.
std::atomic<bool>& colorSwitch() {
    static std::atomic<bool> enabled{detectColorSupport()};
    return enabled;
}

std::string repeat(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out.append(piece);
    return out;
}

// When the opening is empty (for example with color off) or there is no text, the text is returned
// with no reset appended.
std::string paint(std::string_view text, const std::string& opening) {
    if (opening.empty() || text.empty()) return std::string(text);
    std::string out = opening;
    out.append(text);
    out.append(kResetSequence);
    return out;
}

struct Glyphs {
    std::string_view horizontal, vertical, topLeft, topRight, bottomLeft, bottomRight;
};

// Any set other than rounded, none included, gets square corners; render draws no sides for none.
Glyphs glyphsOf(BorderSet set) {
    if (set == BorderSet::rounded) return {"─", "│", "╭", "╮", "╰", "╯"};
    return {"─", "│", "┌", "┐", "└", "┘"};
}

}  // namespace

bool detectColorSupport() {
    const char* noColor = std::getenv("NO_COLOR");
    // A non-empty NO_COLOR turns color off; so does a TERM that is unset, empty or "dumb".
    if (noColor != nullptr && noColor[0] != '\0') return false;
    const char* term = std::getenv("TERM");
    return term != nullptr && term[0] != '\0' && std::string_view(term) != "dumb";
}

bool colorEnabled() { return colorSwitch().load(std::memory_order_relaxed); }
void setColorEnabled(bool enabled) { colorSwitch().store(enabled, std::memory_order_relaxed); }

std::string styleOpening(const Style& style) {
    // With color off every opening is empty, so paint leaves text and borders as they are.
    if (!colorEnabled()) return {};
    std::string out;
    if (style.bold) out += "\x1b[1m";
    if (style.underline) out += "\x1b[4m";
    if (style.reverse) out += "\x1b[7m";
    // A foreground outside 0..255, for example -1, adds no color code.
    if (style.foreground >= 0 && style.foreground <= 255) {
        out += fmt::format("\x1b[38;5;{}m", style.foreground);
    }
    return out;
}

std::string Style::render(std::string_view text) const {
    const int padLeft = std::max(paddingLeft, 0);
    const int padRight = std::max(paddingRight, 0);
    std::vector<std::string> lines;
    for (std::string_view line : splitLines(text)) {
        // A trailing carriage return is stripped so that CRLF text measures the same as LF text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (width > 0) {
            // Wrapping uses the width left after padding, at least one column; for example, a
            // width of 10 with padding 2 and 2 wraps at 6.
            for (std::string& piece : wrapToWidth(line, std::max(width - padLeft - padRight, 1))) {
                lines.push_back(std::move(piece));
            }
        } else {
            lines.emplace_back(line);
        }
    }

    int inner = 0;  // columns of text inside the padding
    for (const std::string& line : lines) inner = std::max(inner, displayWidth(line));
    // inner starts as the widest line and, when a width is set, is raised to the width's share
    // after padding.
    if (width > 0) inner = std::max(width - padLeft - padRight, inner);
    const int blockWidth = padLeft + inner + padRight;

    const std::string opening = styleOpening(*this);
    const bool sides = border != BorderSet::none;
    const Glyphs glyphs = glyphsOf(border);
    // Borders take only borderForeground, with no bold, underline or reverse.
    Style borderStyle;
    borderStyle.foreground = borderForeground;
    const std::string borderOpening = styleOpening(borderStyle);

    std::string out;
    // A top or bottom rule spans the padded block, with corners only on the sides that have
    // borders, so the corners line up with the vertical edges.
    auto edge = [&](std::string_view left, std::string_view right) {
        std::string rule;
        if (borderLeft) rule.append(left);
        rule += repeat(glyphs.horizontal, blockWidth);
        if (borderRight) rule.append(right);
        out += paint(rule, borderOpening);
    };
    if (sides && borderTop) {
        edge(glyphs.topLeft, glyphs.topRight);
        out += '\n';
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        if (sides && borderLeft) out += paint(glyphs.vertical, borderOpening);
        out += std::string(padLeft, ' ');
        out += paint(lines[i], opening);
        // Padding every line to inner plus padRight keeps the block rectangular before the right
        // border.
        out += std::string(inner - displayWidth(lines[i]) + padRight, ' ');
        if (sides && borderRight) out += paint(glyphs.vertical, borderOpening);
    }
    if (sides && borderBottom) {
        out += '\n';
        edge(glyphs.bottomLeft, glyphs.bottomRight);
    }
    return out;
}

std::string joinVertical(const std::vector<std::string>& blocks) {
    std::string out;
    joinVertical(out, blocks);
    return out;
}

// The first pass measures every line, so the output can be reserved once and padded to the widest
// line.
void joinVertical(std::string& out, const std::vector<std::string>& blocks) {
    struct Line {
        std::string_view text;
        int width;
    };
    std::vector<Line> lines;
    int widest = 0;
    std::size_t bytes = 0;
    for (const std::string& block : blocks) {
        for (std::string_view line : splitLines(block)) {
            const int width = displayWidth(line);
            lines.push_back({line, width});
            widest = std::max(widest, width);
            bytes += line.size() + 1;
        }
    }
    out.clear();
    // The reservation is enough for every line, its newline and at most `widest` padding spaces.
    out.reserve(bytes + lines.size() * static_cast<std::size_t>(widest));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out.append(lines[i].text);
        out.append(static_cast<std::size_t>(widest - lines[i].width), ' ');
    }
}

}  // namespace kelvo::term
