#include "codec/catalogue.hpp"

#include <algorithm>
#include <array>

#include "codec/catalogue_tables.hpp"

namespace kelvo::codec {

std::span<const MessageDef> messages() { return tables::messages; }

std::span<const EnumDef> enums() { return tables::enums; }

namespace {

// Ids below this are looked up in one step: every message common on a link
// has such an id. Entries are messages' index + 1, 0 for none.
constexpr std::uint32_t directIds = 512;

const std::array<std::uint16_t, directIds>& directIndex() {
    static const std::array<std::uint16_t, directIds> index = [] {
        std::array<std::uint16_t, directIds> a{};
        for (std::size_t i = 0; i < tables::sortedIds.size(); ++i) {
            if (tables::sortedIds[i] < directIds)
                a[tables::sortedIds[i]] = static_cast<std::uint16_t>(tables::indexById[i] + 1);
        }
        return a;
    }();
    return index;
}

}  // namespace

const MessageDef* findMessage(std::uint32_t id) {
    if (id < directIds) {
        static const std::array<std::uint16_t, directIds>& direct = directIndex();
        const std::uint16_t at = direct[id];
        return at == 0 ? nullptr : &tables::messages[at - 1];
    }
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
