/*
 * Places a message's declared fields on the wire and derives its CRC extra. placeFields sorts the
 * field indices by the wire order rule, gives each field the running offset in that order, and
 * hashes the message name and then each non-extension field's type name, name and array length
 * with the CRC accumulator. crcText and fieldSize are helpers for the hashing and the byte counts.
 */
#include "codec/wire_rules.hpp"

#include <algorithm>
#include <numeric>

#include "codec/crc.hpp"

namespace kelvo::codec {

namespace {

// Each word is hashed followed by one space, so a type name and a field name hash as "type name "
// and the boundary between them counts in the CRC.
std::uint16_t crcText(std::string_view s, std::uint16_t crc) {
    for (char c : s) crc = crcAccumulate(static_cast<std::uint8_t>(c), crc);
    return crcAccumulate(static_cast<std::uint8_t>(' '), crc);
}

int fieldSize(const DeclaredField& f) {
    // A scalar counts as one element: an array of 4 elements of 4 bytes each takes 16 bytes.
    return typeFacts(f.type).size * (f.arrayLen == 0 ? 1 : f.arrayLen);
}

}  // namespace

WireFacts placeFields(std::string_view messageName, std::span<const DeclaredField> fields) {
    std::vector<std::size_t> order(fields.size());
    std::iota(order.begin(), order.end(), 0);
    // The element size orders the fields, not the array's total size.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const DeclaredField& fa = fields[a];
        const DeclaredField& fb = fields[b];
        // Any non-extension field sorts before any extension: this returns true exactly when a is
        // a base field and b an extension.
        if (fa.extension != fb.extension) return fb.extension;
        // Two extensions compare equal, so stable_sort keeps them in declaration order.
        if (fa.extension) return false;
        return typeFacts(fa.type).size > typeFacts(fb.type).size;
    });

    WireFacts facts;
    facts.offsets.resize(fields.size());
    std::uint16_t crc = crcText(messageName, crcInit);
    int offset = 0;
    for (std::size_t i : order) {
        const DeclaredField& f = fields[i];
        // Offsets are stored by declaration index, not by wire position.
        facts.offsets[i] = offset;
        offset += fieldSize(f);
        // Extensions take offsets and count toward maxLen, but stay out of minLen and the CRC
        // extra.
        if (f.extension) continue;
        // Extensions sort last, so minLen ends as the offset just after the last base field.
        facts.minLen = offset;
        crc = crcText(typeFacts(f.type).xmlName, crc);
        crc = crcText(f.xmlName, crc);
        // Only arrays add their length, as one byte.
        if (f.arrayLen != 0) crc = crcAccumulate(static_cast<std::uint8_t>(f.arrayLen), crc);
    }
    facts.maxLen = offset;
    // The 16-bit CRC is folded to 8 bits: 0x1234 gives 0x34 ^ 0x12 = 0x26.
    facts.crcExtra = static_cast<std::uint8_t>((crc & 0xFF) ^ (crc >> 8));
    return facts;
}

}  // namespace kelvo::codec
