// Small text helpers shared by the plain-text printers: quoting for error
// messages, their escapes and rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvo {

// The text in double quotes with backslash escapes for quotes, backslashes
// and non-printable characters (\n, \t, \x1b, \u0085, \u202e; \xff for a
// byte of invalid UTF-8). Printable non-ASCII characters stay as they are.
std::string quoteText(std::string_view text);

// 'x' for the first character of text, escaped like quoteText.
std::string quoteChar(std::string_view text);

// Escapes the plain-text printers (docs, hex dump) write as they stand.
inline constexpr std::string_view ansiReset = "\033[0m";
inline constexpr std::string_view ansiBold = "\033[1m";
inline constexpr std::string_view ansiBrightYellow = "\033[93m";

// chars copies of the rule character "─".
void appendRule(std::string& out, int chars);

}  // namespace kelvo
