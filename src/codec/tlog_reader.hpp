// Telemetry-log reader: records of an 8-byte big-endian signed count of
// microseconds since 1970 UTC followed by one MAVLink frame.
#pragma once

#include <cstdint>

#include "codec/frame_reader.hpp"

namespace kelvo::codec {

class TlogReader {
public:
    explicit TlogReader(BufferedReader& in)
        : in_(&in), frames_(in, FrameReader::Resync::AfterFrame) {}

    // Reads one record. Error: "EOF" when the input ends before a record,
    // "unexpected EOF" when it ends inside the time bytes, else the byte
    // reader's error. FrameError: the record's frame was damaged; the next
    // record starts after it.
    ReadResult read(std::int64_t& micros, Frame& f, Error& err);
    FrameFault fault() const { return frames_.fault(); }
    // Counts frame errors; a record whose frame does not start where it must
    // adds its 8 time bytes to the skipped bytes too.
    void setErrorCounts(FrameErrorCounts* counts) { frames_.setErrorCounts(counts); }

private:
    BufferedReader* in_;
    FrameReader frames_;
};

}  // namespace kelvo::codec
