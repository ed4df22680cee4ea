#include "source/frame_to_packet.hpp"

#include <cstring>

#include "codec/encoder.hpp"

namespace kelvo {

PacketPtr frameToPacket(const codec::Frame& f, Time t) {
    auto pkt = std::make_shared<Packet>();
    Packet& p = *pkt;
    p.Timestamp = t.Set ? t : Time::Now();
    const codec::FrameHeader& h = f.header;
    p.Version = h.version == 1 ? 1 : 2;
    if (p.Version == 2) {
        p.IncompatFlags = h.incompatFlags;
        p.CompatFlags = h.compatFlags;
    }
    p.Seq = h.seq;
    p.SysID = h.sysID;
    p.CompID = h.compID;
    p.MsgID = h.msgID;
    p.Checksum = f.checksum;
    p.WireLen = static_cast<std::uint16_t>(f.bytes.size());

    const std::size_t len = f.payload.size();
    if (f.def == nullptr) {
        p.SetRawMessage();
        p.RawLen = static_cast<std::uint8_t>(len);
        if (len != 0) std::memcpy(p.Payload.data(), f.payload.data(), len);
        return pkt;
    }

    const codec::MessageDef& m = *f.def;
    p.Def = &m;
    // The payload array starts zeroed, so copying the received bytes is the
    // zero-extension; the reader has checked len against maxLen.
    const std::size_t copy = len < m.maxLen ? len : m.maxLen;
    if (copy != 0) std::memcpy(p.Payload.data(), f.payload.data(), copy);
    codec::normalizeText(m, p.Payload.data());
    const bool v2 = p.Version == 2;
    p.RawLen = static_cast<std::uint8_t>(codec::encodedLength(m, p.Payload.data(), v2));

    // Where the re-encoded frame may differ from the received one, the
    // checksum is that of the re-encoded frame.
    if (m.hasText || (v2 && len > 1 && f.payload[len - 1] == 0)) {
        codec::FrameHeader rebuilt = h;
        rebuilt.version = p.Version;
        p.Checksum = codec::frameChecksum(rebuilt, p.RawPayload(), m.crcExtra);
    }
    return pkt;
}

}  // namespace kelvo
