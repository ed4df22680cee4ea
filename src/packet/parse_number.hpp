// Number and boolean parsing for command-line and filter values. A failure
// says only what is wrong with the value ("not a number", "out of range (0 to
// 255)"); the caller names the value and where it came from.
#pragma once

#include <cstdint>
#include <string_view>

#include "packet/error.hpp"

namespace kelvo {

// Digits only (no sign, no base prefix, no separators); `bits` from 1 to 64.
Error parseUnsigned(std::string_view text, int bits, std::uint64_t& out);

// Optional "+" or "-" followed by decimal digits; fits a signed 64-bit integer.
Error parseSigned(std::string_view text, std::int64_t& out);

// 1, t, T, TRUE, true, True, 0, f, F, FALSE, false, False.
Error parseBool(std::string_view text, bool& out);

}  // namespace kelvo
