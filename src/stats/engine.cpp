/*
 * Counts packets per sender and per message. Each add call finds the message's state through an
 * open-addressing table keyed by (sys, comp, msgId), and the link's state through per-system
 * blocks of 256 slots. It then updates sequence loss, bytes, versions and, when times are real,
 * the intervals between packets. RADIO_STATUS payloads are read through field offsets looked up
 * once in the catalogue. summary walks the messages that pass the filter in key order and starts a
 * link row each time the link changes.
 */
#include "stats/engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvo::stats {
namespace {

constexpr std::uint32_t kRadioStatusId = 109;

// sys fills bits 40–47, comp bits 32–39 and msgId the low 32, so ordering keys orders by (sys,
// comp, id), and masking with 0xFFFFFFFF gives the id back; e.g. sys 1, comp 1, id 30 gives
// 0x01'01'0000001E.
std::uint64_t messageKey(std::uint8_t sys, std::uint8_t comp, std::uint32_t msgId) {
    return (std::uint64_t(sys) << 40) | (std::uint64_t(comp) << 32) | msgId;
}

// The shifts fold high bits down before and after the multiply, so the low bits kept by mask_
// depend on sys and comp as well as on the id.
std::uint64_t hashKey(std::uint64_t key) {
    key ^= key >> 29;
    key *= 0x9E3779B97F4A7C15ull;
    return key ^ (key >> 32);
}

// Where RADIO_STATUS keeps its values, from the catalogue rather than by hand.
struct RadioLayout {
    const codec::MessageDef* def = nullptr;
    int rssi = -1, remrssi = -1, noise = -1, remnoise = -1, rxerrors = -1, fixed = -1;
    bool ok = false;
};

// Built once, on the first call, as a function-local static; ok is true only when all six fields
// were found, and otherwise addRadio and needsPayload treat no message as RADIO_STATUS.
const RadioLayout& radioLayout() {
    static const RadioLayout layout = [] {
        RadioLayout l;
        l.def = codec::findMessage(kRadioStatusId);
        if (!l.def) return l;
        for (const auto& f : l.def->fields) {
            const int at = f.wireOffset;
            if (f.name == "rssi") l.rssi = at;
            else if (f.name == "remrssi") l.remrssi = at;
            else if (f.name == "noise") l.noise = at;
            else if (f.name == "remnoise") l.remnoise = at;
            else if (f.name == "rxerrors") l.rxerrors = at;
            else if (f.name == "fixed") l.fixed = at;
        }
        l.ok = l.rssi >= 0 && l.remrssi >= 0 && l.noise >= 0 && l.remnoise >= 0 &&
               l.rxerrors >= 0 && l.fixed >= 0;
        return l;
    }();
    return layout;
}

// Little-endian: bytes 0x05 0x00 read as 5.
std::uint16_t readU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Microseconds between two times as a double: exact for any two times within
// 285 years of each other, and no overflow for times no log should hold.
double microsBetween(std::int64_t from, std::int64_t to) {
    return static_cast<double>(to) - static_cast<double>(from);
}

// Time::micros without its saturation, inline: the wrap of an absurd time
// (beyond 292,000 years) is well defined and only gives absurd intervals.
std::int64_t microsOf(const Time& t) {
    // Nsec is truncated to whole microseconds: Sec 2, Nsec 1999 gives 2,000,001.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(t.Sec) * 1'000'000u +
                                     static_cast<std::uint64_t>(t.Nsec / 1000));
}

}  // namespace

// The Packet carries only the header fields and def that a row has, so Match judges a row as it
// would any packet of that message; a null def marks it raw as an unknown id would be; no filter
// keeps every row.
bool matchesRow(const Filter* filter, std::uint8_t sys, std::uint8_t comp, std::uint32_t msgId,
                const codec::MessageDef* def) {
    if (filter == nullptr) return true;
    Packet p;
    p.SysID = sys;
    p.CompID = comp;
    p.MsgID = msgId;
    p.Def = def;
    if (def == nullptr) p.SetRawMessage();
    return Match(filter, p);
}

// 64 slots; since grow doubles, the size stays a power of two and size - 1 works as the probe
// mask.
Engine::Engine(bool realTimes) : realTimes_(realTimes) {
    slots_.assign(64, 0);
    mask_ = slots_.size() - 1;
}

