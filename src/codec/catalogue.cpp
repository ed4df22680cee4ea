#include "codec/catalogue.hpp"

#include <algorithm>
#include <array>

#include "codec/catalogue_tables.hpp"

namespace kelvo::codec {

namespace {

// A plain pointer read on every lookup: the decode path pays one load for
// the indirection, and nothing is set up when no dialect is loaded.
constinit const Catalogue* active = &tables::builtin;

// Ids below this are looked up in one step: every message common on a link
// has such an id. Entries are messages' index + 1, 0 for none. Built for
// the compiled catalogue only; a loaded one takes the search below.
constexpr std::uint32_t directIds = 512;

const std::array<std::uint16_t, directIds>& directIndex() {
    static const std::array<std::uint16_t, directIds> index = [] {
        std::array<std::uint16_t, directIds> a{};
        const Catalogue& c = tables::builtin;
        for (std::size_t i = 0; i < c.sortedIds.size(); ++i) {
            if (c.sortedIds[i] < directIds)
                a[c.sortedIds[i]] = static_cast<std::uint16_t>(c.indexById[i] + 1);
        }
        return a;
    }();
    return index;
}

}  // namespace

const Catalogue& builtinCatalogue() { return tables::builtin; }

const Catalogue& activeCatalogue() { return *active; }

void setActiveCatalogue(const Catalogue& catalogue) { active = &catalogue; }

std::span<const MessageDef> messages() { return active->messages; }

std::span<const EnumDef> enums() { return active->enums; }

const MessageDef* findMessage(const Catalogue& c, std::uint32_t id) {
    if (id < directIds && &c == &tables::builtin) {
        static const std::array<std::uint16_t, directIds>& direct = directIndex();
        const std::uint16_t at = direct[id];
        return at == 0 ? nullptr : &c.messages[at - 1];
    }
    const auto& ids = c.sortedIds;
    auto it = std::lower_bound(ids.begin(), ids.end(), id);
    if (it == ids.end() || *it != id) return nullptr;
    return &c.messages[c.indexById[static_cast<std::size_t>(it - ids.begin())]];
}

const EnumDef* findEnum(const Catalogue& c, std::string_view name) {
    const auto& order = c.enumsByName;
    auto it = std::lower_bound(order.begin(), order.end(), name,
                               [&c](std::uint16_t i, std::string_view n) {
                                   return c.enums[i].name < n;
                               });
    if (it == order.end() || c.enums[*it].name != name) return nullptr;
    return &c.enums[*it];
}

const MessageDef* findMessage(std::uint32_t id) { return findMessage(*active, id); }

const EnumDef* findEnum(std::string_view name) { return findEnum(*active, name); }

}  // namespace kelvo::codec
