// Turning a frame read by the codec into the Packet every output works on.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "codec/frame_reader.hpp"
#include "packet/packet.hpp"

namespace kelvo {

// A new Packet for frame `f`. An unset `t` stands for the current time.
// A known message's payload is decoded (zero-extended to maxLen, text cut at
// its first zero byte); the checksum is re-computed where the re-encoded
// frame differs from the received one (text fields, v2 trailing zeros).
PacketPtr frameToPacket(const codec::Frame& f, Time t);

// The same into an existing packet: a new one or one filled by this before
// (its payload bytes past the message are zero, which this keeps so). Only
// the bytes the old and the new message cover are written, not all 255.
void fillPacket(Packet& p, const codec::Frame& f, Time t);

// How many packets this thread has filled (fillPacket and frameToPacket):
// tests see with it which frames became packets.
std::uint64_t packetsFilledOnThisThread();

// Packets for a source that makes one per frame: a packet whose every
// reference the reader has dropped is filled again instead of allocating a
// new one. The reader may keep or hand on any packet: one still referenced
// is never touched again.
class PacketRecycler {
public:
    PacketPtr make(const codec::Frame& f, Time t);

private:
    // A few, so that a caller holding the previous packet while it asks for
    // the next one still gets one filled again.
    std::array<std::shared_ptr<Packet>, 4> slots_;
    std::size_t next_ = 0;
};

}  // namespace kelvo
