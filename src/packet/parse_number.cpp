#include "packet/parse_number.hpp"

#include <limits>

#include <fmt/format.h>


namespace kelvo {
namespace {

Error outOfRange(auto low, auto high) {
    return Error(fmt::format("out of range ({} to {})", low, high));
}

// Accumulates decimal digits into `out`; false when a byte is not a digit.
// `overflow` is set once the value passes `limit`.
bool readDigits(std::string_view digits, std::uint64_t limit, std::uint64_t& out, bool& overflow) {
    if (digits.empty()) return false;
    out = 0;
    overflow = false;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        auto d = static_cast<std::uint64_t>(c - '0');
        if (overflow) continue;  // keep checking the syntax of the rest
        if (out > (limit - d) / 10) {
            overflow = true;
            continue;
        }
        out = out * 10 + d;
    }
    return true;
}

}  // namespace

Result<std::uint64_t> parseUnsigned(std::string_view text, int bits) {
    std::uint64_t limit = bits >= 64 ? std::numeric_limits<std::uint64_t>::max()
                                     : (std::uint64_t{1} << bits) - 1;
    std::uint64_t value = 0;
    bool overflow = false;
    if (!readDigits(text, limit, value, overflow)) {
        // "-1" is a number, just not one of those allowed.
        std::uint64_t magnitude = 0;
        if (text.starts_with('-') && readDigits(text.substr(1), limit, magnitude, overflow)) {
            return outOfRange(0, limit);
        }
        return Error(fmt::format("not a number (0 to {})", limit));
    }
    if (overflow) return outOfRange(0, limit);
    return value;
}

Result<std::int64_t> parseSigned(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // The magnitude of the most negative value is one more than the largest.
    std::uint64_t limit = std::uint64_t{std::numeric_limits<std::int64_t>::max()} + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    bool overflow = false;
    if (!readDigits(digits, limit, magnitude, overflow)) return Error("not a number");
    if (overflow) {
        return outOfRange(std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::int64_t>::max());
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    return magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                              : -static_cast<std::int64_t>(magnitude);
}

Result<bool> parseBool(std::string_view text) {
    for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"})
        if (text == t) return true;
    for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"})
        if (text == f) return false;
    return Error("not true or false");
}

}  // namespace kelvo
