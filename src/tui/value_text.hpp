// Field values as the stream rows show them: the default text form of each
// value (shortest floats, arrays in brackets, enum text).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "packet/packet.hpp"

namespace kelvo {

// Shortest text that reads back to the same value at its own width, with an
// exponent ("1e+06", "1.5e-05") when the decimal exponent is below -4 or at least 6.
void appendShortFloat(std::string& out, double v, bool single);

// The default text form of a field's value. Text is returned as it came from
// the wire; the caller makes it safe for the terminal.
void appendValueText(std::string& out, const FieldValue& v);

// Up to max fields of the packet: the preferred ones first, in preference
// order, then others from the message.
std::vector<const codec::FieldDef*> topFields(const Packet& p, std::size_t max);

}  // namespace kelvo
