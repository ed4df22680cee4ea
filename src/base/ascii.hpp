// ASCII-only text rules: case mapping, comparison ignoring case and trimming
// white space. Names, keys and system messages are ASCII; other bytes pass
// through unchanged, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace kelvo {

constexpr char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char upperASCII(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string lowerASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerASCII(c);
    return out;
}

inline std::string upperASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upperASCII(c);
    return out;
}

// Whether text starts with prefix, ASCII letters compared ignoring case.
// Equality ignoring case is the special case of equal lengths.
constexpr bool startsWithFoldASCII(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (upperASCII(text[i]) != upperASCII(prefix[i])) return false;
    return true;
}

constexpr bool isSpaceASCII(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// text without the ASCII white space at either end.
constexpr std::string_view trimSpace(std::string_view text) {
    while (!text.empty() && isSpaceASCII(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpaceASCII(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace kelvo
