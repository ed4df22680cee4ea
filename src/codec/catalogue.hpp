// The ardupilotmega dialect as static tables: message, field and enum
// definitions. The data lives in catalogue_generated.cpp, written by
// tools/gen_catalogue.py; nothing here is parsed or built at start-up.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kelvo::codec {

// Element type of a field as declared in the dialect. For an enum field this
// is the declared wire type (uint8, uint16, ...); for a text field it is Char.
enum class BaseType : std::uint8_t {
    Int8,
    UInt8,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Float,
    Double,
    Char,
};

// Bytes of one element on the wire.
constexpr int baseTypeSize(BaseType t) {
    switch (t) {
    case BaseType::Int8:
    case BaseType::UInt8:
    case BaseType::Char: return 1;
    case BaseType::Int16:
    case BaseType::UInt16: return 2;
    case BaseType::Int32:
    case BaseType::UInt32:
    case BaseType::Float: return 4;
    case BaseType::Int64:
    case BaseType::UInt64:
    case BaseType::Double: return 8;
    }
    return 1;
}

// The type names the layout and display code speak: "uint8", "float32",
// "string" (Char) and so on.
std::string_view baseTypeName(BaseType t);

struct EnumEntry {
    std::string_view name;
    std::uint64_t value;
};

struct EnumDef {
    std::string_view name;
    bool bitmask;
    std::span<const EnumEntry> entries;  // declaration order
};

struct FieldDef {
    std::string_view name;      // the MAVLink field name, lower-cased (the output key)
    BaseType type;              // element type; the wire type for enum fields
    std::uint16_t arrayLen;     // 0 for a scalar; N for a fixed array or char[N] text
    bool isText;                // char[N]: a string of at most N bytes
    bool extension;             // MAVLink extension field
    std::uint8_t wireOffset;    // byte offset in the full payload (wire order)
    const EnumDef* enumDef;     // the enum whose values the field holds, or null

    // Element count on the wire (1 for a scalar, N for arrays and text).
    constexpr int count() const { return arrayLen == 0 ? 1 : arrayLen; }
    constexpr int wireSize() const { return baseTypeSize(type) * count(); }
    constexpr bool isArray() const { return arrayLen != 0 && !isText; }
};

struct MessageDef {
    std::uint32_t id;
    std::string_view name;              // MAVLink name, upper snake case
    std::uint8_t crcExtra;
    std::uint8_t minLen;                // payload length without extensions (v1 length)
    std::uint8_t maxLen;                // payload length with extensions
    std::span<const FieldDef> fields;   // declaration order
    std::span<const std::uint8_t> sortedByName;  // field indexes, names in byte order
    bool hasText;                       // some field is char[N]
};

// All 321 messages in dialect order (minimal, standard, common, uAvionix,
// icarous, loweheiser, cubepilot, csAirLink, ardupilotmega).
std::span<const MessageDef> messages();

// All enums, in order of first declaration.
std::span<const EnumDef> enums();

// The message with this id, or null.
const MessageDef* findMessage(std::uint32_t id);

// The enum with this name, or null.
const EnumDef* findEnum(std::string_view name);

}  // namespace kelvo::codec
