// `kelvo stats`: reads a source to its end (or to --count packets) and prints
// the link statistics as tables or NDJSON. On a live source it redraws the
// tables in place about once a second while standard output is a terminal,
// and Ctrl-C ends the run with the final summary.
#pragma once

#include <cstdint>

#include "filter/filter.hpp"
#include "output/timestamp.hpp"
#include "base/error.hpp"
#include "source/source.hpp"

namespace kelvo::stats {

struct StatsOptions {
    std::int64_t count = 0;  // matching packets to read; 0 or less: no limit
    bool json = false;
    TimestampMode mode = TimestampMode::Local;
    // Threads reading a regular file (-j); 1 reads sequentially. The chunk
    // and sync sizes are for tests (0: chosen by the file's size).
    int jobs = 1;
    std::uint64_t chunkBytes = 0;
    std::uint64_t syncBytes = 0;
};

// Where the summary goes and what kind of place it is.
struct StatsOutput {
    int fd = 1;
    bool terminal = false;  // redraw live sources in place; lines fit the window
    bool color = false;
};

// On standard output: a terminal gets redraws and, unless NO_COLOR says
// otherwise, colour.
Error runStats(Source& src, const Filter* filter, const StatsOptions& opts);
Error runStatsTo(const StatsOutput& out, Source& src, const Filter* filter,
                 const StatsOptions& opts);

}  // namespace kelvo::stats