// Slots hold indices into messages_, so only the table is rebuilt and every key is probed again
// into the doubled table; e.g. the 33rd message in 64 slots moves all 33 into 128.
void Engine::grow() {
    std::vector<std::uint32_t> bigger(slots_.size() * 2, 0);
    const std::uint64_t mask = bigger.size() - 1;
    for (std::uint32_t i = 0; i < messages_.size(); ++i) {
        std::uint64_t h = hashKey(messages_[i].key) & mask;
        while (bigger[h] != 0) h = (h + 1) & mask;
        bigger[h] = i + 1;
    }
    slots_ = std::move(bigger);
    mask_ = mask;
}

// Blocks are allocated per system id on first use; a slot holds links_ index + 1, and 0 means this
// (sys, comp) is new. Returns the index into links_.
std::uint32_t Engine::findOrAddLink(std::uint8_t sys, std::uint8_t comp) {
    std::unique_ptr<std::uint32_t[]>& block = linkSlot_[sys];
    if (!block) block = std::make_unique<std::uint32_t[]>(256);
    std::uint32_t& slot = block[comp];
    if (slot == 0) {
        LinkState l;
        l.sys = sys;
        l.comp = comp;
        links_.push_back(l);
        slot = static_cast<std::uint32_t>(links_.size());
    }
    return slot - 1;
}

// h is the free slot the caller's probe stopped at; the entry is written first because grow
// rehashes from messages_, so the new message is placed again. Afterwards at most half the slots
// are used, and a probe always meets a free slot.
std::uint32_t Engine::addMessage(const FrameFacts& p, std::uint64_t key, std::uint64_t h) {
    MessageState m;
    m.key = key;
    m.link = findOrAddLink(p.sys, p.comp);
    m.def = p.def;
    messages_.push_back(m);
    const auto index = static_cast<std::uint32_t>(messages_.size() - 1);
    slots_[h] = index + 1;
    if (messages_.size() * 2 > slots_.size()) grow();
    return index;
}

// Needs the full catalogue layout, the catalogue's own RADIO_STATUS def and a payload; the link's
// RadioState is created by its first such packet.
void Engine::addRadio(LinkState& link, const FrameFacts& p) {
    const RadioLayout& r = radioLayout();
    if (!r.ok || p.def != r.def || p.payload == nullptr) return;
    if (link.radio == 0) {
        radios_.emplace_back();
        link.radio = static_cast<std::uint32_t>(radios_.size());
    }
    RadioState& s = radios_[link.radio - 1];
    const std::uint8_t* d = p.payload;
    // Offsets are wire offsets, so they index the decoded payload zero-extended to the message's
    // length.
    const std::uint8_t v[4] = {d[r.rssi], d[r.remrssi], d[r.noise], d[r.remnoise]};
    for (int i = 0; i < 4; ++i) {
        s.sum[i] += v[i];
        // The first packet seeds min and max; rxerrors and fixed below keep only the latest value.
        if (s.packets == 0 || v[i] < s.min[i]) s.min[i] = v[i];
        if (s.packets == 0 || v[i] > s.max[i]) s.max[i] = v[i];
    }
    s.rxerrors = readU16(d + r.rxerrors);
    s.fixed = readU16(d + r.fixed);
    ++s.packets;
}

// Copies the packet's facts, including a pointer into its payload, which is used only within this
// call.
void Engine::add(const Packet& p) {
    FrameFacts f;
    f.time = p.Timestamp;
    f.def = p.Def;
    f.raw = p.RawMessage();
    f.msgId = p.MsgID;
    f.wireLen = p.WireLen;
    f.seq = p.Seq;
    f.sys = p.SysID;
    f.comp = p.CompID;
    f.version = static_cast<std::uint8_t>(p.Version);
    f.incompat = p.IncompatFlags;
    f.payload = p.Payload.data();
    add(f);
}

// Carries no payload. A v1 header has no incompat flags, so they count as 0; any version other
// than 1 counts as 2.
FrameFacts factsOf(const codec::Frame& frame, Time t) {
    FrameFacts f;
    f.time = t;
    f.def = frame.def;
    f.raw = frame.def == nullptr;
    f.msgId = frame.header.msgID;
    f.wireLen = static_cast<std::uint16_t>(frame.bytes.size());
    f.seq = frame.header.seq;
    f.sys = frame.header.sysID;
    f.comp = frame.header.compID;
    f.version = frame.header.version == 1 ? 1 : 2;
    f.incompat = f.version == 2 ? frame.header.incompatFlags : 0;
    return f;
}

