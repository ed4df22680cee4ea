// Turning a frame read by the codec into the Packet every output works on.
#pragma once

#include "codec/frame_reader.hpp"
#include "packet/packet.hpp"

namespace kelvo {

// A new Packet for frame `f`. An unset `t` stands for the current time.
// A known message's payload is decoded (zero-extended to maxLen, text cut at
// its first zero byte); the checksum is re-computed where the re-encoded
// frame differs from the received one (text fields, v2 trailing zeros).
PacketPtr frameToPacket(const codec::Frame& f, Time t);

}  // namespace kelvo
