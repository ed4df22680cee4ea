/*
 * Checks the byte layouts writeHeader produces for version 2 and version 1 headers, and that it
 * writes nothing past the returned header length.
 */
#include "codec/encoder.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kelvo::codec {
namespace {

std::vector<std::uint8_t> header(const FrameHeader& h, std::uint8_t payloadLen) {
    std::uint8_t out[v2HeaderLen + 1];
    out[v2HeaderLen] = 0x5A;  // must stay untouched
    const std::size_t n = writeHeader(h, payloadLen, out);
    EXPECT_EQ(out[v2HeaderLen], 0x5A);
    return {out, out + n};
}

TEST(WriteHeaderTest, VersionOneAndTwoLayouts) {
    FrameHeader h;
    h.version = 2;
    h.incompatFlags = 0x01;
    h.compatFlags = 0x02;
    h.seq = 7;
    h.sysID = 1;
    h.compID = 190;
    h.msgID = 0xABCDEF;
    // The three id bytes come low byte first.
    EXPECT_EQ(header(h, 9),
              (std::vector<std::uint8_t>{0xFD, 9, 0x01, 0x02, 7, 1, 190, 0xEF, 0xCD, 0xAB}));
    // Version 1: no flags, the low 8 bits of the id.
    h.version = 1;
    // Version 1 drops both flag bytes and keeps only the id's low byte.
    EXPECT_EQ(header(h, 255), (std::vector<std::uint8_t>{0xFE, 255, 7, 1, 190, 0xEF}));
}

}  // namespace
}  // namespace kelvo::codec
