#include "codec/catalogue.hpp"

#include <algorithm>

#include "codec/catalogue_tables.hpp"

namespace kelvo::codec {

std::string_view baseTypeName(BaseType t) {
    switch (t) {
    case BaseType::Int8: return "int8";
    case BaseType::UInt8: return "uint8";
    case BaseType::Int16: return "int16";
    case BaseType::UInt16: return "uint16";
    case BaseType::Int32: return "int32";
    case BaseType::UInt32: return "uint32";
    case BaseType::Int64: return "int64";
    case BaseType::UInt64: return "uint64";
    case BaseType::Float: return "float32";
    case BaseType::Double: return "float64";
    case BaseType::Char: return "string";
    }
    return "uint8";
}

std::span<const MessageDef> messages() { return tables::messages; }

std::span<const EnumDef> enums() { return tables::enums; }

const MessageDef* findMessage(std::uint32_t id) {
    const auto& ids = tables::sortedIds;
    auto it = std::lower_bound(ids.begin(), ids.end(), id);
    if (it == ids.end() || *it != id) return nullptr;
    return &tables::messages[tables::indexById[it - ids.begin()]];
}

const EnumDef* findEnum(std::string_view name) {
    const auto& order = tables::enumsByName;
    auto it = std::lower_bound(order.begin(), order.end(), name,
                               [](std::uint16_t i, std::string_view n) {
                                   return tables::enums[i].name < n;
                               });
    if (it == order.end() || tables::enums[*it].name != name) return nullptr;
    return &tables::enums[*it];
}

}  // namespace kelvo::codec
