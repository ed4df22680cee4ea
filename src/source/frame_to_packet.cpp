#include "source/frame_to_packet.hpp"

#include <atomic>
#include <cstring>

#include "codec/encoder.hpp"

namespace kelvo {

namespace {
thread_local std::uint64_t packetsFilled = 0;
}  // namespace

std::uint64_t packetsFilledOnThisThread() { return packetsFilled; }

void fillPacket(Packet& p, const codec::Frame& f, Time t) {
    ++packetsFilled;
    // Bytes the previous message may have left: everything past them is zero.
    const std::size_t dirty = p.Def != nullptr ? p.Def->maxLen : p.RawLen;

    p.Timestamp = t.Set ? t : Time::Now();
    const codec::FrameHeader& h = f.header;
    p.Version = h.version == 1 ? 1 : 2;
    if (p.Version == 2) {
        p.IncompatFlags = h.incompatFlags;
        p.CompatFlags = h.compatFlags;
    } else {
        p.IncompatFlags = 0;
        p.CompatFlags = 0;
    }
    p.Seq = h.seq;
    p.SysID = h.sysID;
    p.CompID = h.compID;
    p.MsgID = h.msgID;
    p.Checksum = f.checksum;
    p.WireLen = static_cast<std::uint16_t>(f.bytes.size());

    const std::size_t len = f.payload.size();
    std::uint8_t* const payload = p.Payload.data();
    if (f.def == nullptr) {
        p.Def = nullptr;
        p.SetRawMessage();
        p.RawLen = static_cast<std::uint8_t>(len);
        if (len != 0) std::memcpy(payload, f.payload.data(), len);
        if (dirty > len) std::memset(payload + len, 0, dirty - len);
        return;
    }

    const codec::MessageDef& m = *f.def;
    p.Def = &m;
    p.ClearRawMessage();
    // Copying the received bytes and zeroing up to maxLen is the
    // zero-extension; the reader has checked len against maxLen.
    const std::size_t copy = len < m.maxLen ? len : m.maxLen;
    if (copy != 0) std::memcpy(payload, f.payload.data(), copy);
    const std::size_t zeroTo = dirty > m.maxLen ? dirty : m.maxLen;
    if (zeroTo > copy) std::memset(payload + copy, 0, zeroTo - copy);
    codec::normalizeText(m, payload);
    const bool v2 = p.Version == 2;
    p.RawLen = static_cast<std::uint8_t>(codec::encodedLength(m, payload, v2));

    // Where the re-encoded frame may differ from the received one, the
    // checksum is that of the re-encoded frame.
    if (m.hasText || (v2 && len > 1 && f.payload[len - 1] == 0)) {
        codec::FrameHeader rebuilt = h;
        rebuilt.version = p.Version;
        p.Checksum = codec::frameChecksum(rebuilt, p.RawPayload(), m.crcExtra);
    }
}

PacketPtr frameToPacket(const codec::Frame& f, Time t) {
    auto pkt = std::make_shared<Packet>();
    fillPacket(*pkt, f, t);
    return pkt;
}

PacketPtr PacketRecycler::make(const codec::Frame& f, Time t) {
    for (std::size_t tries = 0; tries < slots_.size(); ++tries) {
        std::shared_ptr<Packet>& slot = slots_[next_];
        next_ = (next_ + 1) % slots_.size();
        if (slot && slot.use_count() == 1) {
            // The last other reference may have been dropped on another
            // thread: its reads of the packet happen before this refill.
            std::atomic_thread_fence(std::memory_order_acquire);
            fillPacket(*slot, f, t);
            return slot;
        }
    }
    // All held elsewhere (or not made yet): a new packet takes a slot over.
    std::shared_ptr<Packet>& slot = slots_[next_];
    next_ = (next_ + 1) % slots_.size();
    slot = std::make_shared<Packet>();
    fillPacket(*slot, f, t);
    return slot;
}

}  // namespace kelvo
