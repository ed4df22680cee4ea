/*
 * Turns a message held as its full wire-order payload into frame bytes. normalizeText zeroes each
 * text field after its first zero byte, encodedLength picks the version 1 length or the trimmed
 * version 2 length, and writeFrame packs the header through writeHeader, copies the payload and
 * appends the checksum and any signature. encodeFrame runs those steps in that order on a copy, so
 * the caller's message stays unchanged. MessageBuilder fills a 255-byte buffer field by field,
 * using element to find a field by name and the address of one of its elements.
 */
#include "codec/encoder.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "codec/crc.hpp"

namespace kelvo::codec {

void normalizeText(const MessageDef& m, std::uint8_t* message) {
    // hasText lets messages with no char field skip the loop entirely.
    if (!m.hasText) return;
    for (const FieldDef& f : m.fields) {
        if (!f.isText) continue;
        std::uint8_t* p = message + f.wireOffset;
        auto n = static_cast<std::size_t>(f.count());
        // Bytes left after a terminator would keep a version 2 payload from trimming and would
        // make equal strings encode differently. A field with no zero byte uses all N bytes and is
        // left as it is.
        if (auto* zero = static_cast<std::uint8_t*>(std::memchr(p, 0, n))) {
            std::memset(zero, 0, static_cast<std::size_t>(p + n - zero));
        }
    }
}

namespace {

// Version 2 payload length of n bytes: trailing zeros dropped, at least 1.
std::size_t trimmedLength(const std::uint8_t* p, std::size_t n) {
    while (n > 1 && p[n - 1] == 0) --n;
    // The loop never brings n below 1, so this case applies only when n is 0 on entry. For
    // example, 9 zero bytes trim to 1, and 54 bytes whose last three are zero trim to 51.
    return n == 0 ? 1 : n;
}

}  // namespace

std::size_t encodedLength(const MessageDef& m, const std::uint8_t* message, bool v2) {
    // Version 1 always sends minLen bytes, whatever their content. Version 2 trims over maxLen, so
    // extension fields are sent only up to the last nonzero byte.
    return v2 ? trimmedLength(message, m.maxLen) : m.minLen;
}

std::size_t writeHeader(const FrameHeader& h, std::uint8_t payloadLen, std::uint8_t* out) {
    // Any version other than 1 gets the version 2 layout. In both layouts byte 1 is the payload
    // length.
    if (h.version == 1) {
        out[0] = v1StartByte;
        out[1] = payloadLen;
        out[2] = h.seq;
        out[3] = h.sysID;
        out[4] = h.compID;
        out[5] = static_cast<std::uint8_t>(h.msgID);
        return v1HeaderLen;
    }
    out[0] = v2StartByte;
    out[1] = payloadLen;
    out[2] = h.incompatFlags;
    out[3] = h.compatFlags;
    out[4] = h.seq;
    out[5] = h.sysID;
    out[6] = h.compID;
    out[7] = static_cast<std::uint8_t>(h.msgID);
    // The id goes low byte first; for example, 0xABCDEF is written as EF CD AB.
    out[8] = static_cast<std::uint8_t>(h.msgID >> 8);
    out[9] = static_cast<std::uint8_t>(h.msgID >> 16);
    return v2HeaderLen;
}

std::uint16_t frameChecksum(const FrameHeader& h, std::span<const std::uint8_t> payload,
                            std::uint8_t crcExtra) {
    // The header is packed into a local buffer so the checksum covers exactly the bytes writeFrame
    // would emit: everything after the start byte, then the payload, then crcExtra.
    std::uint8_t head[v2HeaderLen];
    std::size_t n = writeHeader(h, static_cast<std::uint8_t>(payload.size()), head);
    std::uint16_t crc = crcAccumulate(head + 1, n - 1, crcInit);
    crc = crcAccumulate(payload.data(), payload.size(), crc);
    return crcAccumulate(crcExtra, crc);
}

std::size_t writeFrame(const FrameHeader& h, std::span<const std::uint8_t> payload,
                       std::uint8_t crcExtra, std::uint8_t* out, const std::uint8_t* signature) {
    // The length byte holds at most 255, and out is sized for that payload.
    if (payload.size() > 255) payload = payload.first(255);
    std::size_t n = writeHeader(h, static_cast<std::uint8_t>(payload.size()), out);
    if (!payload.empty()) std::memcpy(out + n, payload.data(), payload.size());
    n += payload.size();
    std::uint16_t crc = crcAccumulate(out + 1, n - 1, crcInit);
    crc = crcAccumulate(crcExtra, crc);
    // The checksum is stored little-endian, low byte first.
    out[n++] = static_cast<std::uint8_t>(crc);
    out[n++] = static_cast<std::uint8_t>(crc >> 8);
    // Only version 2 has a signature; a version 1 header's flags are ignored even when set.
    if (h.version != 1 && (h.incompatFlags & incompatSigned)) {
        if (signature != nullptr) std::memcpy(out + n, signature, signatureLen);
        else std::memset(out + n, 0, signatureLen);
        n += signatureLen;
    }
    return n;
}

std::size_t encodeFrame(FrameHeader h, const MessageDef& m, const std::uint8_t* message,
                        std::uint8_t* out) {
    h.msgID = m.id;
    // 255 bytes hold any maxLen, since maxLen is a uint8.
    std::uint8_t copy[255];
    std::memcpy(copy, message, m.maxLen);
    // Text is normalised before the length is taken, so trimming sees the zeros normalisation
    // leaves.
    normalizeText(m, copy);
    std::size_t len = encodedLength(m, copy, h.version != 1);
    return writeFrame(h, {copy, len}, m.crcExtra, out);
}

// Fields are searched one by one by name. The index is checked against count(), which is 1 for a
// scalar and N for arrays and text, and the element address is offset plus index times element
// size. For example, index 2 of a float array at offset 8 is at byte 16. On failure, at is left
// unchanged.
const FieldDef* MessageBuilder::element(std::string_view field, int index, std::uint8_t*& at) {
    for (const FieldDef& f : def_->fields) {
        if (f.name != field) continue;
        if (index < 0 || index >= f.count()) return nullptr;
        at = bytes_.data() + f.wireOffset + index * typeFacts(f.type).size;
        return &f;
    }
    return nullptr;
}

namespace {

// Only the low size bytes of bits are written, which is how integers are truncated to the field's
// width; for example, 0x1234 with size 1 stores 0x34.
void storeLE(std::uint8_t* p, std::uint64_t bits, int size) {
    for (int i = 0; i < size; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace

bool MessageBuilder::setUint(std::string_view field, std::uint64_t v, int index) {
    std::uint8_t* at = nullptr;
    const FieldDef* f = element(field, index, at);
    if (f == nullptr) return false;
    // Integers bound for a float field go through setFloat, so the value is converted to floating
    // point instead of its bit pattern being stored.
    if (f->type == BaseType::Float || f->type == BaseType::Double) {
        return setFloat(field, static_cast<double>(v), index);
    }
    storeLE(at, v, typeFacts(f->type).size);
    return true;
}

bool MessageBuilder::setInt(std::string_view field, std::int64_t v, int index) {
    std::uint8_t* at = nullptr;
    const FieldDef* f = element(field, index, at);
    if (f == nullptr) return false;
    if (f->type == BaseType::Float || f->type == BaseType::Double) {
        return setFloat(field, static_cast<double>(v), index);
    }
    // A negative value is stored as its two's complement, cut to the field width; for example, -1
    // in an int8 field becomes 0xFF.
    storeLE(at, static_cast<std::uint64_t>(v), typeFacts(f->type).size);
    return true;
}

bool MessageBuilder::setFloat(std::string_view field, double v, int index) {
    std::uint8_t* at = nullptr;
    const FieldDef* f = element(field, index, at);
    if (f == nullptr) return false;
    if (f->type == BaseType::Float) {
        float x = static_cast<float>(v);
        std::uint32_t bits;
        std::memcpy(&bits, &x, 4);
        storeLE(at, bits, 4);
    } else if (f->type == BaseType::Double) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        storeLE(at, bits, 8);
    } else {
        // NaN becomes 0 and other values are truncated toward zero; for example, -2.7 becomes -2.
        // The clamp keeps the value inside the int64 range so the cast below is defined.
        double t = std::isnan(v) ? 0.0 : std::trunc(v);
        if (t < -9.2e18) t = -9.2e18;
        if (t > 9.2e18) t = 9.2e18;
        storeLE(at, static_cast<std::uint64_t>(static_cast<std::int64_t>(t)),
                typeFacts(f->type).size);
    }
    return true;
}

bool MessageBuilder::setText(std::string_view field, std::string_view text) {
    std::uint8_t* at = nullptr;
    // Index 0 only finds the field's first byte; the whole field is then written below.
    const FieldDef* f = element(field, 0, at);
    if (f == nullptr || !f->isText) return false;
    auto n = static_cast<std::size_t>(f->count());
    // The field is zero-filled first, so shorter text is terminated. Text of N bytes or more fills
    // the field with no zero byte.
    std::memset(at, 0, n);
    std::memcpy(at, text.data(), text.size() < n ? text.size() : n);
    return true;
}

}  // namespace kelvo::codec
