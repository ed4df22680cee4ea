#include "hexdump/hexdump.hpp"

#include "hexdump/packet_block.hpp"
#include "output/stdout_writer.hpp"
#include "output/timestamp.hpp"

namespace kelvo {

void dumpPacket(std::string& out, const Packet& pkt, std::int64_t number,
                const PrintOptions& opts) {
    thread_local std::string timeText;  // reused: no allocation per packet
    timeText.clear();
    if (pkt.Timestamp.Set) {
        appendTimestamp(timeText, pkt.Timestamp, opts.Mode);
        timeText += "  ";
    }
    appendPacketBlock(out, pkt, number, timeText, opts.Include, opts.Verbosity);
}

Error runHexdump(Source& src, const Filter* filter, const PrintOptions& opts) {
    return runHexdumpTo(1, src, filter, opts);
}

Error runHexdumpTo(int fd, Source& src, const Filter* filter, const PrintOptions& opts) {
    // A live source gets each block written at once; a file's are gathered.
    StdoutWriter writer(fd, src.IsLive());
    std::int64_t number = 0;
    std::int64_t shown = 0;
    for (;;) {
        Result<PacketPtr> next = src.Next();
        if (next.failed()) {
            Error werr = writer.flush();
            return isEOF(next.error()) ? werr : next.error();
        }
        ++number;  // every delivered packet counts, shown or not
        const PacketPtr& pkt = next.value();
        if (!pkt || !Match(filter, *pkt)) continue;
        dumpPacket(writer.buffer(), *pkt, number, opts);
        writer.buffer() += '\n';
        if (Error werr = writer.commit(); werr.failed()) return werr;
        ++shown;
        if (opts.Count > 0 && shown >= opts.Count) return writer.flush();
    }
}

}  // namespace kelvo
