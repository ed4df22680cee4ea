// The link statistics as NDJSON: one "stream" object, then per link in
// ascending (sys, comp) order one "link" object followed by its "message"
// objects in ascending id order. Unknown values are null.
#pragma once

#include <string>

#include "output/timestamp.hpp"
#include "stats/engine.hpp"

namespace kelvo::stats {

// Appends every object, each on its own line. Times use the display mode
// (TimestampMode::Local, TimestampMode::UTC, TimestampMode::Unix) as NDJSON's "ts" does; rates,
// percentages and intervals are rounded to three decimals.
void appendJSON(std::string& out, const Summary& s, TimestampMode mode);

}  // namespace kelvo::stats
