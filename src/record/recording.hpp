// Recording during a run: a Source wrapper that records every packet the
// filter accepts as the output loop takes it, the quiet loop, and the
// signal handling that keeps a buffered recording whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "filter/filter.hpp"
#include "base/error.hpp"
#include "record/recorder.hpp"
#include "source/parallel.hpp"
#include "source/source.hpp"

namespace kelvo {

// Hands on the packets of `inner`; those the filter accepts are recorded
// first, on the thread that calls Next. The output loop filters and counts
// as always, so with -n exactly the packets it shows are recorded. A record
// error ends the stream with that error; a set `stop` ends it as end of input.
class RecordingSource : public Source {
public:
    RecordingSource(Source& inner, const Filter* filter, Recorder& rec,
                    const std::atomic<int>* stop = nullptr)
        : inner_(inner), filter_(filter), rec_(rec), stop_(stop) {}

    Result<PacketPtr> Next() override;
    Error Close() override { return inner_.Close(); }
    bool IsLive() const override { return inner_.IsLive(); }
    bool hasRealTimes() const override { return inner_.hasRealTimes(); }
    void setFrameErrorSink(codec::FrameErrorCounts* counts) override {
        inner_.setFrameErrorSink(counts);
    }
    std::span<const std::uint8_t> LastFrame() const override { return inner_.LastFrame(); }
    // Frames the filter rejects are not recorded: they need not become packets.
    void setFrameSelector(FrameSelector* selector) override { inner_.setFrameSelector(selector); }

private:
    Source& inner_;
    const Filter* filter_;
    Recorder& rec_;
    const std::atomic<int>* stop_;
};

// Runs `loop` over `src` while recording to `rec`, then closes the recording.
// Records are written as they come for a live source or the live view
// (`liveView`); otherwise they are gathered, and SIGINT, SIGTERM, SIGHUP and
// SIGPIPE end the loop as at end of input so that the file is complete and
// closed, after which the process ends by that signal. Returns the loop's
// error, else the recording's.
Error recordWhile(Recorder& rec, Source& src, const Filter* filter, bool liveView,
                  const std::function<Error(Source&)>& loop);

// The -q loop: reads packets until end of input or `count` (> 0) packets
// the filter accepts, printing nothing.
Error runQuiet(Source& src, const Filter* filter, std::int64_t count);

// The same over a regular file read by several threads (parallel reading),
// recording to `rec` (if any) what the filter accepts, in file order, with
// the signal handling of recordWhile; the recording is closed at the end.
Error quietFile(Recorder* rec, const FileAccess& file, const Filter* filter, std::int64_t count,
                const parallel::Options& opts);

}  // namespace kelvo
