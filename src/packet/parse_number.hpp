// Number and boolean parsing for command-line and filter values. Failures read
// like `strconv.ParseUint: parsing "256": value out of range`, the wording
// users of such tools know from their other command-line programs.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.hpp"

namespace kelvo {

// Digits only (no sign, no base prefix, no separators); `bits` from 1 to 64.
Result<std::uint64_t> parseUnsigned(std::string_view text, int bits);

// Optional "+" or "-" followed by decimal digits; fits a signed 64-bit integer.
Result<std::int64_t> parseSigned(std::string_view text);

// 1, t, T, TRUE, true, True, 0, f, F, FALSE, false, False.
Result<bool> parseBool(std::string_view text);

}  // namespace kelvo
