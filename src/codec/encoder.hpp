// Message and frame encoding. A message is held as its full payload in
// MAVLink wire order (maxLen bytes, extensions included), the form a decoded
// Packet keeps; encoding turns it into version 1 or version 2 payload bytes
// and whole frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "codec/catalogue.hpp"

namespace kelvo::codec {

constexpr std::uint8_t v1StartByte = 0xFE;
constexpr std::uint8_t v2StartByte = 0xFD;
constexpr std::size_t v1HeaderLen = 6;   // start byte .. message id
constexpr std::size_t v2HeaderLen = 10;
constexpr std::size_t signatureLen = 13;
constexpr std::uint8_t incompatSigned = 0x01;
constexpr std::size_t maxFrameLen = v2HeaderLen + 255 + 2 + signatureLen;

// The header values of one frame. For version 1 the flags are ignored and
// only the low 8 bits of msgID go on the wire.
struct FrameHeader {
    int version = 2;
    std::uint8_t incompatFlags = 0;
    std::uint8_t compatFlags = 0;
    std::uint8_t seq = 0;
    std::uint8_t sysID = 1;
    std::uint8_t compID = 1;
    std::uint32_t msgID = 0;
};

// Writes the header bytes of a frame with this header and a payload of
// payloadLen bytes: v1HeaderLen of them for version 1, else v2HeaderLen (the
// message id in three little-endian bytes). `out` holds v2HeaderLen bytes.
// Returns the header length. The one place frame headers are packed.
std::size_t writeHeader(const FrameHeader& h, std::uint8_t payloadLen, std::uint8_t* out);

// Cuts every text field of `message` (maxLen bytes) at its first zero byte
// and fills the rest of the field with zeros.
void normalizeText(const MessageDef& m, std::uint8_t* message);

// Encodes `message` (maxLen bytes, text already normalised) for version 1
// (minLen bytes, no extensions) or version 2 (trimmed); returns the length.
// The payload is a prefix of `message`, so no bytes are copied.
std::size_t encodedLength(const MessageDef& m, const std::uint8_t* message, bool v2);

// The checksum of a frame with this header and payload.
std::uint16_t frameChecksum(const FrameHeader& h, std::span<const std::uint8_t> payload,
                            std::uint8_t crcExtra);

// Writes one frame carrying `payload` exactly as given (no trimming), its
// checksum, and for a signed version 2 frame (incompatSigned) the 13
// signature bytes (zeros when none are given). `out` holds maxFrameLen bytes.
// Returns the frame length.
std::size_t writeFrame(const FrameHeader& h, std::span<const std::uint8_t> payload,
                       std::uint8_t crcExtra, std::uint8_t* out,
                       const std::uint8_t* signature = nullptr);

// Encodes message `m` (maxLen bytes in `message`) as a whole frame for
// h.version, with h.msgID taken from `m`. Returns the frame length.
std::size_t encodeFrame(FrameHeader h, const MessageDef& m, const std::uint8_t* message,
                        std::uint8_t* out);

// A message under construction, for tools and tests: fields set by name,
// stored little-endian at their wire offsets.
class MessageBuilder {
public:
    explicit MessageBuilder(const MessageDef& m) : def_(&m) {}

    // Each returns false when the message has no such field or the index is
    // out of range. Integers are stored in the field's width (truncated),
    // floats converted; setFloat on an integer field rounds toward zero.
    bool setInt(std::string_view field, std::int64_t v, int index = 0);
    bool setUint(std::string_view field, std::uint64_t v, int index = 0);
    bool setFloat(std::string_view field, double v, int index = 0);
    bool setText(std::string_view field, std::string_view text);
    // Raw bytes of the whole message (maxLen of them are used).
    std::uint8_t* data() { return bytes_.data(); }

    const MessageDef& def() const { return *def_; }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::span<const std::uint8_t> message() const { return {bytes_.data(), def_->maxLen}; }
    void clear() { bytes_.fill(0); }

private:
    const FieldDef* element(std::string_view field, int index, std::uint8_t*& at);

    const MessageDef* def_;
    std::array<std::uint8_t, 255> bytes_{};
};

}  // namespace kelvo::codec
