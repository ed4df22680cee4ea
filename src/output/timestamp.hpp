// Packet times as text: local wall time, UTC or Unix seconds.
#pragma once

#include <cstdint>
#include <string>

#include "packet/packet.hpp"

namespace kelvo {

enum class TimestampMode : std::uint8_t { Local, UTC, Unix };

// "2025-04-20 06:30:56.789" (local), "2025-04-20 04:30:56.789 UTC",
// "1745123456.789456s"; empty text for an unset time.
std::string formatTimestamp(const Time& t, TimestampMode mode);
// The same, appended to out.
void appendTimestamp(std::string& out, const Time& t, TimestampMode mode);
// Local times are cached per second; call after changing TZ and calling tzset().
void timeZoneChanged();

}  // namespace kelvo
