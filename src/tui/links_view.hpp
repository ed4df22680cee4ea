// The live view's Links tab: the link statistics of `kelvo stats`, live.
#pragma once

#include <mutex>
#include <string>

#include "codec/frame_reader.hpp"
#include "filter/filter.hpp"
#include "packet/packet.hpp"
#include "stats/engine.hpp"

namespace kelvo {

// The figures behind the tab. The reader thread feeds every packet it takes
// in, before the command-line filter: a sender numbers all its packets, so
// its loss must count them all; the filter picks the rows shown instead.
// The event loop takes a copy of the links once a second.
class linksFeed {
public:
    explicit linksFeed(bool realTimes = true) : engine_(realTimes) {}

    // Reader thread: the counts its source's frame reader adds to, and each packet.
    codec::FrameErrorCounts* errorSink() { return &readerCounts_; }
    void add(const Packet& p) {
        std::lock_guard lock(mu_);
        engine_.add(p);
        engine_.frameErrors().catchUp(readerCounts_);
    }
    // Reader thread, when reading has ended: the last frame errors.
    void flushErrors() {
        std::lock_guard lock(mu_);
        engine_.frameErrors().catchUp(readerCounts_);
    }

    // Event loop: takes the current links (no message rows) for drawing.
    void refresh(const Filter* filter) {
        std::lock_guard lock(mu_);
        shown_ = engine_.summary(filter, false);
    }
    const stats::Summary& shown() const { return shown_; }

private:
    std::mutex mu_;
    stats::Engine engine_;                  // guarded by mu_
    codec::FrameErrorCounts readerCounts_;  // the reader thread's alone
    stats::Summary shown_;                  // the event loop's alone
};

// The tab's body for a window `width` columns wide and `height` rows high:
// a line of stream totals, a rule, the links table; rows that do not fit
// are left out and counted.
std::string renderLinksTab(const stats::Summary& s, int width, int height);

}  // namespace kelvo
