#include "source/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "codec/tlog_reader.hpp"
#include "source/io_readers.hpp"

namespace kelvo::parallel {
namespace {

constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr std::uint64_t kDefaultSync = 64 * 1024;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// One reader over the input from an offset on: a telemetry-log reader or a
// frame reader, as the sequential file source has, in a larger buffer.
class ChunkReader {
public:
    ChunkReader(RandomAccessInput& input, std::uint64_t offset, bool tlog,
                codec::FrameErrorCounts* counts)
        : range_(input, offset), in_(range_, kReadBuffer) {
        if (tlog) {
            tlog_.emplace(in_);
            tlog_->setErrorCounts(counts);
        } else {
            raw_.emplace(in_);
            raw_->setErrorCounts(counts);
        }
    }

    // The position of the next read.
    std::uint64_t pos() const { return range_.offset() - in_.buffered(); }
    codec::ReaderState state() const {
        if (tlog_) return tlog_->state();
        codec::ReaderState s;
        s.damaged = raw_->damagedLeft();
        return s;
    }
    codec::ReadResult read(codec::Frame& f, std::int64_t& micros, Error& err) {
        if (tlog_) return tlog_->read(micros, f, err);
        return raw_->read(f, err);
    }

private:
    RangeReader range_;
    codec::BufferedReader in_;
    std::optional<codec::TlogReader> tlog_;
    std::optional<codec::FrameReader> raw_;
};

// Reads from the chunk's first byte, without output, to the first frame end
// at or after minPos. False when the input ends (or fails) first, or when
// no frame ends before maxPos (a long stretch of garbage: the chunk before
// reads through it instead of every chunk's search reading to the end).
bool syncTo(ChunkReader& r, std::uint64_t minPos, std::uint64_t maxPos,
            const std::atomic<bool>& stop) {
    codec::Frame f;
    Error err;
    std::int64_t us = 0;
    bool afterFrame = false;
    for (;;) {
        const std::uint64_t pos = r.pos();
        if (afterFrame && pos >= minPos) return true;
        if (pos >= maxPos || stop.load(std::memory_order_relaxed)) return false;
        switch (r.read(f, us, err)) {
        case codec::ReadResult::Frame: afterFrame = true; break;
        case codec::ReadResult::FrameError: afterFrame = false; break;
        case codec::ReadResult::Error: return false;
        }
    }
}

bool before(const Time& a, const Time& b) {
    return a.Sec < b.Sec || (a.Sec == b.Sec && a.Nsec < b.Nsec);
}

struct Handoff {
    bool ready = false;
    bool syncing = false;
    bool exists = false;  // false: the input ended (or failed) before one
    std::uint64_t pos = 0;
    codec::ReaderState state;
};

struct Chunk {
    std::uint64_t start = 0;
    Handoff handoff;
    // The chunk's stream: its output from its handoff on.
    bool claimed = false;
    std::atomic<bool> cancelled{false};  // its output will not be used
    // A few pieces at most; a vector costs nothing until used (a deque
    // allocates at once, for each of the file's many chunks).
    std::vector<std::unique_ptr<Piece>> ready;
    bool finished = false;
    std::uint64_t delivered = 0;
    bool failed = false;
    Error err;
    std::size_t endChunk = kNone;  // the chunk at whose handoff it ended; kNone: input end
    codec::FrameErrorCounts counts;
    Time time;  // for a raw frame file's packets
};

class Engine {
public:
    Engine(RandomAccessInput& input, bool tlog, const Options& opts)
        : input_(input), tlog_(tlog), opts_(opts) {
        const std::uint64_t size = input.size();
        chunkBytes_ = opts.chunkBytes > 0 ? opts.chunkBytes : chunkBytesFor(size, opts.jobs);
        syncBytes_ = opts.syncBytes > 0 ? opts.syncBytes
                                        : std::min<std::uint64_t>(kDefaultSync, chunkBytes_ / 4 + 1);
        const std::uint64_t n = size == 0 ? 1 : (size + chunkBytes_ - 1) / chunkBytes_;
        chunks_ = std::vector<Chunk>(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < chunks_.size(); ++i) chunks_[i].start = i * chunkBytes_;
        ahead_ = opts.streamsAhead > 0 ? opts.streamsAhead
                                       : static_cast<std::size_t>(std::max(1, opts.jobs)) + 1;
        chunks_[0].handoff.ready = true;
        chunks_[0].handoff.exists = true;
    }

