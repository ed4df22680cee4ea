// Link statistics: per sender (system id, component id) the packets, bytes,
// sequence loss, versions and rates; per message of a sender its rate and
// the intervals between its packets; the stream's frame errors by kind; and
// RADIO_STATUS figures. The engine is fed packets in order and costs one
// small hash lookup and a few additions per packet; its memory grows with
// the number of senders and messages, never with the length of the input.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/frame_reader.hpp"
#include "filter/filter.hpp"
#include "packet/packet.hpp"

namespace kelvo::stats {

struct Range {
    double min = 0, mean = 0, max = 0;
};

// Intervals between consecutive packets, in milliseconds (std: population
// standard deviation).
struct IntervalMs {
    double min = 0, mean = 0, max = 0, std = 0;
};

struct RadioSummary {
    std::uint64_t packets = 0;
    Range rssi, remrssi, noise, remnoise;
    std::uint16_t rxerrors = 0;  // of the last RADIO_STATUS
    std::uint16_t fixed = 0;     // of the last RADIO_STATUS
};

struct MessageSummary {
    std::uint8_t sysId = 0;
    std::uint8_t compId = 0;
    std::uint32_t msgId = 0;
    std::string name;  // "HEARTBEAT"; "MSG_42000" for an id the dialect lacks
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
    std::optional<double> rateHz;           // unknown without real times or two packets
    std::optional<IntervalMs> intervalMs;   // likewise
};

struct LinkSummary {
    std::uint8_t sysId = 0;
    std::uint8_t compId = 0;
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
    std::uint64_t lost = 0;
    std::uint64_t duplicates = 0;
    std::uint64_t late = 0;
    double lossPct = 0;  // lost / (packets + lost) * 100
    std::uint64_t signedFrames = 0;
    bool v1 = false, v2 = false;  // MAVLink versions seen
    Time first, last;             // unset when the source has no real times
    std::optional<double> pktPerSec, bytesPerSec;
    std::optional<RadioSummary> radio;
    std::vector<MessageSummary> messages;  // ascending id
};

struct Summary {
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
    std::uint64_t unknownMsgPackets = 0;
    codec::FrameErrorCounts frameErrors;
    bool realTimes = true;
    Time first, last;                // unset when unknown
    std::vector<LinkSummary> links;  // ascending (sys, comp)
};

// What the engine counts of one frame: its header, size and time, and for
// RADIO_STATUS (needsPayload) the decoded payload. A frame the filter
// rejects is counted from these without becoming a Packet.
struct FrameFacts {
    Time time;
    const codec::MessageDef* def = nullptr;
    bool raw = false;  // an id the dialect lacks
    std::uint32_t msgId = 0;
    std::uint16_t wireLen = 0;
    std::uint8_t seq = 0, sys = 0, comp = 0;
    std::uint8_t version = 1, incompat = 0;
    const std::uint8_t* payload = nullptr;  // decoded (zero-extended to maxLen), or null
};

// The facts of a frame as read, with no payload.
FrameFacts factsOf(const codec::Frame& frame, Time t);
// Whether the engine reads the payload of this message (RADIO_STATUS).
bool needsPayload(const codec::MessageDef* def);

class Engine {
public:
    // realTimes: whether packet times mean anything (see Source::hasRealTimes);
    // without them rates and intervals are unknown.
    explicit Engine(bool realTimes = true);

    void add(const Packet& p);
    void add(const FrameFacts& f);

    // The counts the source's frame reader adds to (Source::setFrameErrorSink).
    codec::FrameErrorCounts& frameErrors() { return frameErrors_; }
    std::uint64_t packets() const { return packets_; }

    // The figures so far. The filter picks rows: a message row is shown when
    // its messages match, a link when any of its message rows is; a link's
    // own figures always cover all its packets, since its sender numbers all
    // of them. withMessages false leaves the message rows out (links only).
    Summary summary(const Filter* filter, bool withMessages = true) const;

private:
    struct Intervals {
        std::uint64_t n = 0;
        double shift = 0, sum = 0, sumSq = 0;  // of (interval - shift), in microseconds
        double min = 0, max = 0;
    };
    struct MessageState {
        std::uint64_t key = 0;
        std::uint32_t link = 0;
        const codec::MessageDef* def = nullptr;
        std::uint64_t packets = 0;
        std::uint64_t bytes = 0;
        std::int64_t lastUs = 0;
        Intervals iv;
    };
    struct RadioState {
        std::uint64_t packets = 0;
        std::uint64_t sum[4] = {};
        std::uint8_t min[4] = {}, max[4] = {};
        std::uint16_t rxerrors = 0, fixed = 0;
    };
    struct LinkState {
        std::uint8_t sys = 0, comp = 0;
        std::uint8_t versions = 0;  // bit 0: v1, bit 1: v2
        std::uint8_t lastSeq = 0;
        std::uint64_t packets = 0, bytes = 0, lost = 0, duplicates = 0, late = 0, signedFrames = 0;
        std::uint16_t firstBytes = 0;
        Time first, last;
        std::int64_t firstUs = 0, lastUs = 0;
        std::uint32_t radio = 0;  // index + 1 into radios_, 0 for none
    };

    std::uint32_t addMessage(const FrameFacts& p, std::uint64_t key, std::uint64_t slot);
    std::uint32_t findOrAddLink(std::uint8_t sys, std::uint8_t comp);
    void addRadio(LinkState& link, const FrameFacts& p);
    void grow();

    bool realTimes_;
    std::uint64_t packets_ = 0, bytes_ = 0, unknown_ = 0;
    Time first_, last_;
    codec::FrameErrorCounts frameErrors_;
    std::vector<LinkState> links_;
    // [sys][comp] -> index + 1, a block of 256 per system id seen: a run
    // with a few senders needs a few KB, not a 256 KB table to clear.
    std::array<std::unique_ptr<std::uint32_t[]>, 256> linkSlot_;
    std::vector<MessageState> messages_;
    std::vector<std::uint32_t> slots_;  // open addressing: index + 1 into messages_, 0 free
    std::uint64_t mask_ = 0;
    std::vector<RadioState> radios_;
};

// The row a Filter sees for one message of one sender.
bool matchesRow(const Filter* filter, std::uint8_t sys, std::uint8_t comp, std::uint32_t msgId,
                const codec::MessageDef* def);

// A message's name in the catalogue in use; "MSG_42000" for an id it lacks.
std::string messageName(std::uint32_t id);

}  // namespace kelvo::stats
