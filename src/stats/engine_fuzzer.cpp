// Fuzzes the link statistics: packets and frame errors from any bytes, read
// as a telemetry log or a raw stream as the program reads them, then the
// summary's invariants: counts add up across senders and messages, no byte
// is counted both in a packet and as skipped, no rate, share or interval is NaN,
// infinite or negative, rows come in order, and a filtered summary shows the
// same figures for the rows it keeps.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "codec/byte_reader.hpp"
#include "codec/frame_reader.hpp"
#include "codec/tlog_reader.hpp"
#include "filter/filter.hpp"
#include "source/frame_to_packet.hpp"
#include "source/fuzz_input.hpp"
#include "stats/engine.hpp"

namespace {

using namespace kelvo;

// A broken invariant names its line, then aborts for libFuzzer to report.
#define need(ok)                                                                     \
    do {                                                                             \
        if (!(ok)) {                                                                 \
            std::fprintf(stderr, "invariant broken: %s (line %d)\n", #ok, __LINE__); \
            std::abort();                                                            \
        }                                                                            \
    } while (0)

bool finite(double v) { return std::isfinite(v); }

void checkOptionalRate(const std::optional<double>& v) {
    if (v) need(finite(*v) && *v >= 0);
}

// Equal up to rounding: the figures come from sums of doubles.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b)) + 1e-9; }

void checkSummary(const stats::Summary& s, std::uint64_t packets, std::uint64_t bytes,
                  std::uint64_t unknown, const codec::FrameErrorCounts& errors, bool realTimes) {
    need(s.packets == packets && s.bytes == bytes && s.unknownMsgPackets == unknown);
    need(s.frameErrors == errors);
    need(s.realTimes == realTimes);
    std::uint64_t linkPackets = 0, linkBytes = 0;
    for (std::size_t i = 0; i < s.links.size(); ++i) {
        const stats::LinkSummary& l = s.links[i];
        if (i > 0) {
            const auto& prev = s.links[i - 1];
            need(prev.sysId < l.sysId || (prev.sysId == l.sysId && prev.compId < l.compId));
        }
        need(l.packets > 0 && (l.v1 || l.v2));
        need(l.duplicates + l.late <= l.packets - 1);
        need(l.lost <= 127 * (l.packets - 1));
        need(finite(l.lossPct) && l.lossPct >= 0 && l.lossPct <= 100);
        need(l.lossPct > 0 || l.lost == 0);
        need(l.signedFrames <= l.packets);
        checkOptionalRate(l.pktPerSec);
        checkOptionalRate(l.bytesPerSec);
        need(l.pktPerSec.has_value() == l.bytesPerSec.has_value());
        if (!realTimes) need(!l.pktPerSec && !l.first.Set && !l.last.Set);
        if (l.radio) {
            need(l.radio->packets > 0 && l.radio->packets <= l.packets);
            for (const stats::Range* r : {&l.radio->rssi, &l.radio->remrssi, &l.radio->noise,
                                          &l.radio->remnoise}) {
                need(finite(r->mean) && r->min <= r->mean + 1e-9 && r->mean <= r->max + 1e-9);
            }
        }
        std::uint64_t msgPackets = 0, msgBytes = 0;
        for (std::size_t k = 0; k < l.messages.size(); ++k) {
            const stats::MessageSummary& m = l.messages[k];
            need(m.sysId == l.sysId && m.compId == l.compId);
            if (k > 0) need(l.messages[k - 1].msgId < m.msgId);
            need(m.packets > 0 && !m.name.empty());
            msgPackets += m.packets;
            msgBytes += m.bytes;
            need(m.rateHz.has_value() <= m.intervalMs.has_value());
            if (m.rateHz) need(finite(*m.rateHz) && *m.rateHz > 0);
            if (m.intervalMs) {
                need(realTimes && m.packets > 1);
                const stats::IntervalMs& iv = *m.intervalMs;
                need(finite(iv.min) && finite(iv.mean) && finite(iv.max) && finite(iv.std));
                need(iv.std >= 0 && iv.min <= iv.max);
                const double slack = 1e-6 * std::max(std::fabs(iv.min), std::fabs(iv.max)) + 1e-6;
                need(iv.mean >= iv.min - slack && iv.mean <= iv.max + slack);
            }
        }
        need(msgPackets == l.packets && msgBytes == l.bytes);
        linkPackets += l.packets;
        linkBytes += l.bytes;
    }
    need(linkPackets == packets && linkBytes == bytes);
}

// A filtered summary keeps whole rows with the same figures.
void checkFiltered(const stats::Summary& all, const stats::Summary& some, const Filter& filter) {
    std::size_t at = 0;
    for (const stats::LinkSummary& l : some.links) {
        while (at < all.links.size() &&
               (all.links[at].sysId != l.sysId || all.links[at].compId != l.compId))
            ++at;
        need(at < all.links.size());
        const stats::LinkSummary& full = all.links[at];
        need(l.packets == full.packets && l.bytes == full.bytes && l.lost == full.lost &&
             near(l.lossPct, full.lossPct));
        need(!l.messages.empty());
        std::size_t m = 0;
        for (const stats::MessageSummary& row : l.messages) {
            while (m < full.messages.size() && full.messages[m].msgId != row.msgId) ++m;
            need(m < full.messages.size() && full.messages[m].packets == row.packets);
            const codec::MessageDef* def = codec::findMessage(row.msgId);
            need(stats::matchesRow(&filter, row.sysId, row.compId, row.msgId, def));
        }
    }
}

const Filter& someFilter() {
    static const Filter f = parseFilter("s=1|2|255,m=HEARTBEAT|ATT|GPS|30").value();
    return f;
}

}  // namespace

// The first byte's top bit chooses a telemetry log (the log's own times) or a
// raw stream (times a few milliseconds apart, as they would be received).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool tlog = size > 0 && (data[0] & 0x80) == 0;
    codec::MemoryReader mem({data, size}, fuzzing::chunkFor(data, size));
    codec::BufferedReader in(mem);
    codec::FrameReader frames(in);
    codec::TlogReader records(in);
    // The engine counts what the reader counts, as a source hands it over.
    const bool realTimes = tlog || (size > 1 && (data[1] & 1) == 0);
    stats::Engine engine(realTimes);
    if (tlog) records.setErrorCounts(&engine.frameErrors());
    else frames.setErrorCounts(&engine.frameErrors());

