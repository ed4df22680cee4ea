// Text form of enum values for every output.
#include <fmt/format.h>

#include "packet/packet.hpp"

namespace kelvo {

void appendEnumText(std::string& out, const codec::EnumDef& e, std::uint64_t value) {
    if (!e.bitmask) {
        for (const auto& entry : e.entries) {
            if (entry.value == value) {
                out += entry.name;
                return;
            }
        }
        fmt::format_to(std::back_inserter(out), "{}", value);
        return;
    }
    if (value == 0) {
        out += '0';
        return;
    }
    // An entry of value 0 would match every number by the AND test; it names
    // the absence of flags, so it never joins the flags of a non-zero value.
    bool first = true;
    for (const auto& entry : e.entries) {
        if (entry.value == 0 || (value & entry.value) != entry.value) continue;
        if (!first) out += " | ";
        out += entry.name;
        first = false;
    }
}

std::string enumText(const codec::EnumDef& e, std::uint64_t value) {
    std::string s;
    appendEnumText(s, e, value);
    return s;
}

}  // namespace kelvo
