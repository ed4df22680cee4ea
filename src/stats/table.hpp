// The link statistics as aligned plain-text tables: the stream, the links,
// each link's messages, the frame errors and the radio figures.
#pragma once

#include <string>

#include "output/timestamp.hpp"
#include "stats/engine.hpp"

namespace kelvo::stats {

struct TableOptions {
    int width = 0;       // columns to fit in by cutting message names; 0: no limit
    bool color = false;  // a loss above 1 % in red
    TimestampMode mode = TimestampMode::Local;
};

// The whole summary, every line ending in a line break.
std::string formatTable(const Summary& s, const TableOptions& o);

// Text of a loss percentage, "0.25%"; and whether it stands out.
std::string lossText(double pct);
bool lossStandsOut(double pct);

// Text of a rate or an interval: two decimals below 10, one below 10000,
// none above; "-" when unknown.
std::string figureText(std::optional<double> v);

}  // namespace kelvo::stats
