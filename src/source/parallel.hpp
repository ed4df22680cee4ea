// Parallel reading of a file: the file is cut into chunks that worker
// threads read at once, each turning its frames into output text (or
// records), which the calling thread writes in file order.
//
// A chunk boundary may fall anywhere: inside a record, inside damaged bytes.
// So each worker first reads its chunk speculatively, from the chunk's first
// byte, for syncBytes or a little more without output, and notes the reader's
// state at the first frame end after that (its handoff: the position and what
// else decides how reading goes on, codec::ReaderState). Its output starts
// there. The worker before it reads on past its own chunk's end until its
// reader stands at that same position in that same state: from there on the
// two readers would read alike, so its output ends there and the next one's
// takes over, and together they are what one reader would have made. Where
// the states never meet (damage that the two readers took differently), the
// earlier worker passes the handoff and simply reads on through the next
// chunk, whose own output is dropped: that stretch is read sequentially.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "codec/frame_reader.hpp"
#include "packet/packet.hpp"
#include "source/source.hpp"

namespace kelvo::parallel {

// One output record's end in Piece::bytes and its frame's index: how many
// frames its stream delivered before it (hex dump numbers come from it).
struct Mark {
    std::uint32_t end = 0;
    std::uint64_t index = 0;
};

// A stretch of output of one stream, in order.
struct Piece {
    std::string bytes;
    std::vector<Mark> marks;
};

// Turns frames into output; one per worker thread, used for one chunk after
// another.
class Worker {
public:
    virtual ~Worker() = default;
    // A frame of the stream, with its record time (a raw frame file's
    // frames get the time their chunk was taken up: times never go back in
    // output order). `index` counts the frames the stream delivered before
    // this one, whether they made output or not.
    virtual void frame(const codec::Frame& f, Time t, std::uint64_t index, Piece& out) = 0;
};

// Takes the pieces on the calling thread, in file order.
class Output {
public:
    virtual ~Output() = default;
    // `base` is the number of frames delivered before the piece's stream
    // (base + Mark::index is a frame's index in the file). An error stops
    // the run with it; `done` stops it without one (a count reached): the
    // frame errors run() then adds are those of the streams before this
    // piece's, the rest is the output's to add.
    // The piece is the output's to change (cut at a count, colour stripped).
    virtual Error piece(Piece& p, std::uint64_t base, bool& done) = 0;
};

struct Options {
    int jobs = 2;
    std::uint64_t chunkBytes = 0;  // 0: chosen by the file's size
    std::uint64_t syncBytes = 0;   // 0: the default (64 KB, less for small chunks)
    std::size_t pieceBytes = 512 * 1024;
    std::size_t piecesAhead = 8;  // per stream, made but not yet taken
    // Streams are taken up at most this far ahead of the one being written
    // (0: jobs + 1), which bounds memory and what -n reads in vain.
    std::size_t streamsAhead = 0;
    bool countErrors = false;  // sum frame errors up (link statistics)
};

// The chunk size for a file of `size` bytes read by `jobs` threads: several
// chunks per thread so that the threads stay busy to the end, 256 KB up to
// 2 GB files, then growing to 1 MB at 8 GB.
std::uint64_t chunkBytesFor(std::uint64_t size, int jobs);

// Reads the whole input (tlog: a telemetry log, else raw frames) and hands
// the output to `out`. Returns the input's failure, if any, after all output
// that comes before it (end of input is no error), or out's error. With
// `counts`, adds the frame errors of the input read to them.
Error run(RandomAccessInput& input, bool tlog, const Options& opts,
          const std::function<std::unique_ptr<Worker>()>& makeWorker, Output& out,
          codec::FrameErrorCounts* counts = nullptr);

// The number of CPUs this process may use: its affinity mask, bounded by a
// cgroup CPU quota (cpu.max), at least 1.
int availableCPUs();

}  // namespace kelvo::parallel
