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
// crcTables[0] is the byte step of a crc of 0; crcTables[k] steps entry i
// through k further zero bytes. Eight bytes then cost eight independent
// lookups instead of a chain of eight dependent ones (slicing by 8).
constexpr std::array<std::array<std::uint16_t, 256>, 8> makeCrcTables() {
    std::array<std::array<std::uint16_t, 256>, 8> t{};
    for (int i = 0; i < 256; ++i) t[0][i] = crcAccumulateSlow(static_cast<std::uint8_t>(i), 0);
    for (int k = 1; k < 8; ++k) {
        for (int i = 0; i < 256; ++i) {
            const std::uint16_t prev = t[k - 1][i];
            t[k][i] = static_cast<std::uint16_t>((prev >> 8) ^ t[0][prev & 0xFF]);
        }
    }
    return t;
}
inline constexpr std::array<std::array<std::uint16_t, 256>, 8> crcTables = makeCrcTables();
inline constexpr const std::array<std::uint16_t, 256>& crcTable = crcTables[0];
}  // namespace detail

// The formula is linear in crc, so the byte step splits into a table lookup on
// the low byte (xor the input) and a shift of the high byte.
constexpr std::uint16_t crcAccumulate(std::uint8_t b, std::uint16_t crc) {
    return static_cast<std::uint16_t>((crc >> 8) ^ detail::crcTable[(crc ^ b) & 0xFF]);
}

constexpr std::uint16_t crcAccumulate(const std::uint8_t* p, std::size_t n, std::uint16_t crc) {
    const auto& t = detail::crcTables;
    // Eight bytes at a time: the crc folds into the first two, and each
    // byte's contribution after the remaining ones is one table entry.
    for (; n >= 8; p += 8, n -= 8) {
        const std::uint32_t lo = (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                  std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24) ^
                                 crc;
        crc = static_cast<std::uint16_t>(
            t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    }
    for (std::size_t i = 0; i < n; ++i) crc = crcAccumulate(p[i], crc);
    return crc;
}

}  // namespace kelvo::codec
