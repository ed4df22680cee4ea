// Packet times as text: local wall time, UTC or Unix seconds.
#pragma once

#include <string>

#include "packet/packet.hpp"

namespace kelvo {

enum DisplayMode : int { DisplayLocal = 0, DisplayUTC = 1, DisplayUnix = 2 };

// "2025-04-20 06:30:56.789" (local), "2025-04-20 04:30:56.789 UTC",
// "1745123456.789456s"; empty text for an unset time. Other modes show local time.
std::string formatTimestamp(const Time& t, int mode);
// The same, appended to out.
void appendTimestamp(std::string& out, const Time& t, int mode);
// Local times are cached per second; call after changing TZ and calling tzset().
void timeZoneChanged();

}  // namespace kelvo
