// CRC-16/MCRF4XX (the X.25 checksum of MAVLink frames): polynomial 0x1021
// reflected, initial value 0xFFFF, no final XOR. A frame's checksum covers
// the bytes after the start marker through the payload, then the message's
// CRC_EXTRA byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvo::codec {

constexpr std::uint16_t crcInit = 0xFFFF;

// One byte by the bit-twiddling formula; the table below is built from it.
constexpr std::uint16_t crcAccumulateSlow(std::uint8_t b, std::uint16_t crc) {
    std::uint8_t t = static_cast<std::uint8_t>(b ^ (crc & 0xFF));
    t = static_cast<std::uint8_t>(t ^ (t << 4));
    return static_cast<std::uint16_t>((crc >> 8) ^ (t << 8) ^ (t << 3) ^ (t >> 4));
}

namespace detail {
constexpr std::array<std::uint16_t, 256> makeCrcTable() {
    std::array<std::uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = crcAccumulateSlow(static_cast<std::uint8_t>(i), 0);
    return t;
}
inline constexpr std::array<std::uint16_t, 256> crcTable = makeCrcTable();
}  // namespace detail

// The formula is linear in crc, so the byte step splits into a table lookup on
// the low byte (xor the input) and a shift of the high byte.
constexpr std::uint16_t crcAccumulate(std::uint8_t b, std::uint16_t crc) {
    return static_cast<std::uint16_t>((crc >> 8) ^ detail::crcTable[(crc ^ b) & 0xFF]);
}

constexpr std::uint16_t crcAccumulate(const std::uint8_t* p, std::size_t n, std::uint16_t crc) {
    for (std::size_t i = 0; i < n; ++i) crc = crcAccumulate(p[i], crc);
    return crc;
}

}  // namespace kelvo::codec
