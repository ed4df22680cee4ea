// Where each payload field of a message lies on the wire: MAVLink field
// order (largest element first, extensions last) with byte offsets and sizes.
// The catalogue already places every field (FieldDef::wireOffset); the layout
// lists the fields in that order.
#pragma once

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
    const codec::FieldDef* Def = nullptr;  // the field's definition
};

// The layout of a message in wire order, computed afresh on every call;
// empty for no message. Offsets run from 0 without gaps.
std::vector<FieldInfo> MessageFields(const codec::MessageDef* msg);

// The type in which the definition holds a field's value: its element type,
// except that an enum value is held as uint64 whatever its wire type.
constexpr codec::BaseType heldType(const codec::FieldDef& field) {
    return field.enumDef != nullptr ? codec::BaseType::UInt64 : field.type;
}

// Name of the type in which the definition holds the field's value:
// "[N]T" for a fixed array, "string" for text, "uint64" for an enum value.
std::string fieldTypeName(const codec::FieldDef& field);

// The full payload length of a layout: largest Offset + Size, 0 when empty.
std::int64_t payloadLength(const std::vector<FieldInfo>& layout);

}  // namespace kelvo
