/*
 * Drives the hex dump over a Source. Each packet that passes the filter gets a block numbered by
 * its position in the source, and a time text when the packet has a timestamp. With more than one
 * job and file access, parallel::run feeds frames to HexWorker instances. They build blocks
 * without numbers and mark where each block ends, and HexOutput prefixes each block with base +
 * index + 1. Otherwise a loop pulls packets one by one, counting frames the selector declined so
 * numbers stay source positions. It stops at end of input, an error, or opts.Count printed blocks.
 */
#include "hexdump/hexdump.hpp"

#include "hexdump/packet_block.hpp"
#include "output/frame_selection.hpp"
#include "output/ndjson.hpp"
#include "output/stdout_writer.hpp"
#include "output/timestamp.hpp"
#include "source/frame_to_packet.hpp"
#include "source/parallel.hpp"

namespace kelvo {

namespace {

// Clearing first keeps a reused buffer from carrying the previous packet's time. With no timestamp
// the text stays empty, so no epoch time is printed.
void appendTimeText(std::string& timeText, const Packet& pkt, TimestampMode mode) {
    timeText.clear();
    if (pkt.Timestamp.Set) {
        appendTimestamp(timeText, pkt.Timestamp, mode);
        timeText += "  ";
    }
}

// One worker's blocks, each without its number (a position in the whole
// source, which only the writing side knows): the record is the text after
// the number, and its mark's index gives the number.
class HexWorker : public parallel::Worker {
public:
    HexWorker(const Filter* filter, const PrintOptions& opts)
        : filter_(filter), header_(filter), opts_(opts), pkt_(std::make_unique<Packet>()) {}

    void frame(const codec::Frame& f, Time t, std::uint64_t index,
               parallel::Piece& out) override {
        // The cheap header check runs before the frame is decoded; only frames passing it are
        // filled and matched against the full filter.
        if (!header_.matches(f.header.sysID, f.header.compID, f.header.msgID, f.def)) return;
        fillPacket(*pkt_, f, t);
        if (!Match(filter_, *pkt_)) return;
        appendTimeText(timeText_, *pkt_, opts_.Mode);
        appendBlockAfterNumber(out.bytes, *pkt_, timeText_, opts_.Include, opts_.Verbosity);
        out.bytes += '\n';
        // end is the byte offset just past this block's trailing newline, and index is the frame's
        // position, later turned into its number.
        out.marks.push_back({static_cast<std::uint32_t>(out.bytes.size()), index});
    }

private:
    const Filter* filter_;
    HeaderFilter header_;
    PrintOptions opts_;
    // A single Packet is reused for every frame this worker handles.
    std::unique_ptr<Packet> pkt_;
    std::string timeText_;
};

class HexOutput : public parallel::Output {
public:
    HexOutput(int fd, std::int64_t count) : writer_(fd, false), count_(count) {}

    // Blocks are cut from p.bytes between consecutive mark ends and written after their number;
    // base 100 and index 4 give #105. Once count_ blocks are shown it sets done, stops and
    // flushes. Otherwise the output may stay buffered until flush().
    Error piece(parallel::Piece& p, std::uint64_t base, bool& done) override {
        std::uint32_t from = 0;
        for (const parallel::Mark& m : p.marks) {
            std::string& buf = writer_.buffer();
            appendBlockNumber(buf, static_cast<std::int64_t>(base + m.index + 1));
            buf.append(p.bytes, from, m.end - from);
            from = m.end;
            // Each block is committed on its own, and a write error ends the piece at once.
            if (Error err = writer_.commit(); err.failed()) return err;
            if (count_ > 0 && ++shown_ >= count_) {
                done = true;
                break;
            }
        }
        return done ? writer_.flush() : Error();
    }
    Error flush() { return writer_.flush(); }

private:
    StdoutWriter writer_;
    std::int64_t count_;
    std::int64_t shown_ = 0;
};

}  // namespace

void dumpPacket(std::string& out, const Packet& pkt, std::int64_t number,
                const PrintOptions& opts) {
    // thread_local, so concurrent callers never share this buffer.
    thread_local std::string timeText;  // reused: no allocation per packet
    appendTimeText(timeText, pkt, opts.Mode);
    appendPacketBlock(out, pkt, number, timeText, opts.Include, opts.Verbosity);
}

Error runHexdump(Source& src, const Filter* filter, const PrintOptions& opts) {
    return runHexdumpTo(1, src, filter, opts);
}

Error runHexdumpTo(int fd, Source& src, const Filter* filter, const PrintOptions& opts) {
    // The parallel path needs both Jobs > 1 and file access. Otherwise the sequential loop below
    // runs.
    if (opts.Jobs > 1) {
        if (std::optional<FileAccess> file = src.fileAccess()) {
            HexOutput out(fd, opts.Count);
            Error err = parallel::run(
                *file->input, file->tlog, parallelOptions(opts),
                [&] { return std::make_unique<HexWorker>(filter, opts); }, out);
            Error werr = out.flush();
            // An error from the run takes precedence over one from the final flush.
            return err.failed() ? err : werr;
        }
    }
    // Frames the filter rejects by their header are counted, not decoded.
    FilterSelector selector(filter);
    // The selector is installed only when the filter can reject something; otherwise the source
    // gets null.
    SelectorScope scope(src, selector.passesAll() ? nullptr : &selector);
    // A live source gets each block written at once; a file's are gathered.
    StdoutWriter writer(fd, src.IsLive());
    std::int64_t number = 0;
    std::int64_t shown = 0;
    for (;;) {
        Result<PacketPtr> next = src.Next();
        if (next.failed()) {
            Error werr = writer.flush();
            // At end of input the flush result becomes the return value. Any other source error is
            // returned unchanged, though the writer is flushed first.
            return isEOF(next.error()) ? werr : next.error();
        }
        // Every delivered packet counts, shown or not, and so does every
        // frame declined before it.
        number += static_cast<std::int64_t>(selector.takeDeclined()) + 1;
        const PacketPtr& pkt = next.value();
        // A null or rejected packet has already used up its number.
        if (!pkt || !Match(filter, *pkt)) continue;
        dumpPacket(writer.buffer(), *pkt, number, opts);
        writer.buffer() += '\n';
        if (Error werr = writer.commit(); werr.failed()) return werr;
        ++shown;
        // A Count of 0 or less never stops the loop.
        if (opts.Count > 0 && shown >= opts.Count) return writer.flush();
    }
}

}  // namespace kelvo
