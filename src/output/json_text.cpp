#include "output/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/utf8.hpp"
#include "packet/text_format.hpp"

namespace kelvo {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// From here on a float's neighbours lie two or more apart, so its exact
// integer digits are more than the shortest text that reads back.
template <typename F>
constexpr F exactIntegerLimit = F(1) / std::numeric_limits<F>::epsilon() * 2;  // 2^24, 2^53

template <typename F>
char* writePlain(char* p, F v) {
    if (std::fabs(v) < exactIntegerLimit<F>) {
        return std::to_chars(p, p + 48, v, std::chars_format::fixed).ptr;
    }
    // Shortest digits in exponent form ("8.213047e+07"), then moved into
    // place: the value is at least 2^24, so the exponent is positive and at
    // least as large as the number of fraction digits.
    char sci[48];
    char* end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
    const char* s = sci;
    if (*s == '-') *p++ = *s++;
    const char* e = s;
    while (*e != 'e') ++e;
    int exp = 0;
    std::from_chars(e + 2, end, exp);  // after 'e' and '+'
    *p++ = *s;  // leading digit
    int written = 0;
    for (const char* d = s + 2; d < e; ++d, ++written) *p++ = *d;  // digits after '.'
    for (; written < exp; ++written) *p++ = '0';
    return p;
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
    if (!exponent) {
        out.append(buf, writePlain(buf, v));
        return;
    }
    char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
    {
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
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            Utf8Char ch = decodeUtf8(s, i);
            std::size_t n = ch.valid ? ch.length : 0;
            if (n == 0) {
                flush(i);
                out += "\\ufffd";
                plain = ++i;
                continue;
            }
            // C1 controls (C2 80 to C2 9F), which some terminals act on, as
            // \u0080 to \u009f: the parsed string is the same.
            if (ch.codePoint <= 0x9F) {
                flush(i);
                out += "\\u00";
                out += kHex[ch.codePoint >> 4];
                out += kHex[ch.codePoint & 0xF];
                i += 2;
                plain = i;
                continue;
            }
            // U+2028 and U+2029 (E2 80 A8/A9) break JavaScript string literals.
            if (ch.codePoint == 0x2028 || ch.codePoint == 0x2029) {
                flush(i);
                out += ch.codePoint == 0x2028 ? "\\u2028" : "\\u2029";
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

char* writePlainNumber(char* p, float v) { return writePlain(p, v); }
char* writePlainNumber(char* p, double v) { return writePlain(p, v); }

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
