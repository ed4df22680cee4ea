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
    // Threads reading a regular file (-j); 1 is the sequential reader. The
    // chunk and sync sizes are for tests (0: chosen by the file's size).
    int Jobs = 1;
    std::uint64_t ChunkBytes = 0;
    std::uint64_t SyncBytes = 0;
};

}  // namespace kelvo
