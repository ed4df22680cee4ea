#include "packet/text_format.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace kelvo {

namespace {

// Characters a terminal would act on or hide rather than show: the C1
// controls and the invisible format characters (soft hyphen, zero-width and
// direction marks, line separators, bidirectional overrides, byte-order
// mark, non-characters).
bool isNonPrintable(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0xAD ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           c == 0xFFFE || c == 0xFFFF;
}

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
