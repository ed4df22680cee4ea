// Helpers for tests that build frames, streams and telemetry logs in memory.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "codec/catalogue.hpp"
#include "codec/encoder.hpp"
#include "codec/frame_reader.hpp"
#include "codec/tlog_reader.hpp"

namespace kelvo::codec::testing {

using Bytes = std::vector<std::uint8_t>;

// A linear search by name. An unknown name yields a function-static default definition, so the
// reference stays valid but describes no catalogue message.
inline const MessageDef& msg(std::string_view name) {
    for (const auto& m : messages())
        if (m.name == name) return m;
    static const MessageDef none{};
    return none;
}

// Encodes the builder's fields under the given version, sequence, system and component, into a
// buffer sized for the largest frame.
inline Bytes encode(const MessageBuilder& b, int version, std::uint8_t seq = 0,
                    std::uint8_t sys = 1, std::uint8_t comp = 1) {
    FrameHeader h;
    h.version = version;
    h.seq = seq;
    h.sysID = sys;
    h.compID = comp;
    std::uint8_t out[maxFrameLen];
    std::size_t n = encodeFrame(h, b.def(), b.data(), out);
    return Bytes(out, out + n);
}

// A HEARTBEAT frame whose custom_mode holds `tag`, to tell frames apart.
inline Bytes heartbeat(int version, std::uint32_t tag, std::uint8_t seq = 0) {
    // The fixed type and mavlink_version values make heartbeats differ only in tag, version and
    // sequence.
    MessageBuilder b(msg("HEARTBEAT"));
    b.setUint("custom_mode", tag);
    b.setUint("type", 2);
    b.setUint("mavlink_version", 3);
    return encode(b, version, seq);
}

inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// Eight time bytes, most significant first, then the frame. For example, micros 1 gives seven zero
// bytes and then 0x01.
inline Bytes tlogRecord(std::int64_t micros, const Bytes& frame) {
    Bytes r;
    for (int i = 7; i >= 0; --i) r.push_back(static_cast<std::uint8_t>(std::uint64_t(micros) >> (8 * i)));
    append(r, frame);
    return r;
}

// One read result in a form that is easy to compare.
struct Event {
    // kind decides which other fields matter: msgID, tag and micros for frames, and the error text
    // for the final Error.
    ReadResult kind;
    std::uint32_t msgID = 0;
    std::uint32_t tag = 0;  // HEARTBEAT custom_mode, else 0
    std::int64_t micros = 0;
    std::string error;
    bool operator==(const Event&) const = default;
};

inline std::uint32_t tagOf(const Frame& f) {
    // Only HEARTBEAT (id 0) carries a tag. A payload shorter than 4 bytes gives 0, and the v2
    // payload {5, 0, 0, 0} gives 5.
    if (f.header.msgID != 0 || f.payload.size() < 4) return 0;
    // The bytes are read little-endian. The cast keeps byte 3 out of int's sign bit, since a byte
    // of 0x80 or more shifted by 24 overflows int.
    return f.payload[0] | (f.payload[1] << 8) | (f.payload[2] << 16) | (std::uint32_t(f.payload[3]) << 24);
}

// Used in test failure messages to print a whole event sequence.
inline std::string describe(const Event& e) {
    switch (e.kind) {
    case ReadResult::Frame: return "frame " + std::to_string(e.msgID) + "/" + std::to_string(e.tag) +
                                   " t=" + std::to_string(e.micros);
    case ReadResult::FrameError: return "frame error";
    case ReadResult::Error: return "error " + e.error;
    }
    return "?";
}

inline std::string describe(const std::vector<Event>& es) {
    std::string s;
    for (const auto& e : es) s += describe(e) + "; ";
    return s;
}

// All results of a raw-stream read up to and including the first error.
inline std::vector<Event> readFrames(const Bytes& data, std::size_t chunk = SIZE_MAX) {
    // chunk caps each read of the memory reader; SIZE_MAX hands over all data at once.
    MemoryReader mem(data, chunk);
    BufferedReader in(mem);
    FrameReader fr(in);
    std::vector<Event> out;
    // The guard bounds the loop, so a reader that never reports an end stops the test instead of
    // hanging it.
    for (int guard = 0; guard < 1'000'000; ++guard) {
        Frame f;
        Error err;
        ReadResult r = fr.read(f, err);
        // Frame events from a raw stream carry no time, so micros stays 0, as in frameEv's
        // default.
        if (r == ReadResult::Frame) out.push_back({r, f.header.msgID, tagOf(f)});
        else if (r == ReadResult::FrameError) out.push_back({r});
        else {
            out.push_back({r, 0, 0, 0, err.message()});
            break;
        }
    }
    return out;
}

inline std::vector<Event> readTlog(const Bytes& data, std::size_t chunk = SIZE_MAX) {
    MemoryReader mem(data, chunk);
    BufferedReader in(mem);
    TlogReader tr(in);
    std::vector<Event> out;
    for (int guard = 0; guard < 1'000'000; ++guard) {
        Frame f;
        Error err;
        std::int64_t t = 0;
        ReadResult r = tr.read(t, f, err);
        // As in readFrames, but each frame event also carries its record's time.
        if (r == ReadResult::Frame) out.push_back({r, f.header.msgID, tagOf(f), t});
        else if (r == ReadResult::FrameError) out.push_back({r});
        else {
            out.push_back({r, 0, 0, 0, err.message()});
            break;
        }
    }
    return out;
}

// One record as a telemetry-log reader gives it: its time and frame bytes.
struct Record {
    std::int64_t micros = 0;
    Bytes frame;
    bool operator==(const Record&) const = default;
};

inline void PrintTo(const Record& r, std::ostream* os) {
    *os << "t=" << r.micros << " frame of " << r.frame.size() << " bytes";
}

// The records a telemetry-log reader gives for `data`, frame errors left
// out, and the text of the error that ended the reading.
inline std::vector<Record> readRecords(std::span<const std::uint8_t> data, std::string* end = nullptr,
                                       std::size_t chunk = SIZE_MAX) {
    MemoryReader mem(data, chunk);
    BufferedReader in(mem);
    TlogReader tr(in);
    std::vector<Record> out;
    for (;;) {
        Frame f;
        Error err;
        std::int64_t t = 0;
        ReadResult r = tr.read(t, f, err);
        // Copies the frame bytes, because f's spans stay valid only until the next read.
        if (r == ReadResult::Frame) out.push_back({t, Bytes(f.bytes.begin(), f.bytes.end())});
        // Only an Error ends the loop, and frame errors are passed over.
        if (r == ReadResult::Error) {
            if (end) *end = err.message();
            return out;
        }
    }
}

// Events with frame errors removed: what a source delivers.
inline std::vector<Event> framesOnly(const std::vector<Event>& es) {
    std::vector<Event> out;
    for (const auto& e : es)
        if (e.kind != ReadResult::FrameError) out.push_back(e);
    return out;
}

// id defaults to 0 (HEARTBEAT) and t to 0, matching what readFrames records for a heartbeat.
inline Event frameEv(std::uint32_t tag, std::uint32_t id = 0, std::int64_t t = 0) {
    return {ReadResult::Frame, id, tag, t};
}
// The default text matches the message the readers give at the end of input.
inline Event endEv(const char* text = "EOF") { return {ReadResult::Error, 0, 0, 0, text}; }
inline Event faultEv() { return {ReadResult::FrameError}; }

}  // namespace kelvo::codec::testing
