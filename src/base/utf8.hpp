// UTF-8 text: decoding one character at a time, encoding, and widths that
// count characters rather than bytes. Shared by the JSON writer, the filter,
// the plain-text printers and the terminal layer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvo {

// One UTF-8 sequence read at a position. An invalid or truncated sequence
// reads as one invalid byte (length 1, valid false).
struct Utf8Char {
    char32_t codePoint = 0;
    std::size_t length = 1;
    bool valid = false;
};
Utf8Char decodeUtf8(std::string_view text, std::size_t pos);
void appendUtf8(std::string& out, char32_t codePoint);

// Characters in a UTF-8 text: every byte that is not a continuation byte.
std::size_t charCount(std::string_view text);

// Appends text, then blanks up to `width` characters (like "%-*s" counting
// characters); a longer text is appended whole.
void appendPadded(std::string& out, std::string_view text, std::size_t width);
// The same for a text whose shown width is known to the caller (styled text,
// whose escape sequences take no room): `shown` stands for its length.
void appendPadded(std::string& out, std::string_view text, std::size_t width, std::size_t shown);

}  // namespace kelvo
