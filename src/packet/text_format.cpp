#include "packet/text_format.hpp"

#include <fmt/format.h>

#include "term/sanitize.hpp"

namespace kelvo {

namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// One set with the terminal sanitizer: what error messages quote and what
// wire text shows must hide the same characters.
bool isNonPrintable(char32_t c) { return term::isHiddenOrControl(c); }

}  // namespace

std::size_t charCount(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if (!isContinuation(static_cast<unsigned char>(c))) ++n;
    return n;
}

void appendPadded(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    std::size_t chars = charCount(text);
    if (chars < width) out.append(width - chars, ' ');
}

namespace {

// Appends the character at text[pos] as it stands inside quotes of kind
// `quote`; returns its length in bytes.
std::size_t appendQuotedChar(std::string& out, std::string_view text, std::size_t pos,
                             char quote) {
    Utf8Char ch = decodeUtf8(text, pos);
    if (!ch.valid) {
        out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[pos]));
        return 1;
    }
    char32_t c = ch.codePoint;
    switch (c) {
    case '\\': out += "\\\\"; break;
    case '\a': out += "\\a"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\v': out += "\\v"; break;
    default:
        if (c == static_cast<char32_t>(quote)) {
            out += '\\';
            out += quote;
        } else if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
        } else if (isNonPrintable(c)) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
            out.append(text.substr(pos, ch.length));
        }
    }
    return ch.length;
}

}  // namespace

std::string quoteText(std::string_view text) {
    std::string out = "\"";
    for (std::size_t pos = 0; pos < text.size();) pos += appendQuotedChar(out, text, pos, '"');
    out += '"';
    return out;
}

std::string quoteChar(std::string_view text) {
    std::string out = "'";
    if (!text.empty()) appendQuotedChar(out, text, 0, '\'');
    out += '\'';
    return out;
}

void appendRule(std::string& out, int chars) {
    for (int i = 0; i < chars; ++i) out += "\u2500";
}

void appendTerminalSafe(std::string& out, std::string_view text) {
    term::appendSanitized(out, text);
}

}  // namespace kelvo
