#include "packet/text_format.hpp"

#include <fmt/format.h>

#include "base/sanitize.hpp"
#include "base/utf8.hpp"

namespace kelvo {

namespace {

// One set with the terminal sanitizer: what error messages quote and what
// wire text shows must hide the same characters.
bool isNonPrintable(char32_t c) { return isHiddenOrControl(c); }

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

}  // namespace kelvo
