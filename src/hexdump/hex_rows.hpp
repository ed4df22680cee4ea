// The hex part of a hex dump block: the frame rebuilt from a Packet and its
// bytes as coloured rows, each payload byte in the colour of its field.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/catalogue.hpp"
#include "packet/packet.hpp"

namespace kelvo {

// The field that owns one payload byte and the colour it is printed in.
struct FieldAnnotation {
    std::string_view Label;  // FieldInfo::Name; points into the static catalogue
    std::string_view Color;  // ANSI escape
};

// Annotations by payload offset (0 = first payload byte). Only offsets
// inside the payload have an entry; an entry with an empty Color is none.
struct AnnotationMap {
    std::vector<FieldAnnotation> byOffset;

    const FieldAnnotation* find(std::size_t offset) const {
        if (offset >= byOffset.size() || byOffset[offset].Color.empty()) return nullptr;
        return &byOffset[offset];
    }
};

// Colours of the fields in wire order, repeating every eight fields.
// Colours of the bytes that belong to no payload field.
inline constexpr std::string_view startMarkerColor = "\033[31m";
inline constexpr std::string_view headerColor = "\033[34m";
inline constexpr std::string_view checksumColor = "\033[38;5;75m";
inline constexpr std::string_view uncoveredColor = "\033[37m";

// The colour of frame byte i in a frame of `length` bytes with a header of
// headerLen bytes; fieldColor is the colour of the payload field that covers
// the byte, empty when none does.
inline std::string_view frameByteColor(std::size_t i, std::size_t length, std::size_t headerLen,
                                       std::string_view fieldColor) {
    if (i == 0) return startMarkerColor;
    if (i < headerLen) return headerColor;
    if (i + 2 >= length) return checksumColor;
    return fieldColor.empty() ? uncoveredColor : fieldColor;
}

inline constexpr std::string_view fieldPalette[8] = {
    "\033[92m", "\033[96m", "\033[95m", "\033[93m",
    "\033[94m", "\033[32m", "\033[36m", "\033[35m",
};

// The frame as version 2 around this payload: header, payload, checksum
// (never a signature block).
std::vector<std::uint8_t> buildV2Frame(const Packet& pkt, std::span<const std::uint8_t> payload);

// The packet's frame rebuilt from its header values, RawPayload and Checksum.
std::vector<std::uint8_t> rebuildFrameFromPayload(const Packet& pkt);

// Payload byte annotations from the message's wire layout; empty for a
// message the dialect does not know (null definition).
AnnotationMap buildAnnotations(const codec::MessageDef* msg,
                               std::span<const std::uint8_t> payload);

// Rows of at most 16 bytes: decimal offset, then every byte in its colour.
void printAnnotatedHex(std::string& out, std::span<const std::uint8_t> frame,
                       const AnnotationMap& annotations, int version);

}  // namespace kelvo
