// MAVLink frame reader: finds version 1 and version 2 frames in a byte
// stream, checks them against the catalogue and hands them out without
// copying. Signatures are consumed but not verified.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string_view>

#include "codec/byte_reader.hpp"
#include "codec/catalogue.hpp"
#include "codec/encoder.hpp"

namespace kelvo::codec {

// One frame as read. The spans point into the reader's buffer and stay valid
// until its next read.
struct Frame {
    FrameHeader header;
    std::uint16_t checksum = 0;            // as received
    const MessageDef* def = nullptr;       // null: an id the catalogue lacks (raw message)
    std::span<const std::uint8_t> payload; // as received
    std::span<const std::uint8_t> signature;  // 13 bytes for a signed frame, else empty
    std::span<const std::uint8_t> bytes;      // the whole frame
};

enum class ReadResult : std::uint8_t {
    Frame,       // a frame was read
    FrameError,  // bytes were skipped; reading may go on
    Error,       // end of input ("EOF") or the byte reader's failure
};

enum class FrameFault : std::uint8_t {
    None,
    StrayBytes,    // no start byte where a frame must start
    CutShort,      // the input ended (or failed) inside the frame
    BadFlags,      // incompatibility flags other than 0 and 0x01
    BadLength,     // v1 payload length not the message's, or v2 longer than maxLen
    BadChecksum,
};

std::string_view frameFaultName(FrameFault f);

// Frame errors by kind, for readers asked to count them (link statistics).
// A damaged frame counts once; its own bytes are not skipped bytes, and a
// start byte inside it starts no new error.
struct FrameErrorCounts {
    std::uint64_t skippedBytes = 0;  // bytes outside any frame, intact or damaged
    std::uint64_t badChecksum = 0;
    std::uint64_t cutShort = 0;
    std::uint64_t badFlags = 0;      // incompatibility flags other than 0 and 0x01
    std::uint64_t badLength = 0;     // payload length not the message's
    // The bad checksums by message id: a message whose count stands out is
    // one whose definition differs from the sender's (CRC extra, lengths).
    std::map<std::uint32_t, std::uint64_t> badChecksumByMsg;

    std::uint64_t total() const {
        return skippedBytes + badChecksum + cutShort + badFlags + badLength;
    }
    void add(const FrameErrorCounts& o);
    // Becomes a copy of `o`, which counted on from this: copies the map only
    // when it changed, so a copy after every packet stays cheap.
    void catchUp(const FrameErrorCounts& o);
    bool operator==(const FrameErrorCounts&) const = default;
};

// The frame reader's verdict on bytes already in memory, without reading:
// whether a frame that it would accept starts at their front.
struct FrameProbe {
    enum Verdict : std::uint8_t {
        NeedMore,  // the bytes end before the frame could be judged
        NotFrame,  // no frame the reader would accept starts here
        Frame,     // one does, of `length` bytes
    };
    Verdict verdict = NeedMore;
    std::size_t length = 0;
    bool checked = false;  // the id is in the catalogue, so length and checksum were tested
};
FrameProbe probeFrame(std::span<const std::uint8_t> bytes);

class FrameReader {
public:
    // Where reading resumes after a damaged frame.
    enum class Resync : std::uint8_t {
        // Raw streams: at the byte after the failed start byte, so no intact
        // frame that follows or starts inside the damaged one is lost.
        AfterStartByte,
        // Telemetry logs: after the whole damaged frame as its length byte
        // gives it (the telemetry-log reader then goes back to its mark and
        // searches for the next record itself).
        AfterFrame,
    };

    explicit FrameReader(BufferedReader& in, Resync resync = Resync::AfterStartByte)
        : in_(&in), resync_(resync) {}

    // Reads one frame into f, or says why not. On ReadResult::Error, err
    // holds the byte reader's error; fault() tells what a FrameError was.
    ReadResult read(Frame& f, Error& err);
    FrameFault fault() const { return fault_; }

    // Counts every frame error from now on into `counts` (null: stop counting).
    // Only the error paths look at it.
    void setErrorCounts(FrameErrorCounts* counts) { counts_ = counts; }
    FrameErrorCounts* errorCounts() const { return counts_; }
    // Bytes still to come of a damaged frame being counted (part of the
    // reader's state between reads, with the position).
    std::size_t damagedLeft() const { return damagedLeft_; }

private:
    ReadResult reject(FrameFault why, std::size_t frameLen, std::uint32_t msgID = 0);
    void countSkipped(std::size_t n);

    BufferedReader* in_;
    Resync resync_;
    FrameFault fault_ = FrameFault::None;
    FrameErrorCounts* counts_ = nullptr;
    // Raw streams resume inside a damaged frame: its bytes still to come,
    // which are neither skipped bytes nor new errors.
    std::size_t damagedLeft_ = 0;
};

}  // namespace kelvo::codec
