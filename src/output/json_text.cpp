#include "output/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace kelvo {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid
// (overlong forms, surrogates and code points above U+10FFFF are invalid).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    std::size_t n = s.size() - i;
    auto cont = [&](std::size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return n >= 2 && cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (n < 3 || !cont(i + 1) || !cont(i + 2)) return 0;
        if (c == 0xE0 && b(i + 1) < 0xA0) return 0;  // overlong
        if (c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (n < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
        if (c == 0xF0 && b(i + 1) < 0x90) return 0;  // overlong
        if (c == 0xF4 && b(i + 1) >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

template <typename F>
void appendFloat(std::string& out, F v) {
    if (std::isnan(v) || std::isinf(v)) {
        out += "null";
        return;
    }
    char buf[64];
    F a = std::fabs(v);
    bool exponent = a != 0 && (a < F(1e-6) || a >= F(1e21));
    auto res = std::to_chars(buf, buf + sizeof buf, v,
                             exponent ? std::chars_format::scientific : std::chars_format::fixed);
    char* end = res.ptr;
    if (exponent) {
        // "1.5e-07" -> "1.5e-7": no leading zero in the exponent.
        char* e = buf;
        while (e < end && *e != 'e') ++e;
        char* digits = e + 2;  // after 'e' and the sign
        char* first = digits;
        while (first + 1 < end && *first == '0') ++first;
        if (first != digits) {
            std::size_t n = static_cast<std::size_t>(end - first);
            std::memmove(digits, first, n);
            end = digits + n;
        }
    }
    out.append(buf, end);
}

}  // namespace

void appendJSONString(std::string& out, std::string_view s) {
    out += '"';
    std::size_t i = 0;
    std::size_t plain = 0;  // start of the run of bytes copied as they are
    auto flush = [&](std::size_t upto) { out.append(s.data() + plain, upto - plain); };
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            std::size_t n = utf8SequenceLength(s, i);
            if (n == 0) {
                flush(i);
                out += "\\ufffd";
                plain = ++i;
                continue;
            }
            // U+2028 and U+2029 (E2 80 A8/A9) break JavaScript string literals.
            if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
                flush(i);
                out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                i += 3;
                plain = i;
                continue;
            }
            i += n;
            continue;
        }
        flush(i);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
        plain = ++i;
    }
    flush(i);
    out += '"';
}

void appendJSONNumber(std::string& out, float v) { appendFloat(out, v); }
void appendJSONNumber(std::string& out, double v) { appendFloat(out, v); }

void appendJSONNumber(std::string& out, std::int64_t v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void appendJSONNumber(std::string& out, std::uint64_t v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

}  // namespace kelvo
