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
        if (sysIDs_ && !(*sysIDs_)[sys]) return false;
        if (compIDs_ && !(*compIDs_)[comp]) return false;
        if (!byMessage_) return true;
        if (def != nullptr) return known_[static_cast<std::size_t>(def - catalogue_)] != 0;
        return rawMatches(msgId);
    }

private:
    bool rawMatches(std::uint32_t msgId) const;

    bool all_ = true;
    std::optional<std::bitset<256>> sysIDs_;
    std::optional<std::bitset<256>> compIDs_;
    std::optional<MsgAlternatives> msgIDs_;
    std::optional<MsgAlternatives> msgNames_;
    bool byMessage_ = false;
    const codec::MessageDef* catalogue_ = nullptr;
    std::vector<std::uint8_t> known_;  // by catalogue index: whether the message passes
};

}  // namespace kelvo
