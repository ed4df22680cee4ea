#include "tui/model.hpp"

#include <cctype>

namespace kelvo {
namespace {

std::int64_t wholeSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string_view trimSpace(std::string_view s) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

tuiModel::tuiModel(Source* source, const Filter* filter, clockFn clockSource)
    : src(source), filt(filter),
      links(std::make_unique<linksFeed>(source == nullptr || source->hasRealTimes())),
      streamFilt(std::make_shared<const Filter>()),
      clock(clockSource ? std::move(clockSource) : clockFn(std::chrono::system_clock::now)) {
    filterInput.setPlaceholder(kFilterPlaceholder);
    filterInput.setCharLimit(kFilterCharLimit);
    auto hub = std::make_shared<chanHub>();
    pktCh = std::make_shared<packetChan>(hub, kPacketQueueCapacity);
    errCh = std::make_shared<errorChan>(hub, 1);
    const auto now = clock();
    bw.bwSecond = wholeSeconds(now);
    startT = now;
}

term::Cmd tuiModel::Init() { return term::batch(waitForPacket(), tickEvery()); }

term::Cmd tuiModel::waitForPacket() {
    // The task holds the queues, not the model: it may outlive the view.
    return term::task([pktCh = pktCh, errCh = errCh]() -> term::MsgPtr {
        readerOutcome r = waitForReader(*pktCh, *errCh, kPacketQueueCapacity);
        if (r.abandoned) return nullptr;
        if (!r.packets.empty()) return term::makeMsg<packetBatchMsg>(std::move(r.packets));
        if (r.err) return term::makeMsg<sourceErrorMsg>(std::move(*r.err));
        return term::quitMsg();
    });
}

term::Cmd tuiModel::tickEvery() {
    return term::tick(std::chrono::seconds(1),
                      [](term::WallTime t) { return term::makeMsg<tickMsg>(t); });
}

term::Cmd tuiModel::Update(const term::MsgPtr& msg) {
    if (const auto* batch = term::msgAs<packetBatchMsg>(msg)) {
        for (const PacketPtr& p : batch->pkts) ingest(p);
        return waitForPacket();
    }
    if (const auto* one = term::msgAs<packetMsg>(msg)) {
        ingest(one->pkt);
        return waitForPacket();
    }
    if (const auto* key = term::msgAs<term::KeyMsg>(msg)) {
        if (filterFocus) return updateFilterInput(msg, key->key);
        return updateNavKeys(key->key);
    }
    if (term::msgAs<term::PasteMsg>(msg)) {
        // Pasted text belongs to the filter box while it has the keyboard.
        if (filterFocus) return filterInput.update(msg);
        return {};
    }
    if (const auto* size = term::msgAs<term::WindowSizeMsg>(msg)) {
        width = std::max(size->columns, 0);
        height = std::max(size->rows, 0);
        return {};
    }
    if (term::msgAs<tickMsg>(msg)) {
        advanceBucket();
        if (activeTab == kLinksTab) links->refresh(filt);
        return tickEvery();
    }
    if (const auto* failed = term::msgAs<sourceErrorMsg>(msg)) {
        srcErr = failed->err;
        return term::quit();
    }
    return {};
}

term::Cmd tuiModel::updateNavKeys(std::string_view key) {
    if (key == "1") {
        activeTab = 0;
    } else if (key == "2") {
        activeTab = 1;
    } else if (key == "3") {
        activeTab = kLinksTab;
        links->refresh(filt);
    } else if (key == "tab") {
        activeTab = (activeTab + 1) % kTabCount;
        if (activeTab == kLinksTab) links->refresh(filt);
    } else if (key == "f" && activeTab == 0) {
        filterFocus = true;
        (void)filterInput.focus();
    } else if (key == "g" && activeTab == 1) {
        bw.cycleGroupBy();
    } else if (key == "r" && activeTab == 1) {
        rateMode = (rateMode + 1) % 2;
    } else if (key == "q" || key == "ctrl+c") {
        return term::quit();
    }
    return {};
}

term::Cmd tuiModel::updateFilterInput(const term::MsgPtr& msg, std::string_view key) {
    if (key == "esc") {
        filterFocus = false;
        filterInput.blur();
        streamErr.clear();
        return {};
    }
    if (key == "enter") {
        const std::string text = filterInput.value();
        const std::string_view trimmed = trimSpace(text);
        if (trimmed.empty()) {
            streamFilt = std::make_shared<const Filter>();
            streamErr.clear();
        } else {
            Filter parsed;
            if (Error err = parseFilter(trimmed, parsed)) {
                streamErr = err.message();
            } else {
                streamFilt = std::make_shared<const Filter>(std::move(parsed));
                streamErr.clear();
            }
        }
        filterFocus = false;
        filterInput.blur();
        return {};
    }
    return filterInput.update(msg);
}

void tuiModel::ingest(const PacketPtr& pkt) {
    if (!pkt) return;
    {
        std::lock_guard lock(mu);
        pkts[static_cast<std::size_t>(pktHead % kRingSize)] = pkt;
        pktHead += 1;
        if (pktCount < kRingSize) pktCount += 1;
        total += 1;
    }
    bw.ingest(*pkt);
}

void tuiModel::advanceBucket() { bw.advanceTo(wholeSeconds(clock())); }

}  // namespace kelvo
