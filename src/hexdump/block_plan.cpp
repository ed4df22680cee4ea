#include "hexdump/block_plan.hpp"

#include <array>
#include <cstring>
#include <iterator>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "hexdump/hex_rows.hpp"
#include "packet/display_types.hpp"
#include "packet/layout.hpp"
#include "packet/text_format.hpp"

namespace kelvo {

namespace {


// Templates kept per thread, over all messages. The shapes real traffic has
// are few; this only bounds what a stream of odd lengths could pile up.
constexpr std::size_t maxCachedTemplates = 4096;
thread_local std::size_t cachedTemplates = 0;

constexpr std::array<char, 512> hexPairs = [] {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<char, 512> pairs{};
    for (int b = 0; b < 256; ++b) {
        pairs[2 * b] = digits[b >> 4];
        pairs[2 * b + 1] = digits[b & 0x0F];
    }
    return pairs;
}();

// The frame is laid out as version 2 only for Version 2, while the header
// colour covers 6 bytes only for Version 1; a packet of neither version
// (none that a source makes) gets the version 1 frame with a 10-byte header.
std::size_t frameHeaderLen(int version) { return version == 2 ? 10 : 6; }
std::size_t colouredHeaderLen(int version) { return version == 1 ? 6 : 10; }

void buildTemplate(HexTemplate& t, const MessagePlan& plan, int version,
                   std::size_t payloadLen) {
    const std::size_t headerLen = colouredHeaderLen(version);
    const std::size_t length = frameHeaderLen(version) + payloadLen + 2;
    t.text.clear();
    t.digitsAt.clear();
    t.digitsAt.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        if (i % 16 == 0) {
            fmt::format_to(std::back_inserter(t.text), "  {}{:4}{}  ", ansiBold, i, ansiReset);
        }
        const bool inPayload = i >= headerLen && i + 2 < length;
        t.text += frameByteColor(i, length, headerLen,
                                 inPayload ? plan.byteColor(i - headerLen) : std::string_view{});
        t.digitsAt.push_back(static_cast<std::uint16_t>(t.text.size()));
        t.text += "00";
        t.text += ansiReset;
        t.text += ' ';
        if ((i + 1) % 16 == 0 || i + 1 == length) t.text += '\n';
    }
}

}  // namespace

MessagePlan::MessagePlan(const codec::MessageDef* msg) : msg_(msg) {
    if (msg == nullptr) return;
    auto layout = MessageFields(msg);
    fields_.resize(msg->fields.size());
    for (std::size_t d = 0; d < msg->fields.size(); ++d) {
        const auto& def = msg->fields[d];
        FieldPlan& field = fields_[d];
        field.isEnum = def.enumDef != nullptr;
        field.tail = ansiReset;
        field.tail += ' ';
        appendPadded(field.tail, def.name, 28);
        appendPadded(field.tail, fieldDisplayType(def), 24);
        field.color = ansiReset;  // a field the layout does not place has no colour
    }
    for (std::size_t k = 0; k < layout.size(); ++k) {
        const FieldInfo& info = layout[k];
        const std::string_view color = fieldPalette[k % 8];
        for (std::size_t d = 0; d < msg->fields.size(); ++d) {
            if (msg->fields[d].name != info.Name) continue;
            fields_[d].offset = info.Offset;
            fields_[d].color = color;
        }
        const auto end = static_cast<std::size_t>(info.Offset + info.Size);
        if (byteColor_.size() < end) byteColor_.resize(end);
        for (auto j = static_cast<std::size_t>(info.Offset); j < end; ++j) byteColor_[j] = color;
    }
}

const HexTemplate& MessagePlan::hexRows(int version, std::size_t payloadLen) {
    const unsigned shape = version == 1 ? 0u : version == 2 ? 1u : 2u;
    const unsigned key = shape << 16 | static_cast<unsigned>(payloadLen);
    auto found = hexRows_.find(key);
    if (found != hexRows_.end()) return *found->second;
    if (cachedTemplates >= maxCachedTemplates) {
        buildTemplate(spare_, *this, version, payloadLen);
        return spare_;
    }
    auto t = std::make_unique<HexTemplate>();
    buildTemplate(*t, *this, version, payloadLen);
    ++cachedTemplates;
    return *hexRows_.emplace(key, std::move(t)).first->second;
}

MessagePlan& messagePlan(const codec::MessageDef* msg) {
    thread_local std::unordered_map<const codec::MessageDef*, std::unique_ptr<MessagePlan>> plans;
    // Most streams repeat the same few messages; skip the hash for a repeat.
    thread_local MessagePlan* last = nullptr;
    if (last != nullptr && last->msg() == msg) return *last;
    auto& slot = plans[msg];
    if (!slot) slot = std::make_unique<MessagePlan>(msg);
    last = slot.get();
    return *slot;
}

void appendHexRows(std::string& out, MessagePlan& plan, const Packet& pkt) {
    // The frame as rebuildFrameFromPayload lays it out, on the stack.
    std::uint8_t frame[12 + 255 + 2];
    std::size_t n = 0;
    if (pkt.Version == 2) {
        const std::uint8_t header[10] = {
            0xFD, pkt.RawLen, pkt.IncompatFlags, pkt.CompatFlags, pkt.Seq, pkt.SysID, pkt.CompID,
            static_cast<std::uint8_t>(pkt.MsgID & 0xFF),
            static_cast<std::uint8_t>((pkt.MsgID >> 8) & 0xFF),
            static_cast<std::uint8_t>((pkt.MsgID >> 16) & 0xFF),
        };
        std::memcpy(frame, header, sizeof header);
        n = sizeof header;
    } else {
        const std::uint8_t header[6] = {
            0xFE, pkt.RawLen, pkt.Seq, pkt.SysID, pkt.CompID,
            static_cast<std::uint8_t>(pkt.MsgID & 0xFF),
        };
        std::memcpy(frame, header, sizeof header);
        n = sizeof header;
    }
    std::memcpy(frame + n, pkt.Payload.data(), pkt.RawLen);
    n += pkt.RawLen;
    frame[n++] = static_cast<std::uint8_t>(pkt.Checksum & 0xFF);
    frame[n++] = static_cast<std::uint8_t>(pkt.Checksum >> 8);

    const HexTemplate& t = plan.hexRows(pkt.Version, pkt.RawLen);
    const std::size_t start = out.size();
    out += t.text;
    char* base = out.data() + start;
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(base + t.digitsAt[i], &hexPairs[2 * std::size_t{frame[i]}], 2);
}

}  // namespace kelvo
