/*
 * Rebuilds a packet's wire frame from its header values, raw payload and stored checksum, then
 * prints it as hex rows with each byte coloured by the part of the frame it belongs to.
 * buildAnnotations maps each payload offset to the field covering it, using the message's wire
 * layout. printAnnotatedHex subtracts the header length from a frame index to look up that map, so
 * the map and the frame must be built from the same payload. The checksum is never recomputed; the
 * Packet's Checksum is written as given.
 */
#include "hexdump/hex_rows.hpp"

#include <fmt/format.h>

#include "packet/layout.hpp"
#include "packet/text_format.hpp"

namespace kelvo {

namespace {


// Little-endian: 0xE440 is appended as 0x40 and then 0xE4.
void appendChecksum(std::vector<std::uint8_t>& frame, std::uint16_t checksum) {
    frame.push_back(static_cast<std::uint8_t>(checksum & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(checksum >> 8));
}

}  // namespace

// Ten header bytes: 0xFD, the payload length (only its low eight bits), the two flag bytes,
// sequence, system id, component id, then the message id as three little-endian bytes, so 0xABCDEF
// becomes EF CD AB.
std::vector<std::uint8_t> buildV2Frame(const Packet& pkt, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> frame;
    frame.reserve(10 + payload.size() + 2);
    frame.insert(frame.end(), {
        0xFD,
        static_cast<std::uint8_t>(payload.size() & 0xFF),
        pkt.IncompatFlags,
        pkt.CompatFlags,
        pkt.Seq,
        pkt.SysID,
        pkt.CompID,
        static_cast<std::uint8_t>(pkt.MsgID & 0xFF),
        static_cast<std::uint8_t>((pkt.MsgID >> 8) & 0xFF),
        static_cast<std::uint8_t>((pkt.MsgID >> 16) & 0xFF),
    });
    frame.insert(frame.end(), payload.begin(), payload.end());
    appendChecksum(frame, pkt.Checksum);
    return frame;
}

std::vector<std::uint8_t> rebuildFrameFromPayload(const Packet& pkt) {
    auto payload = pkt.RawPayload();
    // Only version 2 takes the ten-byte header. Every other version gets the six-byte layout,
    // which has marker 0xFE, no flag bytes and only the low byte of MsgID, so 300 (0x12C) would
    // appear as 0x2C.
    if (pkt.Version == 2) return buildV2Frame(pkt, payload);
    std::vector<std::uint8_t> frame;
    frame.reserve(6 + payload.size() + 2);
    frame.insert(frame.end(), {
        0xFE,
        static_cast<std::uint8_t>(payload.size() & 0xFF),
        pkt.Seq,
        pkt.SysID,
        pkt.CompID,
        static_cast<std::uint8_t>(pkt.MsgID & 0xFF),
    });
    frame.insert(frame.end(), payload.begin(), payload.end());
    appendChecksum(frame, pkt.Checksum);
    return frame;
}

AnnotationMap buildAnnotations(const codec::MessageDef* msg,
                               std::span<const std::uint8_t> payload) {
    AnnotationMap annotations;
    if (msg == nullptr) return annotations;
    // Sized to the payload, not the message, so a trimmed payload yields fewer entries and find()
    // past its end returns null. Bytes no field reaches keep an empty Color, which find() treats
    // as absent.
    annotations.byOffset.resize(payload.size());
    auto layout = MessageFields(msg);
    for (std::size_t k = 0; k < layout.size(); ++k) {
        const auto& field = layout[k];
        // The colour depends on the field's position in the layout modulo 8, so the ninth field
        // reuses the first colour.
        FieldAnnotation note{field.Name, fieldPalette[k % 8]};
        // Only as far as the (possibly trimmed) payload reaches.
        for (std::int64_t j = field.Offset; j < field.Offset + field.Size; ++j) {
            // A field's offsets only grow, so once one byte lies past the payload the rest of the
            // field does too; a negative offset also ends the field.
            if (j < 0 || static_cast<std::size_t>(j) >= payload.size()) break;
            annotations.byOffset[static_cast<std::size_t>(j)] = note;
        }
    }
    return annotations;
}

void printAnnotatedHex(std::string& out, std::span<const std::uint8_t> frame,
                       const AnnotationMap& annotations, int version) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    // Only version 1 uses 6; any other value uses 10, the same split rebuildFrameFromPayload
    // makes.
    const std::size_t headerLen = version == 1 ? 6 : 10;
    const std::size_t length = frame.size();
    for (std::size_t i = 0; i < length; ++i) {
        // Each row opens with its decimal offset in bold, right-aligned in four columns; 16 prints
        // as "  16".
        if (i % 16 == 0) out += fmt::format("  {}{:4}{}  ", ansiBold, i, ansiReset);
        // Only bytes after the header and before the final two checksum bytes look up a field. In
        // version 2, frame index 10 is payload offset 0.
        const FieldAnnotation* note =
            i >= headerLen && i + 2 < length ? annotations.find(i - headerLen) : nullptr;
        out += frameByteColor(i, length, headerLen, note ? note->Color : std::string_view{});
        out += hexDigits[frame[i] >> 4];
        out += hexDigits[frame[i] & 0x0F];
        out += ansiReset;
        out += ' ';
        // A newline ends every full row of 16 and also the last partial row; an empty frame prints
        // nothing at all.
        if ((i + 1) % 16 == 0 || i + 1 == length) out += '\n';
    }
}

}  // namespace kelvo
