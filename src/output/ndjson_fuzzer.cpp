// Fuzzes the whole path from raw bytes to NDJSON text: every frame the reader
// accepts must become one line of valid UTF-8 with no raw control character
// (C0, DEL, C1).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "codec/byte_reader.hpp"
#include "codec/frame_reader.hpp"
#include "output/ndjson.hpp"
#include "output/timestamp.hpp"
#include "source/frame_to_packet.hpp"
#include "source/fuzz_input.hpp"
#include "source/text_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvo;
    codec::MemoryReader mem({data, size}, fuzzing::chunkFor(data, size));
    codec::BufferedReader buf(mem);
    codec::FrameReader reader(buf);
    static std::string line;  // one buffer for every line, as the printer keeps one
    for (int i = 0;; ++i) {
        codec::Frame f;
        Error err;
        auto r = reader.read(f, err);
        if (r == codec::ReadResult::Error) break;
        if (r != codec::ReadResult::Frame) continue;
        // The time comes from the frame itself: mostly a log's range, now and
        // then far past or future.
        const std::int64_t us = fuzzing::timeFrom(f.payload.data(), f.payload.size());
        PacketPtr p = frameToPacket(f, Time::FromMicros(us));
        line.clear();
        PrintOptions opts;
        opts.Include = i % 2 == 0;
        opts.Mode = static_cast<TimestampMode>(i % 3);
        packetToJSON(line, *p, opts);
        if (line.empty() || line.front() != '{' || line.back() != '}') std::abort();
        fuzzing::checkJSONLine(line);
    }
    return 0;
}
