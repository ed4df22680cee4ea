// Fuzzes the whole path from raw bytes to NDJSON text: every frame the reader
// accepts must become one line of valid UTF-8 with no raw control bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "codec/byte_reader.hpp"
#include "codec/frame_reader.hpp"
#include "output/ndjson.hpp"
#include "output/timestamp.hpp"
#include "source/frame_to_packet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvo;
    codec::MemoryReader mem({data, size}, 61);  // odd chunks split frames across reads
    codec::BufferedReader buf(mem);
    codec::FrameReader reader(buf);
    std::string line;
    for (int i = 0; i < 100000; ++i) {
        codec::Frame f;
        Error err;
        auto r = reader.read(f, err);
        if (r == codec::ReadResult::Error) break;
        if (r != codec::ReadResult::Frame) continue;
        // Times from the far past to the far future, taken from the frame itself.
        std::int64_t us = 0;
        for (auto b : f.payload.first(std::min<std::size_t>(8, f.payload.size())))
            us = (us << 8) | b;
        PacketPtr p = frameToPacket(f, Time::FromMicros(us));
        line.clear();
        PrintOptions opts;
        opts.Include = i % 2 == 0;
        opts.Mode = static_cast<TimestampMode>(i % 3);
        packetToJSON(line, *p, opts);
        for (unsigned char c : line)
            if (c < 0x20) std::abort();
        if (line.empty() || line.front() != '{' || line.back() != '}') std::abort();
    }
    return 0;
}
