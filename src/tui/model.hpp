// The live view's state and its answers to the event loop.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "filter/filter.hpp"
#include "source/source.hpp"
#include "term/command.hpp"
#include "term/message.hpp"
#include "term/program.hpp"
#include "term/text_input.hpp"
#include "tui/bandwidth.hpp"
#include "tui/channels.hpp"
#include "tui/links_view.hpp"

namespace kelvo {

constexpr int kRingSize = 1000;
constexpr std::size_t kPacketQueueCapacity = 512;

inline constexpr std::string_view tabNames[] = {"Stream", "Bandwidth", "Links"};
constexpr int kTabCount = 3;
constexpr int kLinksTab = 2;

inline constexpr std::string_view kFilterPlaceholder =
    "s=1,m=ATTITUDE  (press f to edit, enter to apply)";
constexpr std::size_t kFilterCharLimit = 120;

// One packet taken in.
struct packetMsg final : term::Msg {
    explicit packetMsg(PacketPtr p) : pkt(std::move(p)) {}
    PacketPtr pkt;
};

// Several packets taken in at once, in queue order: one wait on the queue
// hands over all that are queued, so a fast file costs one loop round trip
// per batch instead of one per packet.
struct packetBatchMsg final : term::Msg {
    explicit packetBatchMsg(std::vector<PacketPtr> p) : pkts(std::move(p)) {}
    std::vector<PacketPtr> pkts;
};

// The reader stopped on an error other than end of input; it ends the view.
struct sourceErrorMsg final : term::Msg {
    explicit sourceErrorMsg(Error e) : err(std::move(e)) {}
    Error err;
};

// The one-second timer fired.
struct tickMsg final : term::Msg {
    explicit tickMsg(term::WallTime t) : at(t) {}
    term::WallTime at;
};

struct tuiModel final : term::Model {
    using clockFn = std::function<std::chrono::system_clock::time_point()>;

    tuiModel(Source* source, const Filter* filter, clockFn clock = {});

    Source* src;
    const Filter* filt;  // null matches every packet
    std::shared_ptr<packetChan> pktCh;
    std::shared_ptr<errorChan> errCh;

    std::mutex mu;  // guards pkts, pktHead, pktCount, total and the read of startT
    std::array<PacketPtr, kRingSize> pkts;
    std::int64_t pktHead = 0;  // packets ever stored; the next goes to slot pktHead % 1000
    std::int64_t pktCount = 0;
    std::int64_t total = 0;

    BandwidthTable bw;  // bwMu, bwGroups, bwHead, bwSecond and groupBy
    std::unique_ptr<linksFeed> links;  // fed by the reader thread

    int activeTab = 0;
    term::TextInput filterInput;
    bool filterFocus = false;
    std::shared_ptr<const Filter> streamFilt;
    std::string streamErr;
    int rateMode = 0;
    int width = 0;
    int height = 0;
    std::chrono::system_clock::time_point startT;

    // Where the time comes from; tests replace it.
    clockFn clock;
    // The source error that ended the view, returned by runTUI.
    Error srcErr;

    term::Cmd Init() override;
    term::Cmd Update(const term::MsgPtr& msg) override;
    std::string View() override;

    term::Cmd waitForPacket();
    static term::Cmd tickEvery();
    term::Cmd updateNavKeys(std::string_view key);
    term::Cmd updateFilterInput(const term::MsgPtr& msg, std::string_view key);
    void ingest(const PacketPtr& pkt);
    void advanceBucket();

    std::string renderTabBar();
    std::string renderFooter();

    std::string renderStream(int h);
    std::string renderFilterBox();
    std::vector<std::string> streamRows(int n);

    std::string renderBandwidth(int h);
    std::string renderTimeline(int n);
    std::string renderTimeAxis();
};

// A stream row of one packet for a window `width` columns wide.
std::string formatStreamRow(const Packet& p, int width);

// The reader thread's work: packets that pass the command-line filter go on
// pktCh until the source ends (pktCh closed) or fails (the error on errCh).
// Every packet, filtered or not, goes to `links` when there is one.
void readPackets(Source& src, const Filter* filt, packetChan& pktCh, errorChan& errCh,
                 linksFeed* links = nullptr);

// The view on any descriptors: runTUI uses the terminal; tests pass pipes.
Error runTUIWith(Source& src, const Filter* filter, const term::ProgramOptions& options);

}  // namespace kelvo
