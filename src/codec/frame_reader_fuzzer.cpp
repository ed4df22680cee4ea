// Fuzzes the raw-stream frame reader and Packet building: any bytes give
// packets, skipped frames and a clean end, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/frame_reader.hpp"
#include "source/frame_to_packet.hpp"
#include "source/fuzz_input.hpp"
#include "source/packet_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvo::codec::MemoryReader mem({data, size}, kelvo::fuzzing::chunkFor(data, size));
    kelvo::codec::BufferedReader in(mem);
    kelvo::codec::FrameReader fr(in);
    std::size_t steps = 0;
    for (;;) {
        kelvo::codec::Frame f;
        kelvo::Error err;
        auto r = fr.read(f, err);
        // Every result but the end consumes at least one byte.
        if (++steps > size + 1) __builtin_trap();
        if (r == kelvo::codec::ReadResult::Error) {
            if (err.message() != "EOF") __builtin_trap();
            break;
        }
        if (r == kelvo::codec::ReadResult::Frame) {
            kelvo::fuzzing::checkPacket(*kelvo::frameToPacket(f, kelvo::Time::FromMicros(kelvo::fuzzing::kStartMicros)));
        }
    }
    return 0;
}
