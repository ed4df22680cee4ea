// Short type texts for display: u8, f32, [4]f32, str, or an enum's name with
// its wire type, MAV_TYPE (u8). Shown by the docs command and the field tree.
#pragma once

#include <string>

#include "codec/catalogue.hpp"

namespace kelvo {

// Display text of a field's value type: "[N]T" with T's short name for a
// fixed array, "str" for text, the short name otherwise. An enum value is
// held as uint64 (heldType), so an enum field gives "u64" here;
// fieldDisplayType shows enums by name instead.
std::string shortTypeName(const codec::FieldDef& field);

// Display text of one field: for an enum field its enum's name (with the
// element count for an array of enum values) and the short wire type in
// parentheses; shortTypeName otherwise.
std::string fieldDisplayType(const codec::FieldDef& field);

}  // namespace kelvo
