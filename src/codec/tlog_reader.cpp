#include "codec/tlog_reader.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kelvo::codec {

namespace {

constexpr std::size_t timeLen = 8;
// How far a record's time may lie from the record before it and still count
// as consistent: clocks get set back a little, and logging pauses.
constexpr std::uint64_t maxBackMicros = 60'000'000;      // 1 minute
constexpr std::uint64_t maxAheadMicros = 3'600'000'000;  // 1 hour

// The big-endian time at p, in one load.
std::int64_t readTime(const std::uint8_t* p) {
    std::uint64_t t;
    std::memcpy(&t, p, sizeof t);
    if constexpr (std::endian::native == std::endian::little) t = __builtin_bswap64(t);
    return static_cast<std::int64_t>(t);
}

bool consistent(std::int64_t before, std::int64_t after) {
    // Differences in unsigned arithmetic: damaged times can be anything.
    if (after < before) return std::uint64_t(before) - std::uint64_t(after) <= maxBackMicros;
    return std::uint64_t(after) - std::uint64_t(before) <= maxAheadMicros;
}

enum class Follower : std::uint8_t { Yes, No, NeedMore, InputEnds };

// Whether data[at] is where a record following one of time `t` begins: a
// consistent time and a frame the reader accepts, or one cut short by the
// end of the input.
Follower followedByRecord(std::span<const std::uint8_t> data, std::size_t at, std::int64_t t,
                          bool final) {
    const std::size_t left = data.size() - at;
    if (left == 0 && final) return Follower::InputEnds;
    if (left < timeLen + 1) return final ? Follower::No : Follower::NeedMore;
    if (!consistent(t, readTime(data.data() + at))) return Follower::No;
    switch (probeFrame(data.subspan(at + timeLen)).verdict) {
    case FrameProbe::Frame: return Follower::Yes;
    case FrameProbe::NotFrame: return Follower::No;
    case FrameProbe::NeedMore: break;
    }
    return final ? Follower::Yes : Follower::NeedMore;
}

}  // namespace

// The plausibility rule. A position is taken as the start of a record when
//  1. a frame that the frame reader accepts starts 8 bytes after it (a start
//     byte, supported flags, the whole frame there and, for an id of the
//     catalogue, the message's length and a good checksum), and
//  2. either that frame's checksum was tested and the 8 time bytes are
//     consistent with the last good record's time (at most 1 minute before
//     it, at most 1 hour after it);
//  3. or, where that is not evidence enough (an id outside the catalogue has
//     no checksum; the time is far from the last one's, as after a clock
//     jump; there is no good record before), the record that would follow
//     begins as a record does: a time consistent with this one's and a frame
//     the reader accepts (or one that the end of the input cuts short); at
//     the very end of the input, a checksum or a consistent time suffices.
// A false start needs a start byte, a passing checksum and about 32 bits of
// time to match by chance, so one is not expected inside damaged bytes or
// payloads, and the rule runs only after a damaged record: a clean log reads
// exactly as before.
RecordSearch findRecord(std::span<const std::uint8_t> data, std::size_t from,
                        std::optional<std::int64_t> lastMicros, bool final) {
    const std::size_t n = data.size();
    const std::uint8_t* p = data.data();
    for (std::size_t k = std::min(from, n);;) {
        // Candidates are the positions 8 bytes before a start byte.
        std::size_t j = k + timeLen;
        while (j < n && p[j] != v1StartByte && p[j] != v2StartByte) ++j;
        if (j >= n) return {final ? n : std::max(k, n > timeLen ? n - timeLen : 0), false};
        k = j - timeLen;
        const FrameProbe frame = probeFrame(data.subspan(j));
        if (frame.verdict == FrameProbe::NeedMore && !final) return {k, false};
        if (frame.verdict == FrameProbe::Frame) {
            const std::int64_t t = readTime(p + k);
            const bool onTime = lastMicros && consistent(*lastMicros, t);
            if (frame.checked && onTime) return {k, true};
            switch (followedByRecord(data, j + frame.length, t, final)) {
            case Follower::Yes: return {k, true};
            case Follower::NeedMore: return {k, false};
            case Follower::InputEnds:
                if (frame.checked || onTime) return {k, true};
                break;
            case Follower::No: break;
            }
        }
        ++k;
    }
}

ReadResult TlogReader::read(std::int64_t& micros, Frame& f, Error& err) {
    BufferedReader& in = *in_;
    if (!in.ensure(timeLen)) {
        const bool partial = in.buffered() > 0;
        in.consume(in.buffered());
        err = partial && isEOF(in.error()) ? errorUnexpectedEOF() : in.error();
        return ReadResult::Error;
    }
    // Keep this record's bytes, and the record's before it when that frame
    // had no checksum test (its length byte may have been wrong and hidden
    // this one's start), for the search should this record be damaged.
    const std::size_t recordAt = uncheckedLen_;  // this record's start, from the mark
    in.mark(uncheckedLen_);
    micros = readTime(in.data());
    in.consume(timeLen);
    const ReadResult r = frames_.read(f, err);
    if (r == ReadResult::Frame) {
        if (f.def == nullptr) {
            // Two frames without checksum test in a row, the second's time
            // far from the first's: more likely the first one's length was
            // damaged and this is no record. Search again from the first
            // one's start; a real record here is found again there.
            if (uncheckedLen_ > 0 && last_ && !consistent(*last_, micros)) {
                skipToRecord(recordAt);
                return ReadResult::FrameError;
            }
            uncheckedLen_ = timeLen + f.bytes.size();
        } else {
            uncheckedLen_ = 0;
        }
        last_ = micros;
    } else if (r == ReadResult::FrameError) {
        // A frame that starts in place is one error, counted by the frame
        // reader with all its bytes; a record without one is skipped bytes
        // from its first byte on.
        skipToRecord(frames_.fault() == FrameFault::StrayBytes ? recordAt : in.sinceMark());
    }
    return r;
}

// Goes to the next plausible record after a damaged one, searching byte by
// byte from the byte after the marked start, or to the end of the input.
// Bytes from `counted` (past the mark) to the record found are skipped bytes.
void TlogReader::skipToRecord(std::size_t counted) {
    BufferedReader& in = *in_;
    in.rewind(1);
    uncheckedLen_ = 0;
    std::size_t at = 1;  // the search's position, from the mark
    // Enough to judge one position: a record and the one after it.
    constexpr std::size_t lookAhead = 2 * (timeLen + maxFrameLen);
    for (;;) {
        in.ensure(lookAhead);
        const bool final = in.error().failed();
        const RecordSearch s = findRecord({in.data(), in.buffered()}, 0, last_, final);
        in.consume(s.pos);
        at += s.pos;
        if (s.found || final) break;
    }
    if (FrameErrorCounts* c = frames_.errorCounts(); c != nullptr && at > counted) {
        c->skippedBytes += at - counted;
    }
}

}  // namespace kelvo::codec
