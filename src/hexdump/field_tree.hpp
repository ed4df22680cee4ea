// The header and field tree under the hex rows: a three-column table drawn
// as a tree whose branch glyphs carry the colour of each field's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "hexdump/block_plan.hpp"
#include "hexdump/hex_rows.hpp"
#include "packet/packet.hpp"

namespace kelvo {

struct HeaderField {
    std::string_view name;
    std::string_view typeName;
    std::string value;
};

// The frame header's rows: ten for version 2, eight for version 1.
std::vector<HeaderField> buildHeaderFields(const Packet& pkt);

// An enum value (held as uint64) as "0x81" and as "129".
std::string hexUint(std::uint64_t value);
std::string decimalUint(std::uint64_t value);

// A float in "%.7g" form with NaN, +Inf and -Inf spelled out.
std::string formatFloat(double value);

// Text of a field that holds no enum: numbers in decimal or "%.7g" form,
// arrays as "[1, 2, 3]", text without its trailing NULs and with control
// characters escaped so that wire data cannot drive the terminal.
std::string formatScalar(const FieldValue& value);

// The table: heading, rule, with `include` the header rows, then the
// payload fields in declaration order. Verbosity 0 shows enum values as
// numbers; 1 or more as names, with multi-flag bitmasks one flag per line.
void printFields(std::string& out, const Packet& pkt, const AnnotationMap& annotations,
                 bool include, int verbosity);

// printFields with the branch colour of every payload row given by
// declaration index and the row texts taken from the message's plan.
void appendFieldTree(std::string& out, const Packet& pkt, const MessagePlan& plan,
                     std::span<const std::string_view> colors, bool include, int verbosity);

}  // namespace kelvo
