#include "hexdump/block_plan.hpp"

#include <array>
#include <cstring>
#include <iterator>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "codec/encoder.hpp"
#include "packet/display_types.hpp"
#include "packet/layout.hpp"
#include "packet/text_format.hpp"

namespace kelvo {

namespace {

// Bytes of templates kept per thread, over all messages. The shapes real
// traffic has are few and small; a stream of many odd lengths fills the
// budget, and then the cache starts afresh with the shapes that come next.
constexpr std::size_t maxTemplateBytes = 512 * 1024;
thread_local std::size_t templateBytes = 0;

thread_local std::unordered_map<const codec::MessageDef*, std::unique_ptr<MessagePlan>> plans;
thread_local MessagePlan* lastPlan = nullptr;

std::size_t templateSize(const HexTemplate& t) {
    return sizeof t + t.text.capacity() + t.digitsAt.capacity() * sizeof(std::uint16_t) + 64;
}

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
int frameVersion(int version) { return version == 2 ? 2 : 1; }
std::size_t frameHeaderLen(int version) {
    return frameVersion(version) == 2 ? codec::v2HeaderLen : codec::v1HeaderLen;
}
std::size_t colouredHeaderLen(int version) {
    return version == 1 ? codec::v1HeaderLen : codec::v2HeaderLen;
}

// The colour of frame byte i in a frame of `length` bytes with a coloured
// header of headerLen bytes; fieldColor is the colour of the payload field
// that covers the byte, empty when none does.
std::string_view frameByteColor(std::size_t i, std::size_t length, std::size_t headerLen,
                                std::string_view fieldColor) {
    if (i == 0) return startMarkerColor;
    if (i < headerLen) return headerColor;
    if (i + 2 >= length) return checksumColor;
    return fieldColor.empty() ? uncoveredColor : fieldColor;
}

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
        FieldPlan& field = fields_[static_cast<std::size_t>(info.Def - msg->fields.data())];
        field.offset = info.Offset;
        field.color = color;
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
    auto t = std::make_unique<HexTemplate>();
    buildTemplate(*t, *this, version, payloadLen);
    const std::size_t size = templateSize(*t);
    if (templateBytes + size > maxTemplateBytes) {
        for (auto& [msg, plan] : plans) plan->hexRows_.clear();
        hexRows_.clear();  // a plan not (yet) in the cache
        templateBytes = 0;
    }
    templateBytes += size;
    return *hexRows_.emplace(key, std::move(t)).first->second;
}

MessagePlan& messagePlan(const codec::MessageDef* msg) {
    // Most streams repeat the same few messages; skip the hash for a repeat.
    if (lastPlan != nullptr && lastPlan->msg() == msg) return *lastPlan;
    auto& slot = plans[msg];
    if (!slot) slot = std::make_unique<MessagePlan>(msg);
    lastPlan = slot.get();
    return *slot;
}

void appendHexRows(std::string& out, MessagePlan& plan, const Packet& pkt) {
    std::uint8_t frame[codec::v2HeaderLen + 255 + 2];
    codec::FrameHeader header;
    header.version = frameVersion(pkt.Version);
    header.incompatFlags = pkt.IncompatFlags;
    header.compatFlags = pkt.CompatFlags;
    header.seq = pkt.Seq;
    header.sysID = pkt.SysID;
    header.compID = pkt.CompID;
    header.msgID = pkt.MsgID;
    std::size_t n = codec::writeHeader(header, pkt.RawLen, frame);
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
