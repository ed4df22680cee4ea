// Packet filter: system id, component id, message id and a message-name prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "packet/packet.hpp"

namespace kelvo {

struct Filter {
    std::optional<std::uint8_t> SysID;
    std::optional<std::uint8_t> CompID;
    std::optional<std::uint32_t> MsgID;
    std::string MsgName;  // required name or its beginning, any case; empty accepts any
};

// Parses "s=1,c=1,m=HEARTBEAT"; an empty text gives a filter accepting any packet.
Result<Filter> parseFilter(std::string_view text);

// Whether the packet passes; a null filter matches every packet.
bool Match(const Filter* filter, const Packet& packet);

}  // namespace kelvo
