#include "base/sanitize.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace kelvo {

bool isHiddenOrControl(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0xAD ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           c == 0xFFFE || c == 0xFFFF;
}

std::string sanitizeForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendSanitized(out, text);
    return out;
}

void appendSanitized(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char ch = decodeUtf8(text, i);
        if (!ch.valid) {
            out += "\xEF\xBF\xBD";
        } else if (ch.codePoint < 0x20 || ch.codePoint == 0x7F) {
            // ESC, 0x1b, comes out as the four characters \x1b: two lowercase hex digits, padded
            // with a zero.
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", unsigned{ch.codePoint});
        } else if (ch.codePoint == '\\') {
            out += "\\\\";
        } else if (ch.codePoint >= 0x80 && isHiddenOrControl(ch.codePoint)) {
            fmt::format_to(std::back_inserter(out), "\\u{:04x}", unsigned{ch.codePoint});
        } else {
            // Copies the character's own ch.length bytes rather than encoding it again.
            out.append(text.substr(i, ch.length));
        }
        i += ch.length;
    }
}

}  // namespace kelvo
