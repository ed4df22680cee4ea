/*
 * The live view's model. Update dispatches each message: packets go to the bandwidth table and the
 * packet store, keys go to tab navigation or the filter box, and size messages set the screen
 * size. The once-a-second tick advances the bandwidth buckets, refreshes the Links tab while it is
 * shown, and schedules the next tick. End of input is recorded, and a source error is kept and
 * quits. The clock can be injected, and its reading at construction sets the start time and the
 * bandwidth table's first second.
 */
#include "tui/model.hpp"

#include <algorithm>
#include <cctype>

namespace kelvo {
namespace {

std::int64_t wholeSeconds(std::chrono::system_clock::time_point t) {
    // floor rounds toward the past, so half a second before 1970 gives -1, not 0.
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string_view trimSpace(std::string_view s) {
    // The cast keeps negative chars out of isspace, whose behaviour on them is undefined.
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

Tab nextTab(Tab t, int step) {
    // Adding kTabCount keeps the sum non-negative, so step -1 from the first tab gives the last.
    const int i = (static_cast<int>(t) + step + kTabCount) % kTabCount;
    return static_cast<Tab>(i);
}

}  // namespace

tuiModel::tuiModel(clockFn clock, const Filter* linksFilter, bool realTimes)
    : clock_(clock ? std::move(clock) : clockFn(std::chrono::system_clock::now)),
      linksFilt_(linksFilter), links_(realTimes) {
    filterInput_.setPlaceholder(kFilterPlaceholder);
    filterInput_.setCharLimit(kFilterCharLimit);
    startT_ = clock_();
    // Starting from second 0, the first tick would see a gap far over 600. advanceTo would then
    // jump a full lap and zero the packets of the first second.
    bw_ = BandwidthTable(wholeSeconds(startT_));
}

tuiModel::Cmd tuiModel::Init() { return tickEvery(); }

tuiModel::Cmd tuiModel::tickEvery() {
    return Cmd::tick(std::chrono::seconds(1), [](term::WallTime t) { return tickMsg{t}; });
}

tuiModel::Cmd tuiModel::Update(tuiMsg msg) {
    return std::visit(
        term::overloaded{
            [&](packetMsg& m) {
                ingest(std::move(m.pkt));
                return Cmd{};
            },
            [&](const term::KeyMsg& key) {
                return filterFocus_ ? updateFilterInput(key) : updateNavKeys(key.key);
            },
            [&](const term::PasteMsg& paste) {
                // Pasted text belongs to the filter box while it has the keyboard.
                if (filterFocus_) filterInput_.update(paste);
                return Cmd{};
            },
            [&](const term::WindowSizeMsg& size) {
                // Negative sizes are clamped to 0.
                width_ = std::max(size.columns, 0);
                height_ = std::max(size.rows, 0);
                return Cmd{};
            },
            [&](const tickMsg&) {
                advanceBucket();
                if (activeTab_ == Tab::links) links_.refresh(linksFilt_);
                // Each tick schedules the next, so ticks continue for as long as the model runs.
                return tickEvery();
            },
            [&](const inputEndedMsg&) {
                // The view stays with what it took in until the user quits.
                inputEnded_ = true;
                return Cmd{};
            },
            [&](sourceErrorMsg& failed) {
                srcErr_ = std::move(failed.err);
                // The error is kept in srcErr_ before quitting.
                return Cmd::quit();
            },
        },
        msg);
}

tuiModel::Cmd tuiModel::updateNavKeys(std::string_view key) {
    if (key == "1") {
        activeTab_ = Tab::stream;
    } else if (key == "2") {
        activeTab_ = Tab::bandwidth;
    } else if (key == "3") {
        activeTab_ = Tab::links;
    } else if (key == "tab" || key == "right") {
        activeTab_ = nextTab(activeTab_, 1);
    } else if (key == "left") {
        activeTab_ = nextTab(activeTab_, -1);
    } else if (key == "f" && activeTab_ == Tab::stream) {
        filterFocus_ = true;
        filterInput_.focus();
    } else if (key == "g" && activeTab_ == Tab::bandwidth) {
        bw_.cycleGroupBy();
    } else if (key == "r" && activeTab_ == Tab::bandwidth) {
        // "r" toggles between messages and bytes.
        rateMode_ = rateMode_ == RateMode::messages ? RateMode::bytes : RateMode::messages;
    } else if (key == "q" || key == "ctrl+c") {
        return Cmd::quit();
    }
    // The tab shows the figures as they are now, not as of the last tick.
    if (activeTab_ == Tab::links) links_.refresh(linksFilt_);
    return {};
}

tuiModel::Cmd tuiModel::updateFilterInput(const term::KeyMsg& key) {
    // ctrl+c is never text: it quits from the box too.
    if (key.key == "ctrl+c") return Cmd::quit();
    if (key.key == "esc") {
        filterFocus_ = false;
        filterInput_.blur();
        streamErr_.clear();
        return {};
    }
    if (key.key == "enter") {
        const std::string text = filterInput_.value();
        const std::string_view trimmed = trimSpace(text);
        // Empty or space-only text clears the stream filter.
        if (trimmed.empty()) {
            streamFilt_ = Filter{};
            streamErr_.clear();
        } else {
            if (Result<Filter> parsed = parseFilter(trimmed); parsed.failed()) {
                // On a parse error the previous filter stays in force and only the message is set.
                streamErr_ = parsed.error().message();
            } else {
                streamFilt_ = std::move(parsed).value();
                streamErr_.clear();
            }
        }
        filterFocus_ = false;
        filterInput_.blur();
        return {};
    }
    // Any other key edits the box's text.
    filterInput_.update(key);
    return {};
}

void tuiModel::ingest(PacketPtr pkt) {
    // Null packets are dropped.
    if (!pkt) return;
    // The bandwidth table counts the packet before the pointer is moved into the store.
    bw_.ingest(*pkt);
    pkts_.push(std::move(pkt));
}

// The clock's reading is truncated to whole seconds to match the table's seconds.
void tuiModel::advanceBucket() { bw_.advanceTo(wholeSeconds(clock_())); }

}  // namespace kelvo
