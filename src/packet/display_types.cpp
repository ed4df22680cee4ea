#include "packet/display_types.hpp"

#include <array>
#include <utility>

namespace kelvo {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> shortTypeNames{{
    {"int8", "i8"},
    {"int16", "i16"},
    {"int32", "i32"},
    {"int64", "i64"},
    {"uint8", "u8"},
    {"uint16", "u16"},
    {"uint32", "u32"},
    {"uint64", "u64"},
    {"float32", "f32"},
    {"float64", "f64"},
    {"string", "str"},
}};

std::string arrayPrefix(int count) { return "[" + std::to_string(count) + "]"; }

}  // namespace

std::string_view shortTypeName(std::string_view typeName) {
    for (const auto& [name, shortName] : shortTypeNames)
        if (name == typeName) return shortName;
    return typeName;
}

std::string shortTypeName(const codec::FieldDef& field) {
    if (field.isText) return "str";
    std::string_view elem = field.enumDef != nullptr ? std::string_view("uint64")
                                                     : codec::baseTypeName(field.type);
    std::string text = field.isArray() ? arrayPrefix(field.arrayLen) : std::string();
    text += shortTypeName(elem);
    return text;
}

std::string fieldDisplayType(const codec::FieldDef& field) {
    if (field.enumDef == nullptr) return shortTypeName(field);
    // An array of enum values has no type name of its own; show the enum's
    // name with the element count, like any other array.
    std::string text = field.isArray() ? arrayPrefix(field.arrayLen) : std::string();
    text += field.enumDef->name;
    text += " (";
    text += shortTypeName(codec::baseTypeName(field.type));
    text += ")";
    return text;
}

std::map<std::string_view, std::string> fieldDisplayTypes(const codec::MessageDef* msg) {
    std::map<std::string_view, std::string> types;
    if (msg == nullptr) return types;
    for (const auto& f : msg->fields) types[f.name] = fieldDisplayType(f);
    return types;
}

}  // namespace kelvo
