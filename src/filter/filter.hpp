// Packet filter: system ids, component ids, message ids and message-name
// prefixes, each key with alternatives separated by "|".
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "packet/packet.hpp"

namespace kelvo {

// The alternatives of one message item (m=ATTITUDE|30): a packet matches when
// its id is one of `ids` or its name begins with one of `names`, ignoring case.
struct MsgAlternatives {
    std::vector<std::uint32_t> ids;
    std::vector<std::string> names;  // as written; an empty name accepts any
};

struct Filter {
    // Accepted system and component ids (s=1|255); unset accepts any.
    std::optional<std::bitset<256>> SysIDs;
    std::optional<std::bitset<256>> CompIDs;
    // The last message item of numbers only, and the last one naming a message
    // (numbers may stand beside the names): both apply, so m=30,m=ATT asks
    // for id 30 and a name beginning with ATT.
    std::optional<MsgAlternatives> MsgIDs;
    std::optional<MsgAlternatives> MsgNames;
};

// Parses "s=1,c=1,m=HEARTBEAT|ATTITUDE"; an empty text gives a filter
// accepting any packet.
Result<Filter> parseFilter(std::string_view text);

// Whether the packet passes; a null filter matches every packet.
bool Match(const Filter* filter, const Packet& packet);

}  // namespace kelvo
