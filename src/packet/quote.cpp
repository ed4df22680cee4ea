#include "packet/quote.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace kelvo {
namespace {

// Decodes one UTF-8 sequence; returns false for an invalid or overlong one.
bool decodeUTF8(std::string_view s, char32_t& cp, std::size_t& len) {
    // s must not be empty; quoteText's loop and quoteChar's check both ensure that.
    auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) {
        cp = b0;
        len = 1;
        return true;
    }
    std::size_t n;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        // Worked example for é: for "\xc3\xa9", b0 = 0xC3 gives n = 2 and cp = 0x03, then (0x03 <<
        // 6) | 0x29 = 0xE9.
        n = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // A sequence cut short by the end of the text is invalid, so only its lead byte gets escaped.
    if (s.size() < n) return false;
    for (std::size_t i = 1; i < n; ++i) {
        auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms are rejected, for example "\xc0\xaf" decodes to 0x2F, which is below the
    // minimum of 0x80 for two bytes. Surrogates and values above U+10FFFF are rejected too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    len = n;
    return true;
}

// Control characters, C1 controls and the Unicode line/paragraph separators
// are escaped; everything else valid is shown as it is.
bool isPrintable(char32_t cp) {
    if (cp < 0x20 || cp == 0x7F) return false;
    if (cp >= 0x80 && cp < 0xA0) return false;
    if (cp == 0xAD || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) return false;
    return true;
}

void appendQuoted(std::string& out, std::string_view s, char quote) {
    std::size_t len = 1;
    char32_t cp = 0;
    if (!decodeUTF8(s, cp, len)) {
        // An invalid sequence escapes only its first byte, and the caller then advances by one
        // byte, so each remaining byte is judged afresh.
        out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[0]));
        return;
    }
    if (cp == static_cast<char32_t>(quote) || cp == '\\') {
        out += '\\';
        out += static_cast<char>(cp);
        return;
    }
    if (isPrintable(cp)) {
        out.append(s.substr(0, len));
        return;
    }
    switch (cp) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
    }
    if (cp < 0x80) {
        out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
    } else if (cp < 0x10000) {
        out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
    } else {
        out += fmt::format("\\U{:08x}", static_cast<unsigned>(cp));
    }
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    char32_t cp;
    std::size_t len = 1;
    // It returns 1 for an invalid byte so that quoteText steps past exactly the byte appendQuoted
    // escaped.
    return decodeUTF8(text, cp, len) ? len : 1;
}

std::string quoteText(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        std::size_t len = utf8SequenceLength(text);
        appendQuoted(out, text, '"');
        text.remove_prefix(len);
    }
    out += '"';
    return out;
}

std::string quoteChar(std::string_view text) {
    std::string out = "'";
    if (!text.empty()) appendQuoted(out, text, '\'');
    out += '\'';
    return out;
}

}  // namespace kelvo
