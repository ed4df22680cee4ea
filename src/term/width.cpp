/*
 * Measures, cuts and wraps terminal text by screen columns. Each function walks the bytes the same
 * way: an ESC byte starts a sequence whose length escapeLength gives, and the sequence is copied
 * or skipped without taking a column. Any other byte starts a UTF-8 character that is measured by
 * charWidth, with an undecodable byte counted as one column. cutToWidth and wrapToWidth keep the
 * escapes they pass, and wrapToWidth also remembers the SGR sequences in force so it can reopen
 * them after each break.
 */
#include "term/width.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/utf8.hpp"

namespace kelvo::term {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Combining marks and invisible format characters: they take no column.
constexpr std::array kZeroWidth = std::to_array<Range>({
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF},
    {0x05C1, 0x05C2}, {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A},
    {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4},
    {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711}, {0x0730, 0x074A},
    {0x0900, 0x0902}, {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948},
    {0x094D, 0x094D}, {0x0951, 0x0957}, {0x0962, 0x0963}, {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1160, 0x11FF}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
    {0xE0000, 0xE0FFF},
});

// East Asian wide and fullwidth characters and emoji shown two columns wide.
constexpr std::array kWide = std::to_array<Range>({
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18AFF}, {0x1B000, 0x1B16F}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
});

// Both tables must be sorted by first and must not overlap. upper_bound finds the first range
// starting after c, and only the range just before it can contain c. For example, 0x05C0 lands
// after {0x05BF, 0x05BF}, and since it is above that range's last it is not in the table.
template <std::size_t N>
bool inRanges(const std::array<Range, N>& ranges, char32_t c) {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                               [](char32_t v, const Range& r) { return v < r.first; });
    return it != ranges.begin() && c <= std::prev(it)->last;
}

// Only sequences of the form ESC [ … m count. OSC and other escapes are copied but not carried
// over a wrap.
bool isSgr(std::string_view seq) {
    return seq.size() >= 3 && seq[1] == '[' && seq.back() == 'm';
}

bool isReset(std::string_view seq) { return seq == "\x1b[0m" || seq == "\x1b[m"; }

constexpr std::string_view kReset = "\x1b[0m";

}  // namespace

// C0 controls, DEL and C1 controls, including '\n', take no column. Code points below 0x300 return
// before either table is searched, because no range in them starts that low.
int charWidth(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
    if (c < 0x300) return 1;
    if (inRanges(kZeroWidth, c)) return 0;
    if (inRanges(kWide, c)) return 2;
    return 1;
}

std::size_t escapeLength(std::string_view text, std::size_t pos) {
    const std::size_t n = text.size();
    // An ESC that is the last byte gives 1, and a position past the end gives 0, so callers always
    // advance to the end.
    if (pos + 1 >= n) return n - pos;
    const char kind = text[pos + 1];
    std::size_t i = pos + 2;
    // CSI: parameter and intermediate bytes 0x20–0x3F, then at most one final byte 0x40–0x7E. For
    // "\x1b[0m" at 0, i goes from 2 to 3 and the final byte 'm' gives 4. A missing final byte ends
    // the sequence where the parameters stop. Because char may be signed, bytes of 0x80 and up
    // compare below 0x20 and also stop it.
    if (kind == '[') {
        while (i < n && text[i] >= 0x20 && text[i] <= 0x3F) ++i;
        if (i < n && text[i] >= 0x40 && text[i] <= 0x7E) ++i;
        return i - pos;
    }
    if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
        // String sequences end with BEL (OSC only) or ST (ESC \).
        for (; i < n; ++i) {
            if (text[i] == '\a' && kind == ']') return i + 1 - pos;
            // An ESC without a following backslash ends the string sequence just before itself, so
            // the next loop step reads it as a new sequence.
            if (text[i] == '\x1b') {
                return (i + 1 < n && text[i + 1] == '\\' ? i + 2 : i) - pos;
            }
        }
        return n - pos;
    }
    if (kind == '(' || kind == ')' || kind == '#' || kind == '%') {
        // A charset or similar designator takes one byte after the kind byte; it is clipped when
        // the text ends early.
        return std::min<std::size_t>(3, n - pos);
    }
    return 2;
}

int displayWidth(std::string_view text) {
    int width = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\x1b') {
            i += escapeLength(text, i);
            continue;
        }
        const Utf8Char ch = decodeUtf8(text, i);
        // A stray byte shows as one replacement character.
        width += ch.valid ? charWidth(ch.codePoint) : 1;
        i += ch.length;
    }
    return width;
}

std::string cutToWidth(std::string_view text, int width, bool ellipsis) {
    if (width <= 0) return {};
    // Text that fits returns unchanged, with no ellipsis and no added reset.
    if (displayWidth(text) <= width) return std::string(text);
    // The ellipsis is counted as one column, so "日本" at width 3 leaves room 2: "日" fits, "本" would
    // need 4, and the result is "日…".
    const int room = ellipsis ? width - 1 : width;
    std::string out;
    int used = 0;
    bool keptEscape = false;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\x1b') {
            const std::size_t len = escapeLength(text, i);
            out.append(text.substr(i, len));
            keptEscape = true;
            i += len;
            continue;
        }
        const Utf8Char ch = decodeUtf8(text, i);
        const int w = ch.valid ? charWidth(ch.codePoint) : 1;
        // Stops at the first character that does not fit, even if narrower ones follow. Escapes
        // after that point are dropped, while those met before it are kept, even when they follow
        // the last kept character.
        if (used + w > room) break;
        out.append(text.substr(i, ch.length));
        used += w;
        i += ch.length;
    }
    if (ellipsis) out += "…";
    // A reset is added whenever any escape was copied, even when that escape was itself a reset.
    if (keptEscape) out += kReset;
    return out;
}

std::vector<std::string> wrapToWidth(std::string_view text, int width) {
    // Starts with one empty piece, so empty text gives {""} and escapes always have a piece to
    // join.
    std::vector<std::string> pieces(1);
    if (width < 1) width = 1;
    std::string active;  // SGR sequences in force since the last reset
    int used = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\x1b') {
            const std::size_t len = escapeLength(text, i);
            const std::string_view seq = text.substr(i, len);
            // An escape joins the current piece even when that piece is already full. A style
            // opened just before a break therefore sits at the end of the old piece and is
            // repeated at the start of the new one.
            pieces.back().append(seq);
            if (isReset(seq)) {
                active.clear();
            } else if (isSgr(seq)) {
                active.append(seq);
            }
            i += len;
            continue;
        }
        const Utf8Char ch = decodeUtf8(text, i);
        const int w = ch.valid ? charWidth(ch.codePoint) : 1;
        // The used > 0 test puts a character wider than the whole width on a piece of its own
        // instead of making empty pieces. For "a日本" at width 2: "a" uses 1, "日" needs 3 so it
        // breaks, and "本" breaks again.
        if (used + w > width && used > 0) {
            if (!active.empty()) pieces.back() += kReset;
            pieces.emplace_back(active);
            used = 0;
        }
        pieces.back().append(text.substr(i, ch.length));
        used += w;
        i += ch.length;
    }
    return pieces;
}

// The views point into text, which must outlive them. A trailing '\n' gives a final empty line.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
}

}  // namespace kelvo::term
