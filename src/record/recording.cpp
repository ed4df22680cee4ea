#include "record/recording.hpp"

#include <csignal>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace kelvo {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

std::atomic<int> stopSignal{0};

// Async-signal-safe: one atomic store, or the default action at once when a
// second request comes (something is stuck; the user insists).
void onStop(int sig) {
    if (sig == SIGPIPE) {
        // Every write to the closed pipe raises it again; only the first counts.
        int none = 0;
        stopSignal.compare_exchange_strong(none, sig);
        return;
    }
    const int before = stopSignal.exchange(sig);
    if (before != 0 && before != SIGPIPE) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
}

// Installs the stop handlers for its lifetime.
class StopSignals {
public:
    StopSignals() {
        stopSignal.store(0);
        struct sigaction action {};
        action.sa_handler = onStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;  // reads and writes of files go on; the loop checks the flag
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            ::sigaction(kStopSignals[i], &action, &previous_[i]);
        }
    }
    ~StopSignals() {
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            ::sigaction(kStopSignals[i], &previous_[i], nullptr);
        }
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction previous_[std::size(kStopSignals)] {};
};

// Ends the process by the signal's default action, so the exit status is the
// conventional one for it.
[[noreturn]] void endBySignal(int sig) {
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

}  // namespace

Result<PacketPtr> RecordingSource::Next() {
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed) != 0) return errorEOF();
    Result<PacketPtr> next = inner_.Next();
    if (next.failed() || !Match(filter_, *next.value())) return next;
    const std::span<const std::uint8_t> frame = inner_.LastFrame();
    if (frame.empty()) return Error("record: this source does not keep its frames");
    if (Error err = rec_.add(next.value()->Timestamp.Micros(), frame); err.failed()) return err;
    return next;
}

Error recordWhile(Recorder& rec, Source& src, const Filter* filter, bool liveView,
                  const std::function<Error(Source&)>& loop) {
    const bool writeThrough = liveView || src.IsLive();
    rec.setWriteThrough(writeThrough);
    if (writeThrough) {
        // Every record is in the file before its packet is shown, so a signal
        // may end the process at once: nothing is lost.
        RecordingSource recording(src, filter, rec);
        Error err = loop(recording);
        Error closeErr = rec.close();
        return err.failed() ? err : closeErr;
    }
    int sig = 0;
    Error err;
    {
        StopSignals handlers;
        RecordingSource recording(src, filter, rec, &stopSignal);
        err = loop(recording);
        Error closeErr = rec.close();
        if (err.ok()) err = closeErr;
        sig = stopSignal.load();
    }
    if (sig != 0) endBySignal(sig);
    return err;
}

namespace {

// One worker's records: for each frame the filter accepts, its time
// (native order) and the frame as it arrived; without a recording, only
// the mark that counts it.
class QuietWorker : public parallel::Worker {
public:
    QuietWorker(const Filter* filter, bool recording) : filter_(filter), recording_(recording) {}
    void frame(const codec::Frame& f, Time t, std::uint64_t index,
               parallel::Piece& out) override {
        if (!filter_.matches(f.header.sysID, f.header.compID, f.header.msgID, f.def)) return;
        if (recording_) {
            const std::int64_t micros = t.Micros();
            const std::size_t at = out.bytes.size();
            out.bytes.resize(at + sizeof micros + f.bytes.size());
            std::memcpy(out.bytes.data() + at, &micros, sizeof micros);
            std::memcpy(out.bytes.data() + at + sizeof micros, f.bytes.data(), f.bytes.size());
        } else {
            out.bytes.push_back('.');  // a piece fills up, so -n is seen in time
        }
        out.marks.push_back({static_cast<std::uint32_t>(out.bytes.size()), index});
    }

private:
    HeaderFilter filter_;
    bool recording_;
};

class QuietOutput : public parallel::Output {
public:
    QuietOutput(Recorder* rec, std::int64_t count, const std::atomic<int>* stop)
        : rec_(rec), count_(count), stop_(stop) {}
    Error piece(parallel::Piece& p, std::uint64_t, bool& done) override {
        std::uint32_t from = 0;
        for (const parallel::Mark& m : p.marks) {
            if (stop_ != nullptr && stop_->load(std::memory_order_relaxed) != 0) {
                done = true;
                return {};
            }
            if (rec_ != nullptr) {
                std::int64_t micros;
                std::memcpy(&micros, p.bytes.data() + from, sizeof micros);
                const std::span<const std::uint8_t> frame(
                    reinterpret_cast<const std::uint8_t*>(p.bytes.data()) + from + sizeof micros,
                    m.end - from - sizeof micros);
                if (Error err = rec_->add(micros, frame); err.failed()) return err;
            }
            from = m.end;
            if (count_ > 0 && ++seen_ >= count_) {
                done = true;
                return {};
            }
        }
        return {};
    }

private:
    Recorder* rec_;
    std::int64_t count_;
    const std::atomic<int>* stop_;
    std::int64_t seen_ = 0;
};

}  // namespace

Error quietFile(Recorder* rec, const FileAccess& file, const Filter* filter, std::int64_t count,
                const parallel::Options& opts) {
    const auto makeWorker = [&] { return std::make_unique<QuietWorker>(filter, rec != nullptr); };
    if (rec == nullptr) {
        QuietOutput out(nullptr, count, nullptr);
        return parallel::run(*file.input, file.tlog, opts, makeWorker, out);
    }
    rec->setWriteThrough(false);
    int sig = 0;
    Error err;
    {
        StopSignals handlers;
        QuietOutput out(rec, count, &stopSignal);
        err = parallel::run(*file.input, file.tlog, opts, makeWorker, out);
        Error closeErr = rec->close();
        if (err.ok()) err = closeErr;
        sig = stopSignal.load();
    }
    if (sig != 0) endBySignal(sig);
    return err;
}

Error runQuiet(Source& src, const Filter* filter, std::int64_t count) {
    std::int64_t seen = 0;
    for (;;) {
        Result<PacketPtr> p = src.Next();
        if (p.failed()) return isEOF(p.error()) ? Error() : p.error();
        if (!Match(filter, *p.value())) continue;
        if (count > 0 && ++seen >= count) return {};
    }
}

}  // namespace kelvo
