// Screen widths of terminal text: escape sequences take no columns, wide
// (East Asian wide/fullwidth, emoji) characters two, combining marks none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::term {

// Columns one code point takes: 0 for combining marks and control characters,
// 2 for wide characters, else 1.
int charWidth(char32_t codePoint);

// Length in bytes of the escape sequence starting at pos (text[pos] is ESC):
// CSI, OSC (ended by BEL or ESC \) or a two-byte escape. A sequence cut off by
// the end of the text runs to the end.
std::size_t escapeLength(std::string_view text, std::size_t pos);

// Columns the text takes on screen (one line; a line break counts nothing).
int displayWidth(std::string_view text);

// The longest prefix of text that fits in width columns. With ellipsis, a text
// that does not fit ends in "…" within the width. Escape sequences up to the cut
// are kept; when any was kept and the text was cut, a reset closes it.
std::string cutToWidth(std::string_view text, int width, bool ellipsis = false);

// Splits one line into pieces of at most width columns each. Styles open at a
// break are closed with a reset and opened again at the start of the next piece.
std::vector<std::string> wrapToWidth(std::string_view text, int width);

// Splits on '\n'; a text without line breaks gives one line.
std::vector<std::string_view> splitLines(std::string_view text);

}  // namespace kelvo::term
