// Number and boolean parsing for command-line and filter values. A failure
// says only what is wrong with the value ("not a number", "out of range (0 to
// 255)"); the caller names the value and where it came from.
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
