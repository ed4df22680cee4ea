/*
 * Splits a byte stream into MAVLink frames. FrameReader::read looks at the buffered bytes, skips
 * anything before a start byte, and tests the flags and, for catalogue messages, the length and
 * checksum. A good frame fills a Frame whose spans point into the reader's buffer and is then
 * consumed. A bad one is rejected with a fault, counted, and consumed according to the resync
 * mode: one byte in a raw stream, the whole frame in a log. Messages missing from the catalogue
 * are accepted without any length or checksum test. probeFrame applies the same tests to a given
 * span without consuming it, and FrameErrorCounts holds and merges the tallies.
 */
#include "codec/frame_reader.hpp"

#include <cstring>

#include "codec/crc.hpp"

namespace kelvo::codec {

std::string_view frameFaultName(FrameFault f) {
    switch (f) {
    case FrameFault::None: return "none";
    case FrameFault::StrayBytes: return "stray bytes";
    case FrameFault::CutShort: return "frame cut short";
    case FrameFault::BadFlags: return "unsupported incompatibility flags";
    case FrameFault::BadLength: return "bad payload length";
    case FrameFault::BadChecksum: return "bad checksum";
    }
    return "unknown";
}

namespace {

inline bool isStart(std::uint8_t b) { return b == v1StartByte || b == v2StartByte; }

// Offset of the first start byte in p[0, n), or n.
std::size_t findStart(const std::uint8_t* p, std::size_t n) {
    // The 0xFD search sets a limit, and 0xFE is searched for only before that limit, so the
    // earlier start byte wins. For example, with bytes 00 FE 11 FD, the limit is 3 and the result
    // is 1.
    const void* a = std::memchr(p, v2StartByte, n);
    std::size_t limit = a ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(a) - p) : n;
    const void* b = std::memchr(p, v1StartByte, limit);
    return b ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(b) - p) : limit;
}

// Whether a whole frame of a catalogue message passes the same length and
// checksum tests as in FrameReader::read (kept apart from it so that the
// reader's hot path stays as it is). p is the frame, len its payload length.
bool passesChecks(const MessageDef& def, const std::uint8_t* p, std::size_t headerLen,
                  std::uint8_t len, bool v2) {
    // A version 2 payload may be trimmed shorter than maxLen but never longer; a version 1 payload
    // must be exactly minLen.
    if (v2 ? len > def.maxLen : len != def.minLen) return false;
    const std::uint8_t* payload = p + headerLen;
    const std::uint16_t checksum =
        static_cast<std::uint16_t>(payload[len] | (payload[len + 1] << 8));
    std::uint16_t crc = crcAccumulate(p + 1, headerLen - 1 + len, crcInit);
    crc = crcAccumulate(def.crcExtra, crc);
    return crc == checksum;
}

}  // namespace

void FrameReader::countSkipped(std::size_t n) {
    // Bytes still inside a damaged frame's span are not counted as stray. For example, with
    // damagedLeft_ at 5 and n at 8, 5 bytes are absorbed, 3 are counted and damagedLeft_ drops to
    // 0.
    const std::size_t inDamaged = n < damagedLeft_ ? n : damagedLeft_;
    damagedLeft_ -= inDamaged;
    counts_->skippedBytes += n - inDamaged;
}

FrameProbe probeFrame(std::span<const std::uint8_t> bytes) {
    FrameProbe r;
    // Any case with too few bytes to decide returns the default-constructed result.
    if (bytes.empty()) return r;
    const std::uint8_t* p = bytes.data();
    if (!isStart(p[0])) {
        r.verdict = FrameProbe::NotFrame;
        return r;
    }
    const bool v2 = p[0] == v2StartByte;
    const std::size_t headerLen = v2 ? v2HeaderLen : v1HeaderLen;
    if (bytes.size() < headerLen) return r;
    const std::uint8_t len = p[1];
    std::size_t frameLen = headerLen + len + 2;
    if (v2) {
        // Any flag other than the signed bit makes the bytes not a frame, matching the reader's
        // BadFlags case.
        if (p[2] & ~incompatSigned) {
            r.verdict = FrameProbe::NotFrame;
            return r;
        }
        if (p[2] & incompatSigned) frameLen += signatureLen;
    }
    if (bytes.size() < frameLen) return r;
    const std::uint32_t msgID = v2 ? (p[7] | (p[8] << 8) | (std::uint32_t(p[9]) << 16)) : p[5];
    const MessageDef* def = findMessage(msgID);
    if (def != nullptr && !passesChecks(*def, p, headerLen, len, v2)) {
        r.verdict = FrameProbe::NotFrame;
        return r;
    }
    r.verdict = FrameProbe::Frame;
    r.length = frameLen;
    // An unknown message id still counts as a frame, but with checked set to false.
    r.checked = def != nullptr;
    return r;
}

void FrameErrorCounts::add(const FrameErrorCounts& o) {
    skippedBytes += o.skippedBytes;
    badChecksum += o.badChecksum;
    cutShort += o.cutShort;
    badFlags += o.badFlags;
    badLength += o.badLength;
    // The per-message map is merged by id, adding counts for ids present in both.
    for (const auto& [id, n] : o.badChecksumByMsg) badChecksumByMsg[id] += n;
}

void FrameErrorCounts::catchUp(const FrameErrorCounts& o) {
    // reject increments the per-message map only together with badChecksum, so an unchanged
    // badChecksum means the map needs no copy.
    if (badChecksum != o.badChecksum) badChecksumByMsg = o.badChecksumByMsg;
    skippedBytes = o.skippedBytes;
    badChecksum = o.badChecksum;
    cutShort = o.cutShort;
    badFlags = o.badFlags;
    badLength = o.badLength;
}

