// The rules that put a message's declared fields on the wire: their order
// (largest element first, ties in declaration order, extensions last in
// declaration order), offsets, the payload lengths and the CRC extra. A
// dialect loaded at run time is placed by this code; tools/gen_catalogue.py
// applies the same rules with the same type sizes (typeTable), and a test
// loads the generator's XML at run time to show both give the same catalogue.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "codec/catalogue.hpp"

namespace kelvo::codec {

struct DeclaredField {
    std::string_view xmlName;  // as written in the XML: the CRC extra hashes it unchanged
    BaseType type;             // element type; the wire type for an enum field
    std::uint16_t arrayLen;    // 0 for a scalar, N for type[N]
    bool extension;
};

struct WireFacts {
    std::vector<int> offsets;  // by declaration index
    int minLen = 0;            // without extension fields; may exceed 255, the caller checks
    int maxLen = 0;            // with them
    std::uint8_t crcExtra = 0;
};

WireFacts placeFields(std::string_view messageName, std::span<const DeclaredField> fields);

}  // namespace kelvo::codec
