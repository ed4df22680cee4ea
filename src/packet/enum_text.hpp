// The text form of an enum value, the one rule every output uses. It is a
// template over the writer so that NDJSON can write straight into its
// reserved line while the other printers append to a string.
#pragma once

#include <cstdint>
#include <string_view>

#include "codec/catalogue.hpp"

namespace kelvo {

// Writes the entry's name, or the decimal number when no entry has the
// value; for a bitmask "0" for zero, else the names of the contained flags
// in declaration order joined by " | " (nothing when no declared flag is
// contained). `out` has put(char), put(std::string_view) and
// number(std::uint64_t).
template <typename Out>
void writeEnumText(Out& out, const codec::EnumDef& e, std::uint64_t value) {
    if (!e.bitmask) {
        for (const auto& entry : e.entries) {
            if (entry.value == value) {
                out.put(entry.name);
                return;
            }
        }
        out.number(value);
        return;
    }
    if (value == 0) {
        out.put('0');
        return;
    }
    // An entry of value 0 would match every number by the AND test; it names
    // the absence of flags, so it never joins the flags of a non-zero value.
    bool first = true;
    for (const auto& entry : e.entries) {
        if (entry.value == 0 || (value & entry.value) != entry.value) continue;
        if (!first) out.put(std::string_view(" | "));
        out.put(entry.name);
        first = false;
    }
}

}  // namespace kelvo
