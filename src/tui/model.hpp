// The live view's state and its answers to the event loop.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "filter/filter.hpp"
#include "base/error.hpp"
#include "source/source.hpp"
#include "term/message.hpp"
#include "term/program.hpp"
#include "term/text_input.hpp"
#include "tui/bandwidth.hpp"
#include "tui/links_view.hpp"

namespace kelvo {

// The newest packets taken in: the k-th stored (from 0) sits in slot k mod kSize.
class PacketRing {
public:
    static constexpr int kSize = 1000;

    void push(PacketPtr p) {
        slots_[static_cast<std::size_t>(stored_ % kSize)] = std::move(p);
        stored_ += 1;
    }
    // Packets ever stored.
    std::int64_t stored() const { return stored_; }
    // Filled slots: min(stored(), kSize).
    int count() const { return stored_ < kSize ? static_cast<int>(stored_) : kSize; }
    // The j-th newest packet, 0 being the newest; j < count().
    const PacketPtr& newest(int j) const {
        return slots_[static_cast<std::size_t>((stored_ - 1 - j) % kSize)];
    }

private:
    std::array<PacketPtr, kSize> slots_;
    std::int64_t stored_ = 0;
};

enum class Tab { stream, bandwidth, links };
inline constexpr std::string_view tabNames[] = {"Stream", "Bandwidth", "Links"};
constexpr int kTabCount = 3;

inline constexpr std::string_view kFilterPlaceholder =
    "s=1,m=ATTITUDE  (enter to apply, esc to leave)";
constexpr std::size_t kFilterCharLimit = 120;

// One packet from the reader.
struct packetMsg {
    PacketPtr pkt;
};
// The source reached its end; the view stays with what it took in.
struct inputEndedMsg {};
// The source failed; the view ends with the error.
struct sourceErrorMsg {
    Error err;
};
// The one-second timer fired.
struct tickMsg {
    term::WallTime at;
};

using tuiMsg = std::variant<term::KeyMsg, term::PasteMsg, term::WindowSizeMsg, packetMsg,
                            inputEndedMsg, sourceErrorMsg, tickMsg>;

// All state lives on the event loop's thread: the reader only posts messages,
// so nothing here needs a lock.
class tuiModel final : public term::Model<tuiMsg> {
public:
    using clockFn = std::function<std::chrono::system_clock::time_point()>;

    // clock: where the time comes from; tests pass their own.
    // linksFilter: the command-line filter, which picks the Links tab's rows;
    // realTimes: whether the source's packet times are real (rates need them).
    explicit tuiModel(clockFn clock = {}, const Filter* linksFilter = nullptr,
                      bool realTimes = true);

    Cmd Init() override;
    Cmd Update(tuiMsg msg) override;
    std::string_view View() override;

    Tab activeTab() const { return activeTab_; }
    bool filterFocused() const { return filterFocus_; }
    std::string filterText() const { return filterInput_.value(); }
    const Filter& streamFilter() const { return streamFilt_; }
    const std::string& streamError() const { return streamErr_; }
    RateMode rateMode() const { return rateMode_; }
    bool inputEnded() const { return inputEnded_; }
    const PacketRing& packets() const { return pkts_; }
    const BandwidthTable& bandwidth() const { return bw_; }
    // The source error that ended the view; none after a quit.
    const Error& sourceError() const { return srcErr_; }

    // The Links tab's figures. The reader thread feeds them every packet,
    // before the command-line filter; the feed guards itself.
    linksFeed& links() { return links_; }
    const stats::Summary& linksShown() const { return links_.shown(); }

private:
    static Cmd tickEvery();
    Cmd updateNavKeys(std::string_view key);
    Cmd updateFilterInput(const term::KeyMsg& key);
    void ingest(PacketPtr pkt);
    void advanceBucket();

    std::string renderTabBar();
    std::string renderFooter();

    std::string renderStream(int h);
    std::string renderFilterBox();
    std::vector<std::string> streamRows(int n);

    std::string renderBandwidth(int h);
    std::string renderTimeline(int n);
    std::string renderTimeAxis();

    clockFn clock_;
    PacketRing pkts_;
    BandwidthTable bw_;
    Tab activeTab_ = Tab::stream;
    term::TextInput filterInput_;
    bool filterFocus_ = false;
    Filter streamFilt_;  // empty: every packet
    std::string streamErr_;
    RateMode rateMode_ = RateMode::messages;
    int width_ = 0;
    int height_ = 0;
    std::chrono::system_clock::time_point startT_;
    bool inputEnded_ = false;  // the footer says so instead of a rate
    Error srcErr_;
    const Filter* linksFilt_;  // null matches every packet
    linksFeed links_;
    std::string screen_;  // the last View, its memory reused for the next
};

// A stream row of one packet for a window `width` columns wide.
std::string formatStreamRow(const Packet& p, int width);

// The reader thread's work: packets that pass the command-line filter, then
// inputEndedMsg at the end of input or sourceErrorMsg on any other error, go
// to post in order. Stops early when post returns false (the view has ended).
// Every packet, filtered or not, goes to `links` when there is one.
void readPackets(Source& src, const Filter* filt, const std::function<bool(tuiMsg)>& post,
                 linksFeed* links = nullptr);

// The view on any descriptors: runTUI uses the terminal; tests pass pipes.
Error runTUIWith(Source& src, const Filter* filter, const term::ProgramOptions& options);

}  // namespace kelvo
