// The generated tables behind catalogue.hpp; only catalogue.cpp and the
// generated file include this.
#pragma once

#include <cstdint>
#include <span>

#include "codec/catalogue.hpp"

namespace kelvo::codec::tables {

extern const std::span<const MessageDef> messages;     // dialect order
extern const std::span<const EnumDef> enums;           // order of first declaration
extern const std::span<const std::uint32_t> sortedIds; // message ids, ascending
extern const std::span<const std::uint16_t> indexById; // messages index for each sortedIds entry
extern const std::span<const std::uint16_t> enumsByName;  // enums indexes, names ascending

}  // namespace kelvo::codec::tables
