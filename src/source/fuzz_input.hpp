// What the fuzz targets share: how an input is split into reads and which
// times its packets get, both close to what the program meets in use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo::fuzzing {

// Read sizes for an input: a file read or a datagram hands the program large
// pieces, so most inputs are read whole; some come in 512-byte or small odd
// pieces so that frames and records split across reads stay covered. The
// first byte chooses and stays part of the input (so a sample log or frame
// file is a seed as it is).
inline std::size_t chunkFor(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return SIZE_MAX;
    switch (data[0] & 7) {
    case 5: return 512;
    case 6: return 61;
    case 7: return 7 + (data[0] >> 3);  // 7 to 38
    default: return SIZE_MAX;
    }
}

// 2025-04-20 12:34:56 UTC, the sample writer's start.
constexpr std::int64_t kStartMicros = 1'745'152'496'000'000;

// A packet time from 8 input bytes: mostly within about 50 days after the
// start (the range logs hold), one in sixteen anywhere in 64 bits, so that
// the far past and future are still covered without making every input pay
// for the slow paths of far-off times.
inline std::int64_t timeFrom(const std::uint8_t* b, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n && i < 8; ++i) v = (v << 8) | b[i];
    if ((v & 15) == 15) return static_cast<std::int64_t>(v);
    return kStartMicros + static_cast<std::int64_t>((v >> 4) % (50ull * 86400 * 1'000'000));
}

}  // namespace kelvo::fuzzing