    Error run(const std::function<std::unique_ptr<Worker>()>& makeWorker, Output& out,
              codec::FrameErrorCounts* counts) {
        const int threads =
            static_cast<int>(std::min<std::size_t>(std::max(1, opts_.jobs), chunks_.size()));
        std::vector<std::thread> pool;
        pool.reserve(static_cast<std::size_t>(threads));
        for (int i = 0; i < threads; ++i) {
            pool.emplace_back([this, &makeWorker] {
                std::unique_ptr<Worker> w = makeWorker();
                work(*w);
            });
        }
        Error result = consume(out, counts);
        {
            std::lock_guard lock(mu_);
            stop_.store(true);
        }
        notifyAll();
        for (std::thread& t : pool) t.join();
        return result;
    }

private:
    void notifyAll() {
        outCv_.notify_all();
        spaceCv_.notify_all();
        handoffCv_.notify_all();
        claimCv_.notify_all();
    }

    bool stopped(std::size_t c) const {
        return stop_.load(std::memory_order_relaxed) ||
               chunks_[c].cancelled.load(std::memory_order_relaxed);
    }

    std::unique_ptr<Piece> takePiece() {
        std::lock_guard lock(mu_);
        if (free_.empty()) return std::make_unique<Piece>();
        std::unique_ptr<Piece> p = std::move(free_.back());
        free_.pop_back();
        return p;
    }

    void givePiece(std::unique_ptr<Piece> p) {
        p->bytes.clear();
        p->marks.clear();
        std::lock_guard lock(mu_);
        free_.push_back(std::move(p));
    }

    void work(Worker& w) {
        for (;;) {
            std::size_t c;
            {
                std::unique_lock lock(mu_);
                // No further ahead of the stream being written than allowed:
                // finished streams wait with their output until written.
                claimCv_.wait(lock, [&] { return stop_.load() || next_ <= cur_ + ahead_; });
                while (next_ < chunks_.size() && chunks_[next_].cancelled.load()) ++next_;
                if (stop_.load() || next_ >= chunks_.size()) return;
                c = next_++;
                Chunk& ch = chunks_[c];
                ch.claimed = true;
                // Taken up in file order under the lock: never earlier than
                // the chunk before.
                Time now = Time::Now();
                if (before(now, lastTime_)) now = lastTime_;
                lastTime_ = now;
                ch.time = now;
            }
            process(c, w);
        }
    }

    // The handoff of chunk t, waiting while another thread works it out, or
    // working it out here when no thread has taken the chunk up yet.
    std::optional<Handoff> handoff(std::size_t t) {
        std::unique_lock lock(mu_);
        Handoff& h = chunks_[t].handoff;
        if (!h.ready && !h.syncing) {
            h.syncing = true;
            lock.unlock();
            codec::FrameErrorCounts scratch;
            ChunkReader r(input_, chunks_[t].start, tlog_, opts_.countErrors ? &scratch : nullptr);
            publish(t, r, sync(r, t));
            lock.lock();
        }
        handoffCv_.wait(lock, [&] { return h.ready || stop_.load(); });
        if (!h.ready) return std::nullopt;
        return h;
    }

    bool sync(ChunkReader& r, std::size_t c) {
        const std::uint64_t from = chunks_[c].start + syncBytes_;
        return syncTo(r, from, from + chunkBytes_ + 64 * 1024, stop_);
    }

    void publish(std::size_t t, const ChunkReader& r, bool found) {
        {
            std::lock_guard lock(mu_);
            Handoff& h = chunks_[t].handoff;
            if (!h.ready) {
                h.ready = true;
                h.exists = found;
                h.pos = r.pos();
                h.state = r.state();
            }
        }
        handoffCv_.notify_all();
    }

    // Queues a full piece; false when the stream's output is no longer wanted.
    bool push(std::size_t c, std::unique_ptr<Piece>& piece) {
        std::unique_lock lock(mu_);
        Chunk& ch = chunks_[c];
        spaceCv_.wait(lock, [&] { return ch.ready.size() < opts_.piecesAhead || stopped(c); });
        if (stopped(c)) return false;
        ch.ready.push_back(std::move(piece));
        // Only the stream being written is waited for.
        const bool waitedFor = c == cur_;
        lock.unlock();
        if (waitedFor) outCv_.notify_one();
        return true;
    }

