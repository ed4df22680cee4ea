/*
 * Decodes, encodes, counts and pads UTF-8 text. decodeUtf8 checks one sequence strictly and
 * reports any bad start as a single invalid byte, so callers always move forward by at least one.
 * appendUtf8 writes the one- to four-byte form of a code point. charCount counts bytes that are
 * not continuation bytes, and appendPadded uses that count as the shown width.
 */
#include "base/utf8.hpp"

namespace kelvo {

Utf8Char decodeUtf8(std::string_view text, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t len;
    char32_t cp;
    char32_t min;
    // Lead bytes 0xC0 and 0xC1 fall to the invalid branch because they could only start overlong
    // two-byte forms; 0xF5 and above would start code points past U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {b0, 1, false};
    }
    // A sequence cut off by the end of the text is one invalid byte, and each continuation byte
    // after it is then read as an invalid start of its own.
    if (pos + len > text.size()) return {b0, 1, false};
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) return {b0, 1, false};
        // Each continuation byte adds six payload bits: E6 97 A5 gives 6, then 6<<6|0x17, then
        // that <<6|0x25.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {b0, 1, false};
    return {cp, len, true};
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::size_t charCount(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

void appendPadded(std::string& out, std::string_view text, std::size_t width) {
    appendPadded(out, text, width, charCount(text));
}

void appendPadded(std::string& out, std::string_view text, std::size_t width, std::size_t shown) {
    out += text;
    if (shown < width) out.append(width - shown, ' ');
}

}  // namespace kelvo
