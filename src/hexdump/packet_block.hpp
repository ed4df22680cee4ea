// One packet's hex dump block: title line, coloured hex rows, field tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "packet/packet.hpp"

namespace kelvo {

// Appends the block to `out`. `timeText` is the formatted Timestamp followed
// by two blanks, or empty for a packet without time.
void appendPacketBlock(std::string& out, const Packet& pkt, std::int64_t number,
                       std::string_view timeText, bool include, int verbosity);

// The block in two parts, for output made before the packet's number is
// known (parallel reading): the title's start with the number padded to 4
// ("\033[1m#12  "), and everything after it.
void appendBlockNumber(std::string& out, std::int64_t number);
void appendBlockAfterNumber(std::string& out, const Packet& pkt, std::string_view timeText,
                            bool include, int verbosity);

}  // namespace kelvo
