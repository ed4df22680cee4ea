// Invariants of the text the printers write, checked by the fuzz targets:
// whatever arrives on the wire, the output can neither drive nor garble the
// terminal it is read on. A violation aborts, which libFuzzer reports.
#pragma once

#include <bitset>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/sanitize.hpp"

namespace kelvo::fuzzing {

// The checks are not part of what is fuzzed: no coverage instrumentation,
// so that they neither steer the fuzzer nor cost more than the printers.
#if defined(__clang__)
#define KELVO_FUZZ_CHECK __attribute__((no_sanitize("coverage")))
#else
#define KELVO_FUZZ_CHECK
#endif

// A character a terminal acts on or hides, as the sanitizer defines them,
// unless it is one of the layout controls in `allowed`. The sanitizer's
// answer is kept per character of the basic plane: printers repeat few.
KELVO_FUZZ_CHECK inline bool forbidden(char32_t c, std::string_view allowed) {
    if (c < 0x80) {
        return isHiddenOrControl(c) && allowed.find(static_cast<char>(c)) == std::string_view::npos;
    }
    if (c > 0xFFFF) return isHiddenOrControl(c);
    static std::bitset<0x10000> known, hidden;
    if (!known[c]) {
        known[c] = true;
        hidden[c] = isHiddenOrControl(c);
    }
    return hidden[c];
}

// One UTF-8 sequence at text[i] (a lead byte of 0x80 or above): its code
// point and length, or length 0 when it is not valid UTF-8 (a stray or
// missing continuation byte, an overlong form, a surrogate, beyond U+10FFFF).
KELVO_FUZZ_CHECK inline std::size_t decodeStrict(std::string_view text, std::size_t i,
                                                 char32_t& c) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n;
    if (b >= 0xC2 && b <= 0xDF) n = 2, c = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, c = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) n = 4, c = b & 0x07;
    else return 0;
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto cb = static_cast<unsigned char>(text[i + k]);
        if ((cb & 0xC0) != 0x80) return 0;
        c = (c << 6) | (cb & 0x3F);
    }
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return n;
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
        char32_t c = b;
        const std::size_t n = b < 0x80 ? 1 : decodeStrict(text, i, c);
        if (n == 0 || forbidden(c, allowed)) std::abort();
        i += n;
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
        char32_t c = b;
        const std::size_t n = b < 0x80 ? 1 : decodeStrict(line, i, c);
        if (n == 0 || c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) std::abort();
        i += n;
    }
}

}  // namespace kelvo::fuzzing
