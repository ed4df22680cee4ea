// Fuzzes the printers of what came off the wire: the hex dump with its field
// tree at every verbosity, and the live view's stream rows and bandwidth
// group keys. Whatever the frames hold, the text must be valid UTF-8 whose
// only escapes are kelvo's own colour switches and whose only control
// character is the newline between lines (none inside a row or a key).
#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/byte_reader.hpp"
#include "codec/frame_reader.hpp"
#include "hexdump/hexdump.hpp"
#include "source/frame_to_packet.hpp"
#include "source/fuzz_input.hpp"
#include "source/text_check.hpp"
#include "term/style.hpp"
#include "tui/bandwidth.hpp"
#include "tui/model.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo::term::setColorEnabled(true);  // the live view as on a colour terminal
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvo;
    codec::MemoryReader mem({data, size}, fuzzing::chunkFor(data, size));
    codec::BufferedReader buf(mem);
    codec::FrameReader reader(buf);
    static std::string out, key;
    for (int i = 0;; ++i) {
        codec::Frame f;
        Error err;
        const auto r = reader.read(f, err);
        if (r == codec::ReadResult::Error) break;
        if (r != codec::ReadResult::Frame) continue;
        const PacketPtr p =
            frameToPacket(f, Time::FromMicros(fuzzing::timeFrom(f.payload.data(), f.payload.size())));

        PrintOptions opts;
        opts.Mode = static_cast<TimestampMode>(i % 3);
        for (int v = 0; v <= 2; ++v) {
            opts.Verbosity = v;
            opts.Include = (i + v) % 2 == 0;
            out.clear();
            dumpPacket(out, *p, i + 1, opts);
            if (out.empty()) std::abort();
            fuzzing::checkColouredText(out, "\n");
        }

        // Narrow, usual and wide windows: the fields column is cut to fit.
        static constexpr int widths[] = {40, 80, 83, 200};
        const std::string row = formatStreamRow(*p, widths[i % 4]);
        fuzzing::checkColouredText(row, "");

        for (GroupBy g : {GroupBy::origin, GroupBy::sys, GroupBy::comp, GroupBy::msg,
                          GroupBy::msgOrigin}) {
            key.clear();
            const std::string_view k = groupKey(*p, g, key);
            if (k.empty()) std::abort();
            fuzzing::checkTerminalText(k, "");
        }
    }
    return 0;
}
