// The header and field tree under the hex rows: a three-column table drawn
// as a tree whose branch glyphs carry the colour of each field's bytes.
#pragma once

#include <string>

#include "hexdump/block_plan.hpp"
#include "packet/packet.hpp"

namespace kelvo {

// A float in "%.7g" form with NaN, +Inf and -Inf spelled out.
void appendFloat(std::string& out, double value);

// Text of a field that holds no enum: numbers in decimal or "%.7g" form,
// arrays as "[1, 2, 3]", text without its trailing NULs and with control
// characters escaped so that wire data cannot drive the terminal.
void appendScalar(std::string& out, const FieldValue& value);

// The table: heading, rule, with `include` the frame header's rows, then the
// payload fields in declaration order, their row texts taken from the
// message's plan. A row's branch has the colour of the field's bytes, or none
// when the packet's payload does not reach the field. Verbosity 0 shows enum
// values as numbers; 1 or more as names, with multi-flag bitmasks one flag
// per line; 2 or more adds each value's units after it.
void appendFieldTree(std::string& out, const Packet& pkt, const MessagePlan& plan, bool include,
                     int verbosity);

}  // namespace kelvo