    void finish(std::size_t c, std::unique_ptr<Piece> piece, std::uint64_t delivered,
                const codec::FrameErrorCounts& counts, std::size_t endChunk, Error err,
                bool failed) {
        {
            std::lock_guard lock(mu_);
            Chunk& ch = chunks_[c];
            if (!piece->bytes.empty() || !piece->marks.empty()) ch.ready.push_back(std::move(piece));
            ch.finished = true;
            ch.delivered = delivered;
            ch.counts = counts;
            ch.endChunk = endChunk;
            ch.err = std::move(err);
            ch.failed = failed;
        }
        outCv_.notify_one();
    }

    void process(std::size_t c, Worker& w) {
        codec::FrameErrorCounts counts;
        Chunk& ch = chunks_[c];
        ChunkReader r(input_, ch.start, tlog_, opts_.countErrors ? &counts : nullptr);
        if (c > 0) {
            {
                std::lock_guard lock(mu_);
                if (!ch.handoff.ready) ch.handoff.syncing = true;
            }
            const bool found = sync(r, c);
            publish(c, r, found);
            if (!found) return;  // no stream starts in this chunk
            counts = {};         // what the sync read belongs to the stream before
        }
        std::unique_ptr<Piece> piece = takePiece();
        std::uint64_t index = 0;
        std::size_t target = c + 1;
        codec::Frame f;
        Error err;
        std::int64_t us = 0;
        const Time chunkTime = ch.time;
        for (;;) {
            if (stopped(c)) return;
            const std::uint64_t pos = r.pos();
            // At or past the next chunk's first byte: has this reader reached
            // that chunk's handoff?
            while (target < chunks_.size() && pos >= chunks_[target].start) {
                const std::optional<Handoff> h = handoff(target);
                if (!h) return;  // stopped
                if (!h->exists) {
                    ++target;
                    continue;
                }
                if (pos < h->pos) break;
                if (pos == h->pos && r.state() == h->state) {
                    finish(c, std::move(piece), index, counts, target, {}, false);
                    return;
                }
                ++target;  // passed it in another state: read that stretch on
            }
            switch (r.read(f, us, err)) {
            case codec::ReadResult::Frame:
                w.frame(f, tlog_ ? Time::FromMicros(us) : chunkTime, index++, *piece);
                if (piece->bytes.size() >= opts_.pieceBytes) {
                    if (!push(c, piece)) return;
                    piece = takePiece();
                }
                break;
            case codec::ReadResult::FrameError: break;
            case codec::ReadResult::Error: {
                const bool failed = !isEOF(err);
                finish(c, std::move(piece), index, counts, kNone, failed ? err : Error(), failed);
                return;
            }
            }
        }
    }

    Error consume(Output& out, codec::FrameErrorCounts* counts) {
        std::size_t cur = 0;
        std::uint64_t base = 0;
        for (;;) {
            std::unique_lock lock(mu_);
            Chunk& ch = chunks_[cur];
            outCv_.wait(lock, [&] { return !ch.ready.empty() || ch.finished; });
            if (!ch.ready.empty()) {
                const bool wasFull = ch.ready.size() >= opts_.piecesAhead;
                std::unique_ptr<Piece> p = std::move(ch.ready.front());
                ch.ready.erase(ch.ready.begin());
                lock.unlock();
                if (wasFull) spaceCv_.notify_all();
                bool done = false;
                Error err = out.piece(*p, base, done);
                givePiece(std::move(p));
                if (err.failed() || done) return err;
                continue;
            }
            if (counts != nullptr) counts->add(ch.counts);
            if (ch.failed) return ch.err;
            if (ch.endChunk == kNone) return {};
            // The chunks this stream read through are not wanted.
            for (std::size_t k = cur + 1; k < ch.endChunk; ++k) chunks_[k].cancelled.store(true);
            base += ch.delivered;
            cur = ch.endChunk;
            cur_ = cur;
            lock.unlock();
            // Cancelled streams stop waiting for room; more chunks may be taken up.
            spaceCv_.notify_all();
            claimCv_.notify_all();
        }
    }