    std::uint64_t packets = 0, bytes = 0, unknown = 0;
    std::int64_t clock = fuzzing::kStartMicros;
    for (;;) {
        codec::Frame f;
        Error err;
        std::int64_t us = 0;
        const codec::ReadResult r = tlog ? records.read(us, f, err) : frames.read(f, err);
        if (r == codec::ReadResult::Error) break;
        if (r != codec::ReadResult::Frame) continue;
        if (!tlog) {
            clock += 1 + f.header.seq * 97;  // up to 25 ms apart
            us = clock;
        }
        const PacketPtr p = frameToPacket(f, Time::FromMicros(us));
        engine.add(*p);
        ++packets;
        bytes += p->WireLen;
        if (p->RawMessage()) ++unknown;
    }
    const codec::FrameErrorCounts seen = engine.frameErrors();
    need(engine.packets() == packets);
    // In a raw stream every byte is in one place only: a packet's frame,
    // skipped, or a damaged frame. A log's reader may read bytes twice: a
    // frame without checksum whose length was damaged can swallow records,
    // which the search after the next damaged record finds again.
    if (tlog) need(seen.skippedBytes <= size);
    else need(bytes + seen.skippedBytes <= size);

    const stats::Summary all = engine.summary(nullptr);
    checkSummary(all, packets, bytes, unknown, seen, realTimes);
    const stats::Summary links = engine.summary(nullptr, false);
    need(links.links.size() == all.links.size());
    for (const auto& l : links.links) need(l.messages.empty());
    checkFiltered(all, engine.summary(&someFilter()), someFilter());
    return 0;
}
