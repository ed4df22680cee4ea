/*
 * Decides whether bytes read at one serial rate are MAVLink. feed appends input in pieces of at
 * most 4096 bytes and calls scan after each piece. scan walks from scanned_ to start bytes and
 * tests each one with testFrame, skipping a valid frame whole and counting it for its sender. A
 * candidate cut off at the buffer's end stops the scan without advancing, so the next feed retests
 * it with more bytes.
 */
#include "source/baud_probe.hpp"

#include <algorithm>

#include "codec/catalogue.hpp"
#include "codec/crc.hpp"
#include "codec/encoder.hpp"

namespace kelvo {

namespace {

// NeedMore means the bytes so far neither prove nor disprove a frame.
enum class Scan : std::uint8_t { Valid, Invalid, NeedMore };

// Tests the frame that may start at p[0] (a start byte) the way the frame
// reader does, but only accepts catalogue messages: an unknown id has no
// checksum to test and proves nothing.
Scan testFrame(const std::uint8_t* p, std::size_t n, std::size_t& frameLen,
               std::uint16_t& sender) {
    const bool v2 = p[0] == codec::v2StartByte;
    const std::size_t headerLen = v2 ? codec::v2HeaderLen : codec::v1HeaderLen;
    if (n < headerLen) return Scan::NeedMore;
    const std::uint8_t len = p[1];
    frameLen = headerLen + len + 2;
    if (v2) {
        // Any incompat flag other than signing rejects the candidate; a signed frame carries its
        // signature after the checksum.
        if (p[2] & ~codec::incompatSigned) return Scan::Invalid;
        if (p[2] & codec::incompatSigned) frameLen += codec::signatureLen;
    }
    // The v2 id is 24-bit little-endian in bytes 7 to 9; the v1 id is byte 5.
    const std::uint32_t msgID = v2 ? (p[7] | (p[8] << 8) | (std::uint32_t(p[9]) << 16)) : p[5];
    const codec::MessageDef* def = codec::findMessage(msgID);
    if (def == nullptr) return Scan::Invalid;
    // A v2 payload may be trimmed, so any length from 1 to maxLen passes; a v1 payload must have
    // exactly minLen. These checks come before the wait for the whole frame, so an impossible
    // length is rejected without buffering more.
    if (v2 ? (len == 0 || len > def->maxLen) : len != def->minLen) return Scan::Invalid;
    if (n < frameLen) return Scan::NeedMore;
    // The checksum covers every header byte after the start byte plus the payload, then the
    // message's crcExtra; it is stored little-endian after the payload.
    std::uint16_t crc = codec::crcAccumulate(p + 1, headerLen - 1 + len, codec::crcInit);
    crc = codec::crcAccumulate(def->crcExtra, crc);
    const std::uint8_t* sum = p + headerLen + len;
    if (crc != static_cast<std::uint16_t>(sum[0] | (sum[1] << 8))) return Scan::Invalid;
    sender = v2 ? static_cast<std::uint16_t>(p[5] << 8 | p[6])
                : static_cast<std::uint16_t>(p[3] << 8 | p[4]);
    return Scan::Valid;
}

}  // namespace

bool BaudProbe::feed(std::span<const std::uint8_t> bytes) {
    // In pieces, so that the bound holds whatever one call hands in.
    constexpr std::size_t piece = 4096;
    while (!qualified_ && !bytes.empty()) {
        std::span<const std::uint8_t> now = bytes.first(std::min(piece, bytes.size()));
        bytes = bytes.subspan(now.size());
        // The scanned prefix is dropped only past the bound, and only if something has been
        // scanned; unscanned bytes, such as a partial frame, are kept.
        if (bytes_.size() + now.size() > maxKept && scanned_ > 0) {
            // Past the bound only what is still to be scanned is kept.
            bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(scanned_));
            scanned_ = 0;
        }
        bytes_.insert(bytes_.end(), now.begin(), now.end());
        scan();
    }
    return qualified_;
}

void BaudProbe::scan() {
    const std::uint8_t* p = bytes_.data();
    const std::size_t n = bytes_.size();
    while (scanned_ < n && !qualified_) {
        const std::uint8_t b = p[scanned_];
        if (b != codec::v1StartByte && b != codec::v2StartByte) {
            ++scanned_;
            continue;
        }
        std::size_t frameLen = 0;
        std::uint16_t id = 0;
        switch (testFrame(p + scanned_, n - scanned_, frameLen, id)) {
        case Scan::NeedMore: return;
        // Advancing one byte, not past the candidate, lets a real frame that starts inside the
        // rejected bytes still be found.
        case Scan::Invalid: ++scanned_; continue;
        case Scan::Valid: break;
        }
        scanned_ += frameLen;
        ++validFrames_;
        auto it = std::find_if(senders_.begin(), senders_.end(),
                               [id](const Sender& s) { return s.id == id; });
        if (it == senders_.end()) it = senders_.insert(senders_.end(), Sender{id, 0});
        // With framesNeeded at 2, one frame each from two senders does not qualify, but a second
        // frame from either does.
        if (++it->frames >= framesNeeded) qualified_ = true;
    }
}

bool looksLikeMavlink(std::span<const std::uint8_t> bytes) {
    BaudProbe probe;
    return probe.feed(bytes);
}

}  // namespace kelvo