// Callers decode a payload only when this holds, matching what addRadio reads.
bool needsPayload(const codec::MessageDef* def) {
    const RadioLayout& r = radioLayout();
    return def != nullptr && r.ok && def == r.def;
}

void Engine::add(const FrameFacts& p) {
    ++packets_;
    bytes_ += p.wireLen;
    if (p.raw) ++unknown_;

    // Open addressing, linear probing: the message of this sender, or a new one.
    const std::uint64_t key = messageKey(p.sys, p.comp, p.msgId);
    // Linear probing: an empty slot ends the search with a new message, and a matching key finds
    // the existing one.
    std::uint64_t h = hashKey(key) & mask_;
    std::uint32_t index;
    for (;;) {
        const std::uint32_t slot = slots_[h];
        if (slot == 0) {
            index = addMessage(p, key, h);
            break;
        }
        if (messages_[slot - 1].key == key) {
            index = slot - 1;
            break;
        }
        h = (h + 1) & mask_;
    }
    MessageState& m = messages_[index];
    LinkState& link = links_[m.link];

    // Sequence accounting: d = (s - last) mod 256; 0 a duplicate, 1..128
    // d - 1 lost, above 128 a late packet. Only forward steps move `last`.
    if (link.packets == 0) {
        link.lastSeq = p.seq;
        link.firstBytes = p.wireLen;
    } else {
        // Mod 256 through the uint8_t cast: last 250, seq 2 gives d 8, so 7 lost; last 10, seq 5
        // gives d 251, so the packet is late.
        const std::uint8_t d = static_cast<std::uint8_t>(p.seq - link.lastSeq);
        if (d == 0) {
            ++link.duplicates;
        } else if (d <= 128) {
            link.lost += d - 1u;
            link.lastSeq = p.seq;
        } else {
            ++link.late;
        }
    }
    ++link.packets;
    link.bytes += p.wireLen;
    link.versions |= p.version == 1 ? 1 : 2;
    link.signedFrames += p.incompat & codec::incompatSigned;

    ++m.packets;
    m.bytes += p.wireLen;

    if (realTimes_) {
        const std::int64_t us = microsOf(p.time);
        // packets_ is 1 only for the engine's very first packet.
        if (packets_ == 1) first_ = p.time;
        last_ = p.time;
        if (link.packets == 1) {
            link.first = p.time;
            link.firstUs = us;
        }
        link.last = p.time;
        link.lastUs = us;
        // The first packet of a message only stores lastUs; each later one adds the interval since
        // the previous packet.
        if (m.packets > 1) {
            const double dt = microsBetween(m.lastUs, us);
            Intervals& iv = m.iv;
            if (iv.n == 0) {
                // The first interval becomes the shift, so the sums stay small and sumSq/n − mean²
                // loses little to cancellation; intervals 1,000,000 and 1,000,010 µs sum as 0 and
                // 10.
                iv.shift = dt;
                iv.min = iv.max = dt;
            }
            const double x = dt - iv.shift;
            iv.sum += x;
            iv.sumSq += x * x;
            iv.min = std::min(iv.min, dt);
            iv.max = std::max(iv.max, dt);
            ++iv.n;
        }
        m.lastUs = us;
    }

    // A cheap id check; addRadio also checks the def.
    if (p.msgId == kRadioStatusId) addRadio(link, p);
}

