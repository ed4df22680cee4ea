#include "source/baud_probe.hpp"

#include <gtest/gtest.h>

#include <random>

#include "codec/test_frames.hpp"

namespace kelvo {
namespace {

using namespace codec::testing;

Bytes attitude(std::uint8_t sys, std::uint8_t comp, int version, std::uint8_t seq) {
    codec::MessageBuilder b(msg("ATTITUDE"));
    b.setUint("time_boot_ms", 1000u * seq);
    b.setFloat("roll", 0.25 * seq);
    b.setFloat("yaw", -1.5);
    return encode(b, version, seq, sys, comp);
}

Bytes sysStatus(std::uint8_t sys, std::uint8_t comp, std::uint8_t seq) {
    codec::MessageBuilder b(msg("SYS_STATUS"));
    b.setUint("voltage_battery", 12600);
    b.setInt("current_battery", -1);
    return encode(b, 2, seq, sys, comp);
}

// A second of a small vehicle's telemetry: both versions, one sender.
Bytes telemetry(std::uint8_t sys = 1, std::uint8_t comp = 1) {
    Bytes out;
    for (std::uint8_t seq = 0; seq < 6; ++seq) {
        append(out, attitude(sys, comp, seq % 2 ? 2 : 1, seq));
        append(out, sysStatus(sys, comp, seq));
    }
    return out;
}

Bytes noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// What a UART receiving 8N1 at rxBaud makes of `bytes` sent at txBaud, with
// idle line between some bytes as a real sender leaves it. The receiver waits
// for a falling edge, samples each bit in its middle at its own rate, and
// hands on a byte whose stop bit is low as 0x00, as the terminal driver does.
Bytes overTheWire(const Bytes& bytes, double txBaud, double rxBaud) {
    std::vector<bool> line(16, true);
    std::mt19937 rng(7);
    for (std::uint8_t b : bytes) {
        line.push_back(false);
        for (int i = 0; i < 8; ++i) line.push_back((b >> i) & 1);
        line.push_back(true);
        for (int idle = static_cast<int>(rng() % 8) - 5; idle > 0; --idle) line.push_back(true);
    }
    line.insert(line.end(), 16, true);
    const double end = static_cast<double>(line.size()) / txBaud;
    auto level = [&](double t) {
        auto i = static_cast<std::size_t>(t * txBaud);
        return i >= line.size() || line[i];
    };
    Bytes out;
    double t = 0;
    const double step = 1 / (txBaud * 16);  // the receiver watches the line 16 times a sent bit
    while (t < end) {
        while (t < end && !level(t)) t += step;  // wait for the line to be high,
        while (t < end && level(t)) t += step;   // then for the start bit's edge
        if (t >= end) break;
        const double bit = 1 / rxBaud;
        if (level(t + bit / 2)) {
            t += bit / 2;  // a glitch, not a start bit
            continue;
        }
        std::uint8_t b = 0;
        for (int i = 0; i < 8; ++i)
            if (level(t + bit * (i + 1.5))) b |= static_cast<std::uint8_t>(1 << i);
        out.push_back(level(t + bit * 9.5) ? b : 0);
        t += bit * 9.5;
    }
    return out;
}

TEST(BaudProbe, QualifiesOnlyAtTheRateTheSenderUses) {
    const Bytes sent = telemetry();
    for (unsigned tx : {57600u, 115200u, 460800u, 500000u, 921600u, 9600u}) {
        for (unsigned rx : autoBaudRates) {
            Bytes got = overTheWire(sent, tx, rx);
            if (rx == tx) {
                EXPECT_EQ(got, sent) << tx;  // the model of the line is faithful
                EXPECT_TRUE(looksLikeMavlink(got)) << tx;
            } else {
                EXPECT_FALSE(got.empty());  // bytes arrive, but other ones
                EXPECT_FALSE(looksLikeMavlink(got)) << "sent at " << tx << ", read at " << rx;
            }
        }
    }
}

TEST(BaudProbe, ByteStreams) {
    const Bytes one = attitude(1, 1, 2, 0);
    const Bytes two = attitude(1, 1, 1, 1);
    Bytes unknownIds;  // ids the catalogue lacks carry no checksum to test
    for (std::uint8_t seq = 0; seq < 2; ++seq) {
        codec::FrameHeader h;
        h.msgID = 60'123;
        h.seq = seq;
        std::uint8_t payload[4] = {1, 2, 3, 4};
        std::uint8_t out[codec::maxFrameLen];
        std::size_t n = codec::writeFrame(h, payload, 0, out);
        unknownIds.insert(unknownIds.end(), out, out + n);
    }
    Bytes badSum = two;
    badSum[badSum.size() - 1] ^= 0x40;
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const auto& p : parts) append(b, p);
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        bool want;
    } cases[] = {
        {"silence", {}, false},
        {"a line held low", Bytes(5000, 0x00), false},
        {"random bytes", noise(200'000, 1), false},
        {"start bytes only", Bytes(3000, 0xFD), false},
        {"one frame", one, false},
        {"two frames of one sender", cat({one, two}), true},
        {"two frames in noise", cat({noise(999, 2), one, noise(333, 3), two, noise(50, 4)}), true},
        {"two senders, one frame each", cat({one, attitude(2, 1, 2, 0)}), false},
        {"same system, two components", cat({one, attitude(1, 2, 2, 0)}), false},
        {"two senders, then the first again", cat({one, attitude(2, 1, 2, 0), two}), true},
        {"ids the catalogue lacks", unknownIds, false},
        {"second checksum damaged", cat({one, badSum}), false},
        {"second frame cut short", cat({one, Bytes(two.begin(), two.end() - 1)}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(looksLikeMavlink(c.bytes), c.want) << c.name;
}

TEST(BaudProbe, KeepsEveryByteFedInPiecesUntilItQualifies) {
    Bytes stream = noise(100, 5);
    append(stream, telemetry());
    BaudProbe probe;
    std::size_t fed = 0;
    while (!probe.qualified() && fed < stream.size()) {
        probe.feed(Bytes{stream[fed++]});  // a frame split at every byte
    }
    ASSERT_TRUE(probe.qualified());
    EXPECT_EQ(probe.validFrames(), 2);
    // The feed stopped right after the second frame; everything fed is kept.
    EXPECT_EQ(fed, 100 + attitude(1, 1, 1, 0).size() + sysStatus(1, 1, 0).size());
    EXPECT_EQ(Bytes(probe.bytes().begin(), probe.bytes().end()), Bytes(stream.begin(), stream.begin() + fed));
}

TEST(BaudProbe, NoiseNeverGrowsItsMemory) {
    BaudProbe probe;
    for (unsigned i = 0; i < 100; ++i) {
        EXPECT_FALSE(probe.feed(noise(10'000, i)));
        EXPECT_LE(probe.bytes().size(), BaudProbe::maxKept + 4096);
    }
    EXPECT_FALSE(probe.feed(noise(1'000'000, 200)));  // one huge piece, too
    EXPECT_LE(probe.bytes().size(), BaudProbe::maxKept + 4096);
    // Frames after all that noise still count.
    Bytes frames = attitude(1, 1, 2, 0);
    append(frames, attitude(1, 1, 2, 1));
    EXPECT_TRUE(probe.feed(frames));
    Bytes tail(probe.bytes().end() - static_cast<std::ptrdiff_t>(frames.size()), probe.bytes().end());
    EXPECT_EQ(tail, frames);
}

}  // namespace
}  // namespace kelvo
