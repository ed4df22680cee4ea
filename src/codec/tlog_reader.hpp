// Telemetry-log reader: records of an 8-byte big-endian signed count of
// microseconds since 1970 UTC followed by one MAVLink frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "codec/frame_reader.hpp"

namespace kelvo::codec {

// Where the search for a record start after a damaged record ended.
struct RecordSearch {
    std::size_t pos = 0;  // found: the record's first byte; else where the search stopped
    bool found = false;
};

// Looks for the first position at or after `from` in `data` where a
// plausible record begins (the rule is at the definition). `lastMicros` is
// the time of the last good record, if there is one; `final` says that data
// holds everything left of the input. When nothing is found, pos is the
// first position that cannot be judged without more bytes (data.size() when
// final): the search goes on from there once they are read.
RecordSearch findRecord(std::span<const std::uint8_t> data, std::size_t from,
                        std::optional<std::int64_t> lastMicros, bool final);

// What besides the position decides how a reader goes on at the start of a
// read: two readers at the same byte in equal states read the same from
// there on (parallel reading confirms chunk boundaries with it).
struct ReaderState {
    std::optional<std::int64_t> last;  // time of the last good record (telemetry log)
    std::size_t unchecked = 0;         // length of that record when its frame had no checksum test
    std::size_t damaged = 0;           // FrameReader::damagedLeft
    bool operator==(const ReaderState&) const = default;
};

class TlogReader {
public:
    explicit TlogReader(BufferedReader& in)
        : in_(&in), frames_(in, FrameReader::Resync::AfterFrame) {}

    // Reads one record. Error: "EOF" when the input ends before a record,
    // "unexpected EOF" when it ends inside the time bytes, else the byte
    // reader's error. FrameError: the record's frame was damaged; reading
    // goes on at the next plausible record after the byte where it started.
    ReadResult read(std::int64_t& micros, Frame& f, Error& err);
    // What the last FrameError was; None when the frame was sound but its
    // record did not follow on from the one before.
    FrameFault fault() const { return frames_.fault(); }
    // Counts frame errors. After a damaged record the bytes up to the next
    // plausible record are skipped bytes, less those of a damaged frame that
    // started in place (counted once as its error); a record whose frame
    // does not start where it must is skipped bytes from its time on.
    void setErrorCounts(FrameErrorCounts* counts) { frames_.setErrorCounts(counts); }
    ReaderState state() const { return {last_, uncheckedLen_, frames_.damagedLeft()}; }

private:
    [[gnu::noinline]] void skipToRecord(std::size_t counted);  // off the hot path

    BufferedReader* in_;
    FrameReader frames_;
    std::optional<std::int64_t> last_;  // time of the last good record
    std::size_t uncheckedLen_ = 0;      // length of the last record if its frame had no checksum test
};

}  // namespace kelvo::codec