Summary Engine::summary(const Filter* filter, bool withMessages) const {
    Summary s;
    s.packets = packets_;
    s.bytes = bytes_;
    s.unknownMsgPackets = unknown_;
    s.frameErrors = frameErrors_;
    s.realTimes = realTimes_;
    if (realTimes_) {
        s.first = first_;
        s.last = last_;
    }

    // Message rows in (sys, comp, id) order: the key sorts that way.
    std::vector<std::uint32_t> order;
    order.reserve(messages_.size());
    for (std::uint32_t i = 0; i < messages_.size(); ++i) {
        const MessageState& m = messages_[i];
        const LinkState& l = links_[m.link];
        if (matchesRow(filter, l.sys, l.comp, static_cast<std::uint32_t>(m.key & 0xFFFFFFFFu), m.def))
            order.push_back(i);
    }
    // Sorting by key orders the rows by (sys, comp, id) and keeps each link's messages together,
    // so the link-change test below opens each link once.
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return messages_[a].key < messages_[b].key; });

    // Link indices are below UINT32_MAX, so the first message always opens a link.
    std::uint32_t current = UINT32_MAX;
    for (std::uint32_t i : order) {
        const MessageState& m = messages_[i];
        if (m.link != current) {
            current = m.link;
            const LinkState& l = links_[m.link];
            LinkSummary ls;
            ls.sysId = l.sys;
            ls.compId = l.comp;
            ls.packets = l.packets;
            ls.bytes = l.bytes;
            ls.lost = l.lost;
            ls.duplicates = l.duplicates;
            ls.late = l.late;
            // Lost packets are counted into the total they should have made: 3 lost with 9
            // received gives 3 / 12 = 25%.
            ls.lossPct = l.lost == 0 ? 0.0
                                     : static_cast<double>(l.lost) /
                                           static_cast<double>(l.packets + l.lost) * 100.0;
            ls.signedFrames = l.signedFrames;
            ls.v1 = (l.versions & 1) != 0;
            ls.v2 = (l.versions & 2) != 0;
            if (realTimes_) {
                ls.first = l.first;
                ls.last = l.last;
                const double span = microsBetween(l.firstUs, l.lastUs);
                // The span starts at the first packet, so that packet's count and bytes are left
                // out: 3 packets of 21 bytes over 2 s give 1 pkt/s and 42 / 2 = 21 B/s.
                if (l.packets > 1 && span > 0) {
                    ls.pktPerSec = static_cast<double>(l.packets - 1) * 1e6 / span;
                    ls.bytesPerSec = static_cast<double>(l.bytes - l.firstBytes) * 1e6 / span;
                }
            }
            if (l.radio != 0) {
                const RadioState& r = radios_[l.radio - 1];
                RadioSummary rs;
                rs.packets = r.packets;
                Range* ranges[4] = {&rs.rssi, &rs.remrssi, &rs.noise, &rs.remnoise};
                for (int k = 0; k < 4; ++k) {
                    ranges[k]->min = r.min[k];
                    ranges[k]->max = r.max[k];
                    // r.packets is at least 1, because a RadioState exists only once a packet has
                    // been counted into it.
                    ranges[k]->mean = static_cast<double>(r.sum[k]) / static_cast<double>(r.packets);
                }
                rs.rxerrors = r.rxerrors;
                rs.fixed = r.fixed;
                ls.radio = rs;
            }
            s.links.push_back(std::move(ls));
        }
        // The link row is already out, so links appear without message rows.
        if (!withMessages) continue;
        MessageSummary ms;
        ms.sysId = s.links.back().sysId;
        ms.compId = s.links.back().compId;
        ms.msgId = static_cast<std::uint32_t>(m.key & 0xFFFFFFFFu);
        ms.name = m.def ? std::string(m.def->name) : messageName(ms.msgId);
        ms.packets = m.packets;
        ms.bytes = m.bytes;
        if (realTimes_ && m.iv.n > 0) {
            const Intervals& iv = m.iv;
            const double n = static_cast<double>(iv.n);
            const double meanShifted = iv.sum / n;
            const double mean = iv.shift + meanShifted;
            IntervalMs out;
            out.min = iv.min / 1000.0;
            out.max = iv.max / 1000.0;
            out.mean = mean / 1000.0;
            // Population variance of the shifted intervals, floored at 0 against rounding; A's
            // ATTITUDE intervals of 100, 200, 700 and 50 ms give a mean of 262.5 ms.
            out.std = std::sqrt(std::max(0.0, iv.sumSq / n - meanShifted * meanShifted)) / 1000.0;
            ms.intervalMs = out;
            // The rate is the inverse of the mean interval: 262.5 ms gives about 3.81 Hz.
            if (mean > 0) ms.rateHz = 1e6 / mean;
        }
        s.links.back().messages.push_back(std::move(ms));
    }
    return s;
}

// Ids the catalogue lacks get "MSG_" plus the decimal id, e.g. MSG_60000.
std::string messageName(std::uint32_t id) {
    const codec::MessageDef* def = codec::findMessage(id);
    return def ? std::string(def->name) : "MSG_" + std::to_string(id);
}

}  // namespace kelvo::stats
