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

// The checks are not part of what is fuzzed: no coverage instrumentation,
// so that they neither steer the fuzzer nor cost more than the printers.
#if defined(__clang__)
#define KELVO_FUZZ_CHECK __attribute__((no_sanitize("coverage")))
#else
#define KELVO_FUZZ_CHECK
#endif

// A character a terminal acts on or hides, as the sanitizer defines them,
// unless it is one of the layout controls in `allowed`.
KELVO_FUZZ_CHECK inline bool forbidden(char32_t c, std::string_view allowed) {
    return isHiddenOrControl(c) &&
           !(c < 0x80 && allowed.find(static_cast<char>(c)) != std::string_view::npos);
}

// Valid UTF-8 without a character a terminal acts on or hides (controls,
// DEL, C1, direction overrides, zero-width characters), except the layout
// controls in `allowed` ("\n" between lines; help text also indents by
// tabs). With `colour`, kelvo's own colour switches (ESC '[' digits and ';'
// 'm') may stand anywhere; any other escape aborts, as the program writes
// no other kind.
KELVO_FUZZ_CHECK inline void checkText(std::string_view text, std::string_view allowed,
                                       bool colour) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x7F) {  // printable ASCII, most of any output
            ++i;
            continue;
        }
        if (b == 0x1B && colour) {
            std::size_t j = i + 1;
            if (j >= text.size() || text[j] != '[') std::abort();
            for (++j; j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';');
                 ++j) {
            }
            if (j >= text.size() || text[j] != 'm') std::abort();
            i = j + 1;
            continue;
        }
        const Utf8Char ch = decodeUtf8(text, i);
        if (!ch.valid || forbidden(ch.codePoint, allowed)) std::abort();
        i += ch.length;
    }
}

inline void checkTerminalText(std::string_view text, std::string_view allowed) {
    checkText(text, allowed, false);
}
inline void checkColouredText(std::string_view text, std::string_view allowed) {
    checkText(text, allowed, true);
}

// An NDJSON line: valid UTF-8, no C0 or C1 control and no DEL written raw
// (JSON escapes them).
KELVO_FUZZ_CHECK inline void checkJSONLine(std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        const auto b = static_cast<unsigned char>(line[i]);
        if (b >= 0x20 && b < 0x7F) {
            ++i;
            continue;
        }
        const Utf8Char ch = decodeUtf8(line, i);
        if (!ch.valid) std::abort();
        const char32_t c = ch.codePoint;
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) std::abort();
        i += ch.length;
    }
}

}  // namespace kelvo::fuzzing
