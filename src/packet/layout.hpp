// Where each payload field of a message lies on the wire: MAVLink field
// order (largest element first, extensions last) with byte offsets and sizes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/catalogue.hpp"

namespace kelvo {

// One payload field's place on the wire.
struct FieldInfo {
    std::string_view Name;   // the field's key; points into the static catalogue
    std::string TypeName;    // fieldTypeName of the field ("uint32", "[4]float32")
    std::int64_t Offset = 0; // bytes from the first payload byte
    std::int64_t Size = 0;   // bytes on the wire, never less than 1
};

struct TypeSize {
    std::string_view typeName;
    int bytes;
};

// Bytes of one element for each type name the layout speaks.
inline constexpr std::array<TypeSize, 11> typeSizes{{
    {"float64", 8},
    {"uint64", 8},
    {"int64", 8},
    {"float32", 4},
    {"uint32", 4},
    {"int32", 4},
    {"uint16", 2},
    {"int16", 2},
    {"uint8", 1},
    {"int8", 1},
    {"string", 1},
}};

// Size of one element of this type name; 1 for a name not in typeSizes.
int typeSize(std::string_view typeName);

// The layout of a message in wire order, computed afresh on every call;
// empty for no message. Offsets run from 0 without gaps.
std::vector<FieldInfo> MessageFields(const codec::MessageDef* msg);

// Name of the type in which the definition holds the field's value:
// "[N]T" for a fixed array, "string" for text, and "uint64" for an enum
// value (whatever its wire type).
std::string fieldTypeName(const codec::FieldDef& field);

// Declared maximum length of a text field, or 1 when none is declared.
std::int64_t stringLen(const codec::FieldDef& field);

// The full payload length of a layout: largest Offset + Size, 0 when empty.
std::int64_t payloadLength(const std::vector<FieldInfo>& layout);

}  // namespace kelvo
