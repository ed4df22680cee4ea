/*
 * Checks the table-driven CRC against the standard check value for CRC-16/MCRF4XX and against the
 * bit formula for every byte under four starting values. It also checks that the
 * eight-bytes-at-a-time path agrees with the byte formula at every length and at several start
 * offsets.
 */
#include "codec/crc.hpp"

#include <gtest/gtest.h>

namespace kelvo::codec {
namespace {

TEST(Crc, MatchesTheStandardCheckValueAndTheByteFormula) {
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crcAccumulate(check, sizeof check, crcInit), 0x6F91);  // CRC-16/MCRF4XX check value
    for (int crc : {0x0000, 0xFFFF, 0x1234, 0xBEEF}) {
        for (int b = 0; b < 256; ++b) {
            auto c = static_cast<std::uint16_t>(crc);
            auto byte = static_cast<std::uint8_t>(b);
            ASSERT_EQ(crcAccumulate(byte, c), crcAccumulateSlow(byte, c)) << crc << " " << b;
        }
    }
}

TEST(Crc, EightBytesAtATimeMatchesTheByteFormulaAtEveryLengthAndStart) {
    std::uint8_t data[300];
    for (std::size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // Every length n from 0 up is tried, so each remainder of 0 to 7 bytes after the eight-byte
    // blocks is reached. The seed 0xBEEF, which differs from crcInit, tests how the incoming crc
    // is folded into the first bytes.
    for (std::size_t start : {0, 1, 3, 7}) {
        for (std::size_t n = 0; n + start <= sizeof data; ++n) {
            std::uint16_t slow = 0xBEEF;
            for (std::size_t i = 0; i < n; ++i) slow = crcAccumulateSlow(data[start + i], slow);
            ASSERT_EQ(crcAccumulate(data + start, n, 0xBEEF), slow) << start << " " << n;
        }
    }
}

}  // namespace
}  // namespace kelvo::codec
