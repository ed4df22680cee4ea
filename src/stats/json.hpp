// The link statistics as NDJSON: one "stream" object, then per link in
// ascending (sys, comp) order one "link" object followed by its "message"
// objects in ascending id order. Unknown values are null.
#pragma once

#include <string>

#include "stats/engine.hpp"

namespace kelvo::stats {

// Appends every object, each on its own line. Times use the display mode
// (DisplayLocal, DisplayUTC, DisplayUnix) as NDJSON's "ts" does; rates,
// percentages and intervals are rounded to three decimals.
void appendJSON(std::string& out, const Summary& s, int mode);

}  // namespace kelvo::stats
