// Fuzzes the telemetry-log reader and Packet building.
#include <cstddef>
#include <cstdint>

#include "codec/tlog_reader.hpp"
#include "source/frame_to_packet.hpp"
#include "source/fuzz_input.hpp"
#include "source/packet_check.hpp"

// Each run feeds the whole input to one reader, which takes it in chunks whose size chunkFor
// derives from the same bytes, so buffer refills fall at varying places.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvo::codec::MemoryReader mem({data, size}, kelvo::fuzzing::chunkFor(data, size));
    kelvo::codec::BufferedReader in(mem);
    kelvo::codec::TlogReader tr(in);
    std::size_t steps = 0;
    for (;;) {
        kelvo::codec::Frame f;
        kelvo::Error err;
        std::int64_t us = 0;
        auto r = tr.read(us, f, err);
        // A run may make at most size + 1 reads; more than that means some read consumed nothing,
        // and the run traps.
        if (++steps > size + 1) __builtin_trap();
        if (r == kelvo::codec::ReadResult::Error) {
            // Only an error that isEOF accepts may end a run; any other error traps.
            if (!kelvo::isEOF(err)) __builtin_trap();
            break;
        }
        if (r == kelvo::codec::ReadResult::Frame) {
            // Each good frame becomes a Packet stamped with its record's time, and checkPacket
            // then examines it.
            kelvo::fuzzing::checkPacket(*kelvo::frameToPacket(f, kelvo::Time::FromMicros(us)));
        }
    }
    return 0;
}
