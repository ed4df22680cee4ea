#include "packet/layout.hpp"

#include <algorithm>
#include <array>

namespace kelvo {

std::string fieldTypeName(const codec::FieldDef& field) {
    std::string name;
    if (field.isArray()) {
        name += '[';
        name += std::to_string(field.arrayLen);
        name += ']';
    }
    name += codec::typeFacts(heldType(field)).name;
    return name;
}

std::vector<FieldInfo> MessageFields(const codec::MessageDef* msg) {
    std::vector<FieldInfo> layout;
    if (msg == nullptr) return layout;
    // Wire order is the order of the catalogue's offsets. A payload holds at
    // most 255 bytes, so every field has a slot of its own here.
    std::array<const codec::FieldDef*, 256> atOffset{};
    for (const auto& f : msg->fields) atOffset[f.wireOffset] = &f;
    layout.reserve(msg->fields.size());
    for (const codec::FieldDef* f : atOffset) {
        if (f == nullptr) continue;
        layout.push_back(FieldInfo{f->name, fieldTypeName(*f), f->wireOffset, f->wireSize(), f});
    }
    return layout;
}

std::int64_t payloadLength(const std::vector<FieldInfo>& layout) {
    std::int64_t length = 0;
    for (const auto& f : layout) length = std::max(length, f.Offset + f.Size);
    return length;
}

}  // namespace kelvo
