// The link-statistics fixture: three senders on one raw stream with known
// drops, a sequence wrap, a duplicate, a late packet, damaged frames,
// garbage, an unknown message id and RADIO_STATUS, each intact frame with
// the time it "arrived". The expected figures are worked out by hand in
// engine_test.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/test_frames.hpp"
#include "source/frame_to_packet.hpp"
#include "stats/engine.hpp"

namespace kelvo::stats::testing {

using codec::testing::Bytes;

// 2025-04-20 12:34:56 UTC in microseconds.
constexpr std::int64_t kT0 = 1'745'152'496'000'000;

struct Fixture {
    Bytes raw;                        // the stream as a raw frame file holds it
    Bytes tlog;                       // the intact and damaged frames as log records
    std::vector<std::int64_t> times;  // arrival time of each intact frame, in order
};

namespace detail {

inline Bytes frame(codec::FrameHeader h, const codec::MessageBuilder& b) {
    std::uint8_t out[codec::maxFrameLen];
    return Bytes(out, out + codec::encodeFrame(h, b.def(), b.data(), out));
}

inline codec::FrameHeader header(int version, std::uint8_t seq, std::uint8_t sys,
                                 std::uint8_t comp) {
    codec::FrameHeader h;
    h.version = version;
    h.seq = seq;
    h.sysID = sys;
    h.compID = comp;
    return h;
}

// Senders: A = 1/1 (autopilot), B = 42/200, C = 51/68 (a radio).
inline Bytes heartbeat(int version, std::uint8_t seq, std::uint8_t sys = 1, std::uint8_t comp = 1,
                       bool signedFrame = false) {
    codec::MessageBuilder b(codec::testing::msg("HEARTBEAT"));
    b.setUint("custom_mode", 4);
    b.setUint("type", 2);
    b.setUint("autopilot", 3);
    b.setUint("mavlink_version", 3);
    codec::FrameHeader h = header(version, seq, sys, comp);
    if (signedFrame) h.incompatFlags = codec::incompatSigned;
    return frame(h, b);  // 21 bytes as v2, 17 as v1, 34 signed
}

inline Bytes attitude(std::uint8_t seq, std::uint8_t sys, std::uint8_t comp, int version = 2) {
    codec::MessageBuilder b(codec::testing::msg("ATTITUDE"));
    b.setUint("time_boot_ms", 1000 + seq);
    b.setFloat("roll", 0.5);
    b.setFloat("pitch", -0.25);
    b.setFloat("yaw", 1.5);
    b.setFloat("rollspeed", 0.125);
    b.setFloat("pitchspeed", 0.0625);
    b.setFloat("yawspeed", 2.0);
    return frame(header(version, seq, sys, comp), b);  // 40 bytes as v2
}

inline Bytes radioStatus(std::uint8_t seq, int rssi, int remrssi, int noise, int remnoise,
                         int rxerrors, int fixed) {
    codec::MessageBuilder b(codec::testing::msg("RADIO_STATUS"));
    b.setUint("rssi", rssi);
    b.setUint("remrssi", remrssi);
    b.setUint("txbuf", 80);
    b.setUint("noise", noise);
    b.setUint("remnoise", remnoise);
    b.setUint("rxerrors", rxerrors);
    b.setUint("fixed", fixed);
    return frame(header(2, seq, 51, 68), b);  // 21 bytes
}

// An id the dialect does not have, carrying four bytes.
inline Bytes unknown(std::uint8_t seq, std::uint8_t sys, std::uint8_t comp) {
    codec::FrameHeader h = header(2, seq, sys, comp);
    h.msgID = 60000;
    const Bytes payload = {1, 2, 3, 4};
    std::uint8_t out[codec::maxFrameLen];
    return Bytes(out, out + codec::writeFrame(h, payload, 0, out));  // 16 bytes
}

inline Bytes badChecksum(Bytes f) {
    f[f.size() - 2] ^= 0x5A;
    f[f.size() - 1] = f[f.size() - 1] == 0 ? 1 : 0;
    return f;
}

// A v1 ATTITUDE one byte short (27 bytes instead of 28), its checksum right.
inline Bytes shortV1Attitude(std::uint8_t seq) {
    const codec::MessageDef& att = codec::testing::msg("ATTITUDE");
    codec::FrameHeader h = header(1, seq, 1, 1);
    h.msgID = att.id;
    const Bytes payload(27, 0x11);
    std::uint8_t out[codec::maxFrameLen];
    return Bytes(out, out + codec::writeFrame(h, payload, att.crcExtra, out));
}

}  // namespace detail

inline Fixture linkFixture() {
    using namespace detail;
    Fixture fx;
    auto good = [&](const Bytes& f, std::int64_t ms) {
        codec::testing::append(fx.raw, f);
        codec::testing::append(fx.tlog, codec::testing::tlogRecord(kT0 + ms * 1000, f));
        fx.times.push_back(kT0 + ms * 1000);
    };
    auto damaged = [&](const Bytes& f) {
        codec::testing::append(fx.raw, f);
        codec::testing::append(fx.tlog, codec::testing::tlogRecord(kT0, f));
    };
    auto garbage = [&](const Bytes& g) { codec::testing::append(fx.raw, g); };

    good(heartbeat(2, 250), 0);                   // A 250; a raw file starts with a frame
    garbage({0x00, 0x11, 0x22, 0x33, 0x44});
    good(attitude(10, 42, 200), 5);               // B 10
    good(attitude(251, 1, 1), 100);               // A 251
    good(attitude(11, 42, 200), 105);             // B 11
    good(attitude(252, 1, 1), 200);               // A 252
    damaged(badChecksum(attitude(253, 1, 1)));    // A 253 lost
    garbage({0x01, 0x02, 0x03});
    good(attitude(15, 42, 200), 205);             // B 15: 12, 13, 14 lost
    good(radioStatus(0, 100, 90, 40, 30, 0, 0), 300);
    good(attitude(255, 1, 1), 400);               // A 255: 253, 254 lost
    good(heartbeat(2, 0), 1000);                  // A 0: the counter wraps, nothing lost
    good(attitude(1, 1, 1), 1100);                // A 1
    good(attitude(1, 1, 1), 1150);                // A 1 again: a duplicate
    good(attitude(16, 42, 200), 1200);            // B 16
    good(attitude(13, 42, 200), 1210);            // B 13: late
    good(radioStatus(1, 110, 95, 44, 30, 2, 1), 1300);
    damaged(badChecksum(heartbeat(2, 17, 42, 200)));  // B 17 lost
    good(heartbeat(1, 2), 2000);                  // A 2, version 1
    damaged(shortV1Attitude(3));                  // A 3 lost: wrong length
    good(unknown(18, 42, 200), 2005);             // B 18
    good(radioStatus(2, 120, 100, 42, 33, 5, 1), 2300);
    damaged(badChecksum(radioStatus(3, 1, 1, 1, 1, 1, 1)));  // C 3: nothing follows it
    good(heartbeat(2, 4, 1, 1, true), 3000);      // A 4, signed: 3 lost
    Bytes cut = heartbeat(2, 5);
    cut.resize(12);
    damaged(cut);                                  // A 5, cut short by the end of input
    return fx;
}

// An engine fed a raw stream as a source would feed it, each intact frame
// given its arrival time (or the decoding time when times are not real).
inline Engine feedEngine(const Bytes& raw, const std::vector<std::int64_t>& times, bool realTimes) {
    Engine e(realTimes);
    codec::MemoryReader mem(raw, 13);
    codec::BufferedReader in(mem);
    codec::FrameReader fr(in);
    fr.setErrorCounts(&e.frameErrors());
    std::size_t n = 0;
    for (;;) {
        codec::Frame f;
        Error err;
        const codec::ReadResult r = fr.read(f, err);
        if (r == codec::ReadResult::Error) break;
        if (r != codec::ReadResult::Frame) continue;
        const Time t = realTimes && n < times.size() ? Time::FromMicros(times[n]) : Time{};
        ++n;
        e.add(*frameToPacket(f, t));
    }
    return e;
}

inline Summary fixtureSummary(bool realTimes = true, const Filter* filter = nullptr) {
    const Fixture fx = linkFixture();
    return feedEngine(fx.raw, fx.times, realTimes).summary(filter);
}

}  // namespace kelvo::stats::testing
