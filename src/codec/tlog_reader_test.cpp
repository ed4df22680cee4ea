#include "codec/tlog_reader.hpp"

#include <gtest/gtest.h>

#include "codec/test_frames.hpp"

namespace kelvo::codec {
namespace {

using namespace testing;
using V = std::vector<Event>;

TEST(TlogReader, ReadsRecordsWithTheirTimes) {
    Bytes s = tlogRecord(1'700'000'000'123'456, heartbeat(2, 1));
    append(s, tlogRecord(0, heartbeat(1, 2)));
    append(s, tlogRecord(-1, heartbeat(2, 3)));
    V want = {frameEv(1, 0, 1'700'000'000'123'456), frameEv(2, 0, 0), frameEv(3, 0, -1), endEv()};
    EXPECT_EQ(readTlog(s), want);
    EXPECT_EQ(readTlog(s, 3), want);
}

TEST(TlogReader, EndOfInputBetweenAndInsideRecords) {
    Bytes one = tlogRecord(5, heartbeat(2, 1));
    EXPECT_EQ(readTlog({}), (V{endEv()}));
    Bytes timeCut = one;
    append(timeCut, {0, 0, 0});
    EXPECT_EQ(readTlog(timeCut), (V{frameEv(1, 0, 5), endEv("unexpected EOF")}));
    Bytes frameCut = one;
    Bytes second = tlogRecord(6, heartbeat(2, 2));
    second.resize(8 + 12);
    append(frameCut, second);
    EXPECT_EQ(readTlog(frameCut), (V{frameEv(1, 0, 5), faultEv(), endEv()}));
    Bytes timeOnly = one;
    append(timeOnly, Bytes(8, 0));
    EXPECT_EQ(readTlog(timeOnly), (V{frameEv(1, 0, 5), endEv()}));
}

// A record whose frame is damaged but whose length byte is intact costs only
// that record: the next time stamp is read where the damaged frame ends.
TEST(TlogReader, DamagedFrameCostsOnlyItsRecord) {
    const MessageDef& hb = msg("HEARTBEAT");
    Bytes badCrc = heartbeat(2, 99);
    badCrc[12] ^= 0xFF;
    Bytes badFlags = heartbeat(2, 98);
    badFlags[2] = 0x04;
    Bytes badLen;  // a v1 HEARTBEAT with 8 payload bytes and a correct checksum
    {
        FrameHeader h;
        h.version = 1;
        std::uint8_t out[maxFrameLen];
        Bytes p(8, 0x33);
        std::size_t n = writeFrame(h, p, hb.crcExtra, out);
        badLen.assign(out, out + n);
    }
    // Payload bytes that look like frames must not be read as the next record.
    Bytes trap = heartbeat(2, 97);
    trap[10] = 0xFD;
    trap[11] = 0xFE;

    for (const Bytes* bad : {&badCrc, &badFlags, &badLen, &trap}) {
        Bytes s = tlogRecord(100, heartbeat(2, 1));
        append(s, tlogRecord(200, *bad));
        append(s, tlogRecord(300, heartbeat(1, 2)));
        append(s, tlogRecord(400, heartbeat(2, 3)));
        V got = readTlog(s);
        EXPECT_EQ(got, (V{frameEv(1, 0, 100), faultEv(), frameEv(2, 0, 300), frameEv(3, 0, 400),
                          endEv()}))
            << describe(got);
    }
}

TEST(TlogReader, SignedFramesInALog) {
    FrameHeader h;
    h.incompatFlags = incompatSigned;
    const MessageDef& hb = msg("HEARTBEAT");
    std::uint8_t out[maxFrameLen];
    Bytes p = {9, 0, 0, 0, 1, 2, 3, 4, 3};
    std::size_t n = writeFrame(h, p, hb.crcExtra, out);
    Bytes s = tlogRecord(1, Bytes(out, out + n));
    append(s, tlogRecord(2, heartbeat(2, 10)));
    EXPECT_EQ(readTlog(s), (V{frameEv(9, 0, 1), frameEv(10, 0, 2), endEv()}));
}

}  // namespace
}  // namespace kelvo::codec