ReadResult FrameReader::reject(FrameFault why, std::size_t frameLen, std::uint32_t msgID) {
    fault_ = why;
    if (counts_ != nullptr) {
        // A damaged span exists only while counts are kept. Any rejection inside the span is part
        // of the frame already counted, so it only shrinks the span.
        if (damagedLeft_ > 0) {
            // A start byte inside a damaged frame: part of that frame.
            --damagedLeft_;
        } else {
            switch (why) {
            case FrameFault::CutShort: ++counts_->cutShort; break;
            case FrameFault::BadFlags: ++counts_->badFlags; break;
            case FrameFault::BadLength: ++counts_->badLength; break;
            case FrameFault::BadChecksum:
                ++counts_->badChecksum;
                ++counts_->badChecksumByMsg[msgID];
                break;
            default: break;
            }
            // Only one byte is consumed here, so the rest of the damaged frame is remembered. For
            // a 30-byte frame with a bad checksum, the later 29 bytes count neither as stray bytes
            // nor as new faults.
            if (resync_ == Resync::AfterStartByte && frameLen > 0) damagedLeft_ = frameLen - 1;
        }
    }
    // In a log, the whole frame is dropped; for CutShort that means every buffered byte.
    in_->consume(resync_ == Resync::AfterStartByte ? 1 : frameLen);
    return ReadResult::FrameError;
}

ReadResult FrameReader::read(Frame& f, Error& err) {
    BufferedReader& in = *in_;
    // When no byte can be had, the buffered reader's error is handed to the caller.
    if (!in.ensure(1)) {
        err = in.error();
        return ReadResult::Error;
    }
    const std::uint8_t* p = in.data();
    if (!isStart(p[0])) {
        // In a raw stream skip the whole run of stray bytes at once; in a
        // telemetry log the frame had to start right here, so drop one byte.
        fault_ = FrameFault::StrayBytes;
        const std::size_t n = resync_ == Resync::AfterStartByte ? findStart(p, in.buffered()) : 1;
        // The telemetry-log reader counts the skipped bytes of a log itself:
        // only its search finds where they end.
        if (counts_ != nullptr && resync_ == Resync::AfterStartByte) countSkipped(n);
        in.consume(n);
        return ReadResult::FrameError;
    }
    const bool v2 = p[0] == v2StartByte;
    const std::size_t headerLen = v2 ? v2HeaderLen : v1HeaderLen;
    // In this case frameLen is the number of bytes buffered, since the header never arrived in
    // full.
    if (!in.ensure(headerLen)) return reject(FrameFault::CutShort, in.buffered());
    // ensure may refill the buffer, so the data pointer is fetched again after each call.
    p = in.data();
    const std::uint8_t len = p[1];
    std::size_t frameLen = headerLen + len + 2;
    if (v2) {
        const std::uint8_t incompat = p[2];
        // The signature is added before the flags test, so that a log drops a signed frame with
        // bad flags in full.
        if (incompat & incompatSigned) frameLen += signatureLen;
        if (incompat & ~incompatSigned) {
            // A log drops the damaged frame whole; a raw stream must not wait
            // for bytes it will not use.
            if (resync_ == Resync::AfterFrame) in.ensure(frameLen);
            return reject(FrameFault::BadFlags, frameLen);
        }
    }
    if (!in.ensure(frameLen)) return reject(FrameFault::CutShort, in.buffered());
    p = in.data();

    // A version 2 id is three little-endian bytes; a version 1 id is one byte.
    const std::uint32_t msgID = v2 ? (p[7] | (p[8] << 8) | (std::uint32_t(p[9]) << 16)) : p[5];
    const std::uint8_t* payload = p + headerLen;
    const std::uint16_t checksum =
        static_cast<std::uint16_t>(payload[len] | (payload[len + 1] << 8));
    const MessageDef* def = findMessage(msgID);
    // With no definition, there is no length or crcExtra to check against, so the frame passes as
    // it is, with f.def set to null.
    if (def != nullptr) {
        if (v2 ? len > def->maxLen : len != def->minLen) return reject(FrameFault::BadLength, frameLen);
        std::uint16_t crc = crcAccumulate(p + 1, headerLen - 1 + len, crcInit);
        crc = crcAccumulate(def->crcExtra, crc);
        if (crc != checksum) return reject(FrameFault::BadChecksum, frameLen, msgID);
    }

    FrameHeader& h = f.header;
    h.version = v2 ? 2 : 1;
    if (v2) {
        h.incompatFlags = p[2];
        h.compatFlags = p[3];
        h.seq = p[4];
        h.sysID = p[5];
        h.compID = p[6];
    } else {
        h.incompatFlags = 0;
        h.compatFlags = 0;
        h.seq = p[2];
        h.sysID = p[3];
        h.compID = p[4];
    }
    h.msgID = msgID;
    f.checksum = checksum;
    f.def = def;
    f.payload = {payload, len};
    const std::size_t sigLen = (v2 && (p[2] & incompatSigned)) ? signatureLen : 0;
    // The signature follows the two checksum bytes.
    f.signature = {payload + len + 2, sigLen};
    f.bytes = {p, frameLen};
    fault_ = FrameFault::None;
    // A good frame ends any damaged span, so later faults are counted again.
    damagedLeft_ = 0;
    in.consume(frameLen);
    return ReadResult::Frame;
}

}  // namespace kelvo::codec