    RandomAccessInput& input_;
    bool tlog_;
    Options opts_;
    std::uint64_t chunkBytes_ = 0;
    std::uint64_t syncBytes_ = 0;
    std::vector<Chunk> chunks_;

    std::mutex mu_;
    // Consumer: the stream being written has output or ended. Workers: room
    // in their stream's queue, a handoff worked out, a chunk to take up.
    std::condition_variable outCv_, spaceCv_, handoffCv_, claimCv_;
    std::atomic<bool> stop_{false};
    std::size_t next_ = 0;  // the next chunk to take up
    std::size_t cur_ = 0;   // the chunk whose stream is being written
    std::size_t ahead_ = 0;
    Time lastTime_;
    std::vector<std::unique_ptr<Piece>> free_;
};

// The CPU quota of a cgroup in CPUs (rounded up), or 0 for none: cgroup v2's
// cpu.max ("max 100000" or "QUOTA PERIOD"), else v1's cfs files.
int cgroupCPUs() {
    std::ifstream cg("/proc/self/cgroup");
    std::string line, v2Path, v1Path;
    while (std::getline(cg, line)) {
        if (line.rfind("0::", 0) == 0) v2Path = line.substr(3);
        const std::size_t a = line.find(':');
        const std::size_t b = line.find(':', a + 1);
        if (a != std::string::npos && b != std::string::npos) {
            std::string ctrls(",");
            ctrls.append(line, a + 1, b - a - 1);
            ctrls.push_back(',');
            if (ctrls.find(",cpu,") != std::string::npos) v1Path = line.substr(b + 1);
        }
    }
    auto quota = [](long long q, long long period) {
        if (q <= 0 || period <= 0) return 0;
        return static_cast<int>((q + period - 1) / period);
    };
    if (!v2Path.empty() || v1Path.empty()) {
        // The process's own cgroup and those above it: the smallest limit holds.
        int best = 0;
        std::string path = v2Path.empty() ? "/" : v2Path;
        for (;;) {
            std::string file("/sys/fs/cgroup");
            if (path != "/") file.append(path);
            file.append("/cpu.max");
            std::ifstream f(file);
            std::string q;
            long long period = 0;
            if (f >> q >> period && q != "max") {
                const int n = quota(std::atoll(q.c_str()), period);
                if (n > 0 && (best == 0 || n < best)) best = n;
            }
            if (path == "/" || path.empty()) break;
            const std::size_t slash = path.rfind('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
        if (best > 0) return best;
    }
    std::string withPath("/sys/fs/cgroup/cpu");
    withPath.append(v1Path);
    for (const std::string& dir : {withPath, std::string("/sys/fs/cgroup/cpu")}) {
        std::string quotaFile(dir), periodFile(dir);
        quotaFile.append("/cpu.cfs_quota_us");
        periodFile.append("/cpu.cfs_period_us");
        std::ifstream q(quotaFile), p(periodFile);
        long long qv = 0, pv = 0;
        if (q >> qv && p >> pv) return quota(qv, pv);
    }
    return 0;
}

}  // namespace

std::uint64_t chunkBytesFor(std::uint64_t size, int jobs) {
    // A chunk's output must fit in what its stream may hold ahead
    // (Options::piecesAhead) or its thread waits for the stream before: 256 KB
    // of a log make about 1.4 MB of NDJSON. Bigger chunks only for files so
    // big that the chunks' own bookkeeping would grow.
    constexpr std::uint64_t lo = 256 * 1024, hi = 1024 * 1024;
    const std::uint64_t per = std::min(size / 8192, size / (static_cast<std::uint64_t>(std::max(1, jobs)) * 4));
    return std::clamp(per, lo, hi);
}

Error run(RandomAccessInput& input, bool tlog, const Options& opts,
          const std::function<std::unique_ptr<Worker>()>& makeWorker, Output& out,
          codec::FrameErrorCounts* counts) {
    Engine engine(input, tlog, opts);
    return engine.run(makeWorker, out, counts);
}

int availableCPUs() {
    int n = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
    const int quota = cgroupCPUs();
    if (quota > 0 && quota < n) n = quota;
    return std::max(1, n);
}

}  // namespace kelvo::parallel
