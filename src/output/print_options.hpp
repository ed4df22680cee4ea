// What the command line asks of the NDJSON and hex dump loops.
#pragma once

#include <cstdint>

#include "output/timestamp.hpp"

namespace kelvo {

struct PrintOptions {
    bool Include = false;       // the header values as well (--include)
    std::int64_t Count = 0;     // stop after this many printed packets; 0 or less: no limit
    TimestampMode Mode = TimestampMode::Local;
    int Verbosity = 0;          // the -v count (the hex dump's enum names and descriptions)
};

}  // namespace kelvo
