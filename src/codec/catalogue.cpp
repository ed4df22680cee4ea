#include "codec/catalogue.hpp"

#include <algorithm>

#include "codec/catalogue_tables.hpp"

namespace kelvo::codec {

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
