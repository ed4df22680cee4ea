#include "hexdump/hexdump.hpp"

#include "hexdump/packet_block.hpp"
#include "output/stdout_writer.hpp"
#include "output/timestamp.hpp"

namespace kelvo {

void dumpPacket(std::string& out, const Packet& pkt, std::int64_t number, bool include,
                int mode, int verbosity) {
    thread_local std::string timeText;  // reused: no allocation per packet
    timeText.clear();
    if (pkt.Timestamp.set) {
        appendTimestamp(timeText, pkt.Timestamp, mode);
        timeText += "  ";
    }
    appendPacketBlock(out, pkt, number, timeText, include, verbosity);
}

Error runHexdump(Source& src, const Filter* filter, std::int64_t count, bool include, int mode,
                 int verbosity) {
    return runHexdumpTo(1, src, filter, count, include, mode, verbosity);
}

Error runHexdumpTo(int fd, Source& src, const Filter* filter, std::int64_t count, bool include,
                   int mode, int verbosity) {
    // A live source gets each block written at once; a file's are gathered.
    StdoutWriter writer(fd, src.isLive());
    std::int64_t number = 0;
    std::int64_t shown = 0;
    for (;;) {
        PacketPtr pkt;
        Error err = src.Next(pkt);
        if (err) {
            Error werr = writer.flush();
            return isEOF(err) ? werr : err;
        }
        ++number;  // every delivered packet counts, shown or not
        if (!pkt || !Match(filter, *pkt)) continue;
        dumpPacket(writer.buffer(), *pkt, number, include, mode, verbosity);
        writer.buffer() += '\n';
        if (Error werr = writer.commit()) return werr;
        ++shown;
        if (count > 0 && shown >= count) return writer.flush();
    }
}

}  // namespace kelvo
