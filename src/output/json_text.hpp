// JSON text pieces: strings with the escaping jq users expect, numbers in
// their shortest exact form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo {

// A quoted JSON string. Invalid UTF-8 becomes \ufffd; U+2028/U+2029 are
// escaped, and so are DEL and the C1 controls (\u007f, \u0080 to \u009f)
// since the output is often read on a terminal; <, > and & stay as they are.
void appendJSONString(std::string& out, std::string_view s);

// The shortest text that reads back to the same value at the value's own
// width; exponent form below 1e-6 and from 1e21 on ("1.5e-7", "3e+21").
// NaN and the infinities have no JSON form and are written as null.
void appendJSONNumber(std::string& out, float v);
void appendJSONNumber(std::string& out, double v);
void appendJSONNumber(std::string& out, std::int64_t v);
void appendJSONNumber(std::string& out, std::uint64_t v);

// Plain (no exponent) text of a finite value from 1e-6 up to 1e21: the
// shortest digits that read back at the value's width, padded with zeros
// where the value is too large to carry them all ("82130470" for the float
// 82130472). Writes at most 48 bytes at `p` and returns the end.
char* writePlainNumber(char* p, float v);
char* writePlainNumber(char* p, double v);

}  // namespace kelvo
