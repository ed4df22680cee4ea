// The ardupilotmega dialect as static tables: message, field and enum
// definitions. The data lives in catalogue_generated.cpp, written by
// tools/gen_catalogue.py; nothing here is parsed or built at start-up.
// A catalogue loaded at run time (--dialect) has the same shape and, once
// made active, takes the compiled one's place behind the same lookups.
#pragma once

#include <array>
#include <cstddef>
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

// Facts of one base type, in one table indexed by BaseType: every element
// size, type name and short type name of the program comes from here (wire
// offsets, payload lengths, the layout, display types, value readers and the
// encoder). A dialect read at run time maps its XML type names through the
// same table. tools/gen_catalogue.py keeps a copy of the XML names and sizes;
// the file it writes checks that copy against this table when it compiles.
struct TypeFacts {
    BaseType type;
    std::string_view xmlName;    // as the MAVLink XML writes it: "uint8_t", "float", "char"
    std::string_view name;       // "uint8", "float32", "string" (char)
    std::string_view shortName;  // "u8", "f32", "str"
    int size;                    // bytes of one element on the wire
};

inline constexpr std::array<TypeFacts, 11> typeTable{{
    {BaseType::Int8, "int8_t", "int8", "i8", 1},
    {BaseType::UInt8, "uint8_t", "uint8", "u8", 1},
    {BaseType::Int16, "int16_t", "int16", "i16", 2},
    {BaseType::UInt16, "uint16_t", "uint16", "u16", 2},
    {BaseType::Int32, "int32_t", "int32", "i32", 4},
    {BaseType::UInt32, "uint32_t", "uint32", "u32", 4},
    {BaseType::Int64, "int64_t", "int64", "i64", 8},
    {BaseType::UInt64, "uint64_t", "uint64", "u64", 8},
    {BaseType::Float, "float", "float32", "f32", 4},
    {BaseType::Double, "double", "float64", "f64", 8},
    {BaseType::Char, "char", "string", "str", 1},
}};

static_assert(typeTable.size() == static_cast<std::size_t>(BaseType::Char) + 1);
static_assert([] {
    for (std::size_t i = 0; i < typeTable.size(); ++i)
        if (static_cast<std::size_t>(typeTable[i].type) != i) return false;
    return true;
}(), "typeTable is indexed by BaseType");

constexpr const TypeFacts& typeFacts(BaseType t) {
    return typeTable[static_cast<std::size_t>(t)];
}

struct EnumEntry {
    std::string_view name;
    std::uint64_t value;
};

struct EnumDef {
    std::string_view name;
    bool bitmask;
    std::span<const EnumEntry> entries;  // declaration order
    std::string_view file;               // the definition file that first declares it
};

struct FieldDef {
    std::string_view name;      // the MAVLink field name, lower-cased (the output key)
    BaseType type;              // element type; the wire type for enum fields
    std::uint16_t arrayLen;     // 0 for a scalar; N for a fixed array or char[N] text
    bool isText;                // char[N]: a string of at most N bytes
    bool extension;             // MAVLink extension field
    std::uint8_t wireOffset;    // byte offset in the full payload (wire order)
    const EnumDef* enumDef;     // the enum whose values the field holds, or null
    std::string_view units;     // as the definition gives them ("m/s", "degE7"), or empty

    // Element count on the wire (1 for a scalar, N for arrays and text).
    constexpr int count() const { return arrayLen == 0 ? 1 : arrayLen; }
    constexpr int wireSize() const { return typeFacts(type).size * count(); }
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
    std::string_view file;              // the definition file that declares it
};

// What one definition file declares of an enum: entries [first, first+count)
// of the catalogue's enum (an enum may be extended by several files).
struct EnumPart {
    std::uint16_t enumIndex;
    std::uint16_t first;
    std::uint16_t count;
    bool bitmask;  // this file's own bitmask attribute
};

// One of the definition files the compiled catalogue was generated from, as
// a dialect loaded at run time sees it when it includes that file.
struct SourceFile {
    std::string_view name;                        // "common.xml"
    std::span<const std::string_view> includes;   // as its <include>s name them
    std::span<const std::uint16_t> messages;      // indexes into messages, file order
    std::span<const EnumPart> enumParts;          // file order
};

// A whole catalogue: the compiled one, or one loaded at run time.
struct Catalogue {
    std::span<const MessageDef> messages;     // dialect order
    std::span<const EnumDef> enums;           // order of first declaration
    std::span<const std::uint32_t> sortedIds; // message ids, ascending
    std::span<const std::uint16_t> indexById; // messages index for each sortedIds entry
    std::span<const std::uint16_t> enumsByName;  // enums indexes, names ascending
    std::span<const SourceFile> files;        // the compiled catalogue's definition files
};

// The compiled catalogue: static tables, active from the start.
const Catalogue& builtinCatalogue();

// The catalogue every lookup below reads. Set once, before any source is
// read or any thread started; the catalogue must outlive every use of it
// (a loaded one is kept for the rest of the process).
const Catalogue& activeCatalogue();
void setActiveCatalogue(const Catalogue& catalogue);

// The active catalogue's messages in dialect order (compiled: minimal,
// standard, common, uAvionix, icarous, loweheiser, cubepilot, csAirLink,
// ardupilotmega; 321 messages).
std::span<const MessageDef> messages();

// All enums of the active catalogue, in order of first declaration.
std::span<const EnumDef> enums();

// The message with this id, or null.
const MessageDef* findMessage(std::uint32_t id);

// The enum with this name, or null.
const EnumDef* findEnum(std::string_view name);

// Lookups in a given catalogue.
const MessageDef* findMessage(const Catalogue& catalogue, std::uint32_t id);
const EnumDef* findEnum(const Catalogue& catalogue, std::string_view name);

}  // namespace kelvo::codec
