// Packet filter: system id, component id, message id and a message-name prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The same decision from a frame's header alone, so that a frame the filter
// rejects need not become a Packet: the ids, and the message definition
// (null for an id the dialect lacks, named MSG_<id>). A name prefix becomes
// the set of the catalogue's messages it matches, once.
class HeaderFilter {
public:
    explicit HeaderFilter(const Filter* filter);

    // Whether every frame passes.
    bool passesAll() const { return all_; }
    bool matches(std::uint8_t sys, std::uint8_t comp, std::uint32_t msgId,
                 const codec::MessageDef* def) const {
        if (all_) return true;
        if (sysID_ && *sysID_ != sys) return false;
        if (compID_ && *compID_ != comp) return false;
        if (msgID_ && *msgID_ != msgId) return false;
        if (!byName_) return true;
        if (def != nullptr) return names_[static_cast<std::size_t>(def - catalogue_)];
        return rawNameMatches(msgId);
    }

private:
    bool rawNameMatches(std::uint32_t msgId) const;

    bool all_ = true;
    std::optional<std::uint8_t> sysID_;
    std::optional<std::uint8_t> compID_;
    std::optional<std::uint32_t> msgID_;
    bool byName_ = false;
    std::string name_;
    const codec::MessageDef* catalogue_ = nullptr;
    std::vector<bool> names_;  // by catalogue index: whether the name matches
};

}  // namespace kelvo
