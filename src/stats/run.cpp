#include "stats/run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#include "output/frame_selection.hpp"
#include "output/stdout_writer.hpp"
#include "source/frame_to_packet.hpp"
#include "source/parallel.hpp"
#include "stats/engine.hpp"
#include "stats/json.hpp"
#include "stats/table.hpp"
#include "term/style.hpp"
#include "term/terminal.hpp"
#include "term/width.hpp"

namespace kelvo::stats {
namespace {

constexpr int kPlainWidth = 80;

// The write end of the pipe SIGINT reports to while a live run waits for it.
std::atomic<int> interruptFd{-1};

void onInterrupt(int) {
    const int fd = interruptFd.load();
    if (fd >= 0) {
        const char c = 'i';
        [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
    }
}

// The reader must not outlive the engine it counts into.
struct SinkGuard {
    Source& src;
    ~SinkGuard() { src.setFrameErrorSink(nullptr); }
};

// Draws the tables over the previous drawing on a terminal: cursor up over
// the lines drawn last, clear to the end of the screen, draw. A drawing
// taller or wider than the window would scroll or wrap out of reach of the
// cursor, so live drawings are cut to fit; the final one is drawn whole.
class Screen {
public:
    Screen(const StatsOutput& out, TimestampMode mode) : out_(out), mode_(mode), writer_(out.fd, true) {}

    Error draw(const Summary& s, bool final) {
        int columns = 0, rows = 0;
        if (!term::windowSize(out_.fd, columns, rows)) {
            columns = kPlainWidth;
            rows = 0;
        }
        TableOptions o;
        o.width = columns;
        o.color = out_.color;
        o.mode = mode_;
        std::string text = formatTable(s, o);
        std::string& buf = writer_.buffer();
        if (drawn_ > 0) buf += "\033[" + std::to_string(drawn_) + "A";
        buf += "\r\033[J";
        if (final) {
            buf += text;
            drawn_ = 0;
            return writer_.commit();
        }
        std::vector<std::string_view> lines = term::splitLines(text);
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        // The lines drawn and the cursor's line below them stay in the window.
        const int maxLines = rows > 1 ? rows - 1 : 1 << 30;
        int n = 0;
        auto put = [&](std::string_view line) {
            buf += columns > 0 ? term::cutToWidth(line, columns, true) : std::string(line);
            buf += '\n';
            ++n;
        };
        put("Live: redrawn every second; Ctrl-C ends with the final summary.");
        const int total = static_cast<int>(lines.size());
        for (int i = 0; i < total && n < maxLines; ++i) {
            if (n == maxLines - 1 && i < total - 1) {
                put("  … " + std::to_string(total - i) + " more lines");
                break;
            }
            put(lines[static_cast<std::size_t>(i)]);
        }
        drawn_ = n;
        return writer_.commit();
    }

private:
    StatsOutput out_;
    TimestampMode mode_;
    StdoutWriter writer_;
    int drawn_ = 0;  // lines of the last live drawing
};

Error printFinal(const StatsOutput& out, const Summary& s, const StatsOptions& opts,
                 Screen* screen) {
    if (screen != nullptr) return screen->draw(s, true);
    StdoutWriter w(out.fd, true);
    if (opts.json) {
        appendJSON(w.buffer(), s, opts.mode);
    } else {
        TableOptions o;
        o.color = out.color;
        o.mode = opts.mode;
        // A terminal's width, else the classic 80 columns.
        int rows = 0;
        if (!out.terminal || !term::windowSize(out.fd, o.width, rows)) o.width = kPlainWidth;
        w.buffer() += formatTable(s, o);
    }
    return w.commit();
}

// With a filter, frames it rejects by their header are counted from the
// header alone, without becoming Packets; RADIO_STATUS always becomes one
// for its figures. `mu` (if any) guards the engine against the watcher.
class StatsSelector : public FrameSelector {
public:
    StatsSelector(const Filter* filter, Engine& engine, std::mutex* mu)
        : filter_(filter), engine_(engine), mu_(mu) {}
    bool passesAll() const { return filter_.passesAll(); }
    bool wants(const codec::Frame& f) override {
        return filter_.matches(f.header.sysID, f.header.compID, f.header.msgID, f.def) ||
               needsPayload(f.def);
    }
    void declined(const codec::Frame& f, Time t) override {
        if (mu_ != nullptr) {
            std::lock_guard lock(*mu_);
            engine_.add(factsOf(f, t));
        } else {
            engine_.add(factsOf(f, t));
        }
    }

private:
    HeaderFilter filter_;
    Engine& engine_;
    std::mutex* mu_;
};

// One record per frame for the parallel reader: the facts and, for
// RADIO_STATUS, its decoded payload.
struct FrameRecord {
    FrameFacts facts;
    bool hasPayload = false;
    std::uint8_t payload[16] = {};
};

class StatsWorker : public parallel::Worker {
public:
    StatsWorker() : pkt_(std::make_unique<Packet>()) {}

    void frame(const codec::Frame& f, Time t, std::uint64_t index,
               parallel::Piece& out) override {
        FrameRecord rec;
        rec.facts = factsOf(f, t);
        if (needsPayload(f.def) && f.def->maxLen <= sizeof rec.payload) {
            fillPacket(*pkt_, f, t);
            std::memcpy(rec.payload, pkt_->Payload.data(), f.def->maxLen);
            rec.hasPayload = true;
        }
        const std::size_t at = out.bytes.size();
        out.bytes.resize(at + sizeof rec);
        std::memcpy(out.bytes.data() + at, &rec, sizeof rec);
        out.marks.push_back({static_cast<std::uint32_t>(out.bytes.size()), index});
    }

private:
    std::unique_ptr<Packet> pkt_;
};

class StatsFeed : public parallel::Output {
public:
    explicit StatsFeed(Engine& engine) : engine_(engine) {}
    Error piece(parallel::Piece& p, std::uint64_t, bool&) override {
        for (std::size_t at = 0; at + sizeof(FrameRecord) <= p.bytes.size(); at += sizeof(FrameRecord)) {
            FrameRecord rec;
            std::memcpy(&rec, p.bytes.data() + at, sizeof rec);
            if (rec.hasPayload) rec.facts.payload = rec.payload;
            engine_.add(rec.facts);
        }
        return {};
    }

private:
    Engine& engine_;
};

// A regular file read by several threads to its end; the engine is fed in
// file order. (With -n the sequential reader stops early and knows the frame
// errors up to the last packet it counts, so -n does not come here.)
Error readParallel(Engine& engine, const FileAccess& file, const StatsOptions& opts) {
    parallel::Options o;
    o.jobs = opts.jobs;
    o.chunkBytes = opts.chunkBytes;
    o.syncBytes = opts.syncBytes;
    o.countErrors = true;
    StatsFeed feed(engine);
    codec::FrameErrorCounts counts;
    Error err = parallel::run(
        *file.input, file.tlog, o, [] { return std::make_unique<StatsWorker>(); }, feed, &counts);
    engine.frameErrors() = std::move(counts);
    return err;
}

// A file: read to the end, nothing else to watch.
Error readAll(Engine& engine, Source& src, const Filter* filter, std::int64_t count) {
    StatsSelector selector(filter, engine, nullptr);
    SelectorScope scope(src, selector.passesAll() ? nullptr : &selector);
    std::int64_t matched = 0;
    for (;;) {
        Result<PacketPtr> next = src.Next();
        if (next.failed()) return isEOF(next.error()) ? Error() : next.error();
        const PacketPtr& p = next.value();
        if (!p) continue;
        engine.add(*p);
        if (count > 0 && Match(filter, *p) && ++matched >= count) return {};
    }
}

// A live source: a watcher thread turns SIGINT into closing the source (which
// ends the waiting Next) and redraws the tables every second, packets or
// not. The engine is shared under a lock; the reader's frame-error counts
// are copied into it after each read, so the watcher never looks at counts
// that a read is changing.
Error readLive(Engine& engine, Source& src, const Filter* filter, std::int64_t count,
               Screen* screen) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return readAll(engine, src, filter, count);
    interruptFd.store(pipeFds[1]);
    struct sigaction action {}, previous {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous);

    codec::FrameErrorCounts readerCounts;
    src.setFrameErrorSink(&readerCounts);
    std::mutex mu;
    StatsSelector selector(filter, engine, &mu);
    SelectorScope scope(src, selector.passesAll() ? nullptr : &selector);
    std::atomic<bool> interrupted{false};
    Error drawErr;
    std::thread watcher([&] {
        for (;;) {
            if (screen != nullptr && drawErr.ok()) {
                Summary s;
                {
                    std::lock_guard lock(mu);
                    s = engine.summary(filter);
                }
                drawErr = screen->draw(s, false);
            }
            pollfd fd{pipeFds[0], POLLIN, 0};
            const int r = ::poll(&fd, 1, 1000);
            if (r < 0 && errno != EINTR) return;
            if (r <= 0) continue;
            char c = 0;
            if (::read(pipeFds[0], &c, 1) != 1) continue;
            if (c == 'i') {
                interrupted.store(true);
                src.Close();
            }
            return;  // interrupted, or the reading side is done ('q')
        }
    });

    Error result;
    std::int64_t matched = 0;
    for (;;) {
        Result<PacketPtr> next = src.Next();
        std::lock_guard lock(mu);
        engine.frameErrors().catchUp(readerCounts);
        if (next.failed()) {
            if (!isEOF(next.error()) && !interrupted.load()) result = next.error();
            break;
        }
        const PacketPtr& p = next.value();
        if (!p) continue;
        engine.add(*p);
        if (count > 0 && Match(filter, *p) && ++matched >= count) break;
    }

    const char quit = 'q';
    [[maybe_unused]] ssize_t n = ::write(pipeFds[1], &quit, 1);
    watcher.join();
    src.setFrameErrorSink(&engine.frameErrors());  // not left pointing at a local
    ::sigaction(SIGINT, &previous, nullptr);
    interruptFd.store(-1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return result.failed() ? result : drawErr;
}

}  // namespace

Error runStats(Source& src, const Filter* filter, const StatsOptions& opts) {
    StatsOutput out;
    out.fd = 1;
    out.terminal = ::isatty(1) == 1;
    out.color = out.terminal && term::detectColorSupport();
    return runStatsTo(out, src, filter, opts);
}

Error runStatsTo(const StatsOutput& out, Source& src, const Filter* filter,
                 const StatsOptions& opts) {
    Engine engine(src.hasRealTimes());
    src.setFrameErrorSink(&engine.frameErrors());
    SinkGuard guard{src};

    Error err;
    if (src.IsLive()) {
        std::optional<Screen> screen;
        if (out.terminal && !opts.json) screen.emplace(out, opts.mode);
        err = readLive(engine, src, filter, opts.count, screen ? &*screen : nullptr);
        // What was read is summed up even when the source failed.
        const Error perr =
            printFinal(out, engine.summary(filter), opts, screen ? &*screen : nullptr);
        if (perr.failed()) return perr;
        return err;
    }
    const std::optional<FileAccess> file =
        opts.jobs > 1 && opts.count <= 0 ? src.fileAccess() : std::nullopt;
    err = file ? readParallel(engine, *file, opts) : readAll(engine, src, filter, opts.count);
    const Error perr = printFinal(out, engine.summary(filter), opts, nullptr);
    if (perr.failed()) return perr;
    return err;
}

}  // namespace kelvo::stats
