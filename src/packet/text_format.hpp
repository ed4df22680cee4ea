// Small text helpers shared by the plain-text printers: quoting for error
// messages, escaping untrusted text for a terminal, and padding that counts
// characters rather than bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "term/width.hpp"

namespace kelvo {

// UTF-8 decoding is the terminal layer's (it has no knowledge of MAVLink).
using term::Utf8Char;
using term::decodeUtf8;
using term::appendUtf8;

// Characters in a UTF-8 text: every byte that is not a continuation byte.
std::size_t charCount(std::string_view text);

// Append text, then blanks up to width characters (like "%-*s" counting
// characters); a longer text is appended whole.
void appendPadded(std::string& out, std::string_view text, std::size_t width);

// The text in double quotes with backslash escapes for quotes, backslashes
// and non-printable characters (\n, \t, \x1b, \u0085, \u202e; \xff for a
// byte of invalid UTF-8). Printable non-ASCII characters stay as they are.
std::string quoteText(std::string_view text);

// 'x' for the first character of text, escaped like quoteText.
std::string quoteChar(std::string_view text);

// Text from the wire made safe to print on a terminal: control characters
// (C0, DEL, C1) become escapes such as \x1b or \u009b, invisible format
// characters such as \u202e, the backslash \\, and invalid UTF-8 becomes
// U+FFFD (term::sanitizeForTerminal). Everything else passes unchanged.
void appendTerminalSafe(std::string& out, std::string_view text);

// Escapes the plain-text printers (docs, hex dump) write as they stand.
inline constexpr std::string_view ansiReset = "\033[0m";
inline constexpr std::string_view ansiBold = "\033[1m";
inline constexpr std::string_view ansiBrightYellow = "\033[93m";

// chars copies of the rule character "─".
void appendRule(std::string& out, int chars);

}  // namespace kelvo
