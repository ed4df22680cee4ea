// Header-only filtering for the printers: frames the filter rejects by their
// header never become Packets; the hex dump still counts them, since its
// packet numbers are positions in the source.
#pragma once

#include <cstdint>
#include <utility>

#include "codec/frame_reader.hpp"
#include "filter/filter.hpp"
#include "source/source.hpp"

namespace kelvo {

class FilterSelector : public FrameSelector {
public:
    explicit FilterSelector(const Filter* filter) : filter_(filter) {}
    bool passesAll() const { return filter_.passesAll(); }
    bool wants(const codec::Frame& f) override {
        return filter_.matches(f.header.sysID, f.header.compID, f.header.msgID, f.def);
    }
    void declined(const codec::Frame&, Time) override { ++declined_; }
    // Frames declined since the last call.
    std::uint64_t takeDeclined() { return std::exchange(declined_, 0); }

private:
    HeaderFilter filter_;
    std::uint64_t declined_ = 0;
};

// Installs a selector on a source for the life of a loop.
class SelectorScope {
public:
    SelectorScope(Source& src, FrameSelector* selector) : src_(src) {
        src_.setFrameSelector(selector);
    }
    ~SelectorScope() { src_.setFrameSelector(nullptr); }
    SelectorScope(const SelectorScope&) = delete;
    SelectorScope& operator=(const SelectorScope&) = delete;

private:
    Source& src_;
};

}  // namespace kelvo
