#include "packet/display_types.hpp"

#include "packet/layout.hpp"

namespace kelvo {

namespace {

void appendArrayPrefix(std::string& text, const codec::FieldDef& field) {
    if (!field.isArray()) return;
    text += '[';
    text += std::to_string(field.arrayLen);
    text += ']';
}

}  // namespace

std::string shortTypeName(const codec::FieldDef& field) {
    std::string text;
    appendArrayPrefix(text, field);
    text += codec::typeFacts(heldType(field)).shortName;
    return text;
}

std::string fieldDisplayType(const codec::FieldDef& field) {
    if (field.enumDef == nullptr) return shortTypeName(field);
    // An array of enum values has no type name of its own; show the enum's
    // name with the element count, like any other array.
    std::string text;
    appendArrayPrefix(text, field);
    text += field.enumDef->name;
    text += " (";
    text += codec::typeFacts(field.type).shortName;
    text += ')';
    return text;
}

}  // namespace kelvo
