#include "packet/layout.hpp"

#include <algorithm>
#include <span>

namespace kelvo {

namespace {

constexpr int baseTypeCount = static_cast<int>(codec::BaseType::Char) + 1;

// typeSizes resolved once per BaseType, so the per-field work needs no
// string comparisons.
const std::array<int, baseTypeCount>& elemSizeByBaseType() {
    static const std::array<int, baseTypeCount> table = [] {
        std::array<int, baseTypeCount> sizes{};
        for (int t = 0; t < baseTypeCount; ++t)
            sizes[t] = typeSize(codec::baseTypeName(static_cast<codec::BaseType>(t)));
        return sizes;
    }();
    return table;
}

int elemSize(codec::BaseType t) {
    auto index = static_cast<std::size_t>(t);
    const auto& table = elemSizeByBaseType();
    return index < table.size() ? table[index] : 1;
}

// Element count of a field: the declared length for text (stringLen), N for
// a fixed array (of enum values too), 1 otherwise.
std::int64_t elemCount(const codec::FieldDef& f) {
    if (f.isText) return stringLen(f);
    return f.arrayLen == 0 ? 1 : f.arrayLen;
}

}  // namespace

int typeSize(std::string_view typeName) {
    for (const auto& entry : typeSizes)
        if (entry.typeName == typeName) return entry.bytes;
    return 1;
}

std::int64_t stringLen(const codec::FieldDef& field) {
    return field.arrayLen == 0 ? 1 : field.arrayLen;
}

std::string fieldTypeName(const codec::FieldDef& field) {
    if (field.isText) return "string";
    // The definition holds enum values as 64-bit unsigned integers; the
    // declared wire type only matters for sizing.
    std::string_view elem =
        field.enumDef != nullptr ? std::string_view("uint64") : codec::baseTypeName(field.type);
    if (!field.isArray()) return std::string(elem);
    std::string name = "[" + std::to_string(field.arrayLen) + "]";
    name += elem;
    return name;
}

std::vector<FieldInfo> MessageFields(const codec::MessageDef* msg) {
    std::vector<FieldInfo> layout;
    if (msg == nullptr) return layout;

    // Field indexes sorted into wire order. The key (extension, -priority,
    // declaration order) is total, so a plain sort is already stable.
    // A payload holds at most 255 bytes, so a real definition fits the stack
    // buffer; anything larger falls back to the heap rather than failing.
    const auto& fields = msg->fields;
    std::array<std::size_t, 256> stackOrder;
    std::vector<std::size_t> heapOrder;
    if (fields.size() > stackOrder.size()) heapOrder.resize(fields.size());
    std::span<std::size_t> order = heapOrder.empty()
        ? std::span<std::size_t>(stackOrder.data(), fields.size())
        : std::span<std::size_t>(heapOrder);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto& fa = fields[a];
        const auto& fb = fields[b];
        if (fa.extension != fb.extension) return !fa.extension;
        if (!fa.extension) {
            int pa = elemSize(fa.type);
            int pb = elemSize(fb.type);
            if (pa != pb) return pa > pb;
        }
        return a < b;
    });

    layout.reserve(fields.size());
    std::int64_t offset = 0;
    for (std::size_t i : order) {
        const auto& f = fields[i];
        std::int64_t size = elemSize(f.type) * elemCount(f);
        if (size == 0) size = 1;
        layout.push_back(FieldInfo{f.name, fieldTypeName(f), offset, size});
        offset += size;
    }
    return layout;
}

std::int64_t payloadLength(const std::vector<FieldInfo>& layout) {
    std::int64_t length = 0;
    for (const auto& f : layout) length = std::max(length, f.Offset + f.Size);
    return length;
}

}  // namespace kelvo
