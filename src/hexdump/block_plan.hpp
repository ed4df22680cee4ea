// The hex rows of a hex dump block and what the block needs of a message
// apart from the packet's own values, worked out once per message and reused
// for every packet of it: the field tree's row texts and branch colours by
// field index, the colour of every payload byte, and the hex rows of each
// frame shape as a text with slots for the byte digits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "codec/catalogue.hpp"
#include "packet/packet.hpp"

namespace kelvo {

// Colours of the frame bytes that belong to no payload field.
inline constexpr std::string_view startMarkerColor = "\033[31m";
inline constexpr std::string_view headerColor = "\033[34m";
inline constexpr std::string_view checksumColor = "\033[38;5;75m";
inline constexpr std::string_view uncoveredColor = "\033[37m";

// Colours of the payload fields in wire order, repeating every eight fields.
inline constexpr std::string_view fieldPalette[8] = {
    "\033[92m", "\033[96m", "\033[95m", "\033[93m",
    "\033[94m", "\033[32m", "\033[36m", "\033[35m",
};

// One payload field, by declaration index.
struct FieldPlan {
    std::int64_t offset = 0;  // wire offset (MessageFields)
    std::string_view color;   // palette colour of its bytes
    std::string tail;         // reset, blank, name padded to 28, display type padded to 24
    bool isEnum = false;
};

// The hex rows of one frame length: the whole text with "00" in every byte's
// place, and where each byte's two digits go.
struct HexTemplate {
    std::string text;
    std::vector<std::uint16_t> digitsAt;  // one per frame byte
};

class MessagePlan {
public:
    explicit MessagePlan(const codec::MessageDef* msg);

    const codec::MessageDef* msg() const { return msg_; }
    // Declaration order; empty for no message.
    const std::vector<FieldPlan>& fields() const { return fields_; }
    // Colour of a payload byte, empty when no field covers it.
    std::string_view byteColor(std::size_t offset) const {
        return offset < byteColor_.size() ? byteColor_[offset] : std::string_view();
    }
    // The rows of a frame with this header version and payload length; the
    // template is kept for the next packet of the same shape (valid until the
    // next call: a full cache is emptied).
    const HexTemplate& hexRows(int version, std::size_t payloadLen);

private:
    const codec::MessageDef* msg_;
    std::vector<FieldPlan> fields_;
    std::vector<std::string_view> byteColor_;  // by payload offset
    std::unordered_map<unsigned, std::unique_ptr<HexTemplate>> hexRows_;
};

// The plan of a message (null for a message the dialect does not know); one
// cache per thread, filled as messages are first seen.
MessagePlan& messagePlan(const codec::MessageDef* msg);

// Appends the hex rows of the packet's frame, rebuilt from its header
// values, RawPayload and Checksum (version 2 layout for Version 2, else
// version 1; never a signature block): rows of at most 16 bytes, each with
// its decimal offset, every byte in the colour of what it is.
void appendHexRows(std::string& out, MessagePlan& plan, const Packet& pkt);

}  // namespace kelvo
