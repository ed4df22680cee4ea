// Invariants of the text the printers write, checked by the fuzz targets:
// whatever arrives on the wire, the output can neither drive nor garble the
// terminal it is read on. A violation aborts, which libFuzzer reports.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/sanitize.hpp"
#include "base/utf8.hpp"

namespace kelvo::fuzzing {

// The text without kelvo's own colour switches: ESC '[' digits and ';' 'm'.
// Any other escape in the text aborts: the program writes no other kind.
inline void stripColour(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\x1b') {
            out += text[i];
            continue;
        }
        std::size_t j = i + 1;
        if (j >= text.size() || text[j] != '[') std::abort();
        for (++j; j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';'); ++j) {
        }
        if (j >= text.size() || text[j] != 'm') std::abort();
        i = j;
    }
}

// Valid UTF-8 without a character a terminal acts on or hides (controls,
// DEL, C1, direction overrides, zero-width characters), except the layout
// controls in `allowed` ("\n" between lines; help text also indents by tabs).
inline void checkTerminalText(std::string_view text, std::string_view allowed) {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char ch = decodeUtf8(text, i);
        if (!ch.valid) std::abort();
        if (isHiddenOrControl(ch.codePoint) &&
            !(ch.codePoint < 0x80 && allowed.find(static_cast<char>(ch.codePoint)) != allowed.npos))
            std::abort();
        i += ch.length;
    }
}

// Printer output as a terminal receives it: colour switches allowed, then
// the rest as checkTerminalText says.
inline void checkColouredText(std::string_view text, std::string_view allowed) {
    static std::string plain;
    stripColour(text, plain);
    checkTerminalText(plain, allowed);
}

// An NDJSON line: valid UTF-8, no C0 or C1 control and no DEL written raw
// (JSON escapes them).
inline void checkJSONLine(std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        const Utf8Char ch = decodeUtf8(line, i);
        if (!ch.valid) std::abort();
        const char32_t c = ch.codePoint;
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) std::abort();
        i += ch.length;
    }
}

}  // namespace kelvo::fuzzing
