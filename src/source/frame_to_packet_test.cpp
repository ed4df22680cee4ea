/*
 * Tests frameToPacket by building frames with the codec test helpers, reading each back through a
 * MemoryReader, BufferedReader and FrameReader, and checking the resulting Packet's header fields,
 * decoded payload, re-encoded raw payload and checksum. One test walks every generated message
 * definition with random field values in both protocol versions and checks lengths and checksums
 * against a CSV table found near the source tree; it is skipped when the table is absent. The
 * other tests each pin down one rule: v1 extension fields, a missing timestamp, trailing-zero
 * trimming, text cut at its first zero, unknown ids and signed frames.
 */
#include "source/frame_to_packet.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "codec/crc.hpp"
#include "codec/test_frames.hpp"

namespace kelvo {
namespace {

using namespace codec::testing;
using codec::FrameHeader;
using codec::MessageBuilder;
using codec::MessageDef;

// Reads the single frame in `bytes` and turns it into a Packet.
PacketPtr decodeOne(const Bytes& bytes, Time t = {}) {
    codec::MemoryReader mem(bytes);
    codec::BufferedReader in(mem);
    codec::FrameReader r(in);
    codec::Frame f;
    Error err;
    // Anything other than a whole frame (an error or the end of input) gives nullptr, which is why
    // every test asserts the pointer before using it.
    if (r.read(f, err) != codec::ReadResult::Frame) return nullptr;
    return frameToPacket(f, t);
}

// Writes header and payload exactly as given, so tests can build frames the encoder would never
// emit, such as untrimmed trailing zeros or an unknown id; maxFrameLen bytes hold the largest
// possible frame.
Bytes rawFrame(FrameHeader h, const Bytes& payload, std::uint8_t crcExtra) {
    std::uint8_t out[codec::maxFrameLen];
    std::size_t n = codec::writeFrame(h, payload, crcExtra, out);
    return Bytes(out, out + n);
}

// The checksum over a frame computed by the byte formula, independent of the
// table-driven code under test.
std::uint16_t slowChecksum(const Bytes& frameWithoutCrc, std::uint8_t extra) {
    // Starts at index 1 to skip the start byte: the checksum covers the header after it and the
    // payload, then the crc extra byte is folded in last.
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 1; i < frameWithoutCrc.size(); ++i)
        crc = codec::crcAccumulateSlow(frameWithoutCrc[i], crc);
    return codec::crcAccumulateSlow(extra, crc);
}

std::filesystem::path sharedMavlink() {
    // Two relative locations are tried; an empty path means the table was not found, which makes
    // messageTable return no rows and the round-trip test skip.
    for (const char* rel : {"../shared/mavlink", "../../shared/mavlink"}) {
        auto p = std::filesystem::path(KELVO_SOURCE_DIR) / rel;
        if (std::filesystem::exists(p / "message_table.csv")) return p;
    }
    return {};
}

struct TableRow {
    int crcExtra, minLen, maxLen;
};

std::map<std::uint32_t, TableRow> messageTable() {
    std::map<std::uint32_t, TableRow> rows;
    auto dir = sharedMavlink();
    if (dir.empty()) return rows;
    std::ifstream in(dir / "message_table.csv");
    std::string line;
    // The header line is read and dropped.
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string id, name, extra, mn, mx;
        std::getline(ss, id, ',');
        std::getline(ss, name, ',');
        std::getline(ss, extra, ',');
        std::getline(ss, mn, ',');
        std::getline(ss, mx, ',');
        // Columns are id, name, crc extra, min length and max length; the name is read only to
        // step past it. A malformed number throws from stoul or stoi and fails the test.
        rows[std::stoul(id)] = {std::stoi(extra), std::stoi(mn), std::stoi(mx)};
    }
    return rows;
}

// Deterministic pseudo-random values for every field: random bytes for
// numbers (any bit pattern is a value), random printable text of random length.
void fillRandom(MessageBuilder& b, std::mt19937& rng) {
    // Cleared first so that text shorter than its field keeps zero bytes after it.
    b.clear();
    for (const auto& f : b.def().fields) {
        std::uint8_t* p = b.data() + f.wireOffset;
        if (f.isText) {
            // n runs from 0 to count inclusive, so a text filling the whole field with no
            // terminating zero is covered too. The characters start at '!' and never hit zero, so
            // the text is exactly n bytes long.
            int n = static_cast<int>(rng() % (f.count() + 1));
            for (int i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>('!' + rng() % 90);
        } else {
            for (int i = 0; i < f.wireSize(); ++i) p[i] = static_cast<std::uint8_t>(rng());
        }
    }
}

TEST(FrameToPacket, EveryMessageRoundTripsInV1AndV2) {
    auto table = messageTable();
    if (table.empty()) GTEST_SKIP() << "shared MAVLink table not found";
    std::mt19937 rng(12345);
    // Equal sizes, together with table.at throwing on a missing id, mean each generated message
    // has a table row and no row goes unchecked.
    ASSERT_EQ(codec::messages().size(), table.size());
    for (const MessageDef& m : codec::messages()) {
        SCOPED_TRACE(std::string(m.name));
        const TableRow& row = table.at(m.id);
        MessageBuilder b(m);
        for (int round = 0; round < 3; ++round) {
            fillRandom(b, rng);
            for (int version : {1, 2}) {
                if (version == 1 && m.id > 255) continue;  // v1 ids are 8 bits
                Bytes frame = encode(b, version, 3, 4, 5);
                // The header is 6 bytes in v1 and 10 in v2; frame[1] is the payload length in
                // both.
                const std::size_t hdr = version == 1 ? 6 : 10;
                const std::size_t len = frame[1];
                // v1 carries exactly the minLen bytes without extensions; v2 may drop trailing
                // zero bytes, so it only stays within maxLen.
                if (version == 1) ASSERT_EQ(len, std::size_t(row.minLen));
                else ASSERT_LE(len, std::size_t(row.maxLen));
                // The body drops the two checksum bytes, which follow the payload low byte first.
                Bytes body(frame.begin(), frame.end() - 2);
                ASSERT_EQ(frame[hdr + len] | (frame[hdr + len + 1] << 8),
                          slowChecksum(body, static_cast<std::uint8_t>(row.crcExtra)));

                PacketPtr p = decodeOne(frame);
                ASSERT_TRUE(p);
                EXPECT_EQ(p->Def, &m);
                EXPECT_EQ(p->Version, version);
                EXPECT_EQ(p->MsgID, m.id);
                EXPECT_EQ(p->Seq, 3);
                EXPECT_EQ(p->SysID, 4);
                EXPECT_EQ(p->CompID, 5);
                EXPECT_EQ(p->Checksum, frame[hdr + len] | (frame[hdr + len + 1] << 8));
                // Decoded message: the fields as built; v1 has zero extensions.
                const std::size_t keep = version == 1 ? m.minLen : m.maxLen;
                ASSERT_EQ(0, std::memcmp(p->Payload.data(), b.data(), keep));
                // Every byte past the message up to the full 255-byte payload must be zero.
                for (std::size_t i = keep; i < 255; ++i) ASSERT_EQ(p->Payload[i], 0) << i;
                // Re-encoded payload: exactly the frame's payload.
                auto raw = p->RawPayload();
                ASSERT_EQ(Bytes(raw.begin(), raw.end()),
                          Bytes(frame.begin() + hdr, frame.begin() + hdr + len));
                // Field values read back what was put in.
                for (const auto& fd : m.fields) {
                    FieldValue v(fd, p->Payload.data());
                    // Extension fields are not sent in v1, so they must read as zero.
                    if (version == 1 && fd.extension) {
                        EXPECT_EQ(v.asUint(), 0u);
                    } else if (!fd.isText) {
                        // Compares bit patterns: the field's first element is copied into a zeroed
                        // 64-bit value, so any random bytes, NaN floats included, compare exactly.
                        std::uint64_t want = 0;
                        std::memcpy(&want, b.data() + fd.wireOffset,
                                    static_cast<std::size_t>(codec::typeFacts(fd.type).size));
                        EXPECT_EQ(v.asUint(), want) << fd.name;
                    }
                }
            }
        }
    }
}

TEST(FrameToPacket, V1AttitudeHasNoFlagsAnd28Bytes) {
    MessageBuilder b(msg("ATTITUDE"));
    b.setFloat("pitch", 0.5);
    PacketPtr p = decodeOne(encode(b, 1), Time::FromMicros(0));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Version, 1);
    EXPECT_EQ(p->IncompatFlags, 0);
    EXPECT_EQ(p->CompatFlags, 0);
    EXPECT_EQ(p->RawPayload().size(), 28u);
    EXPECT_EQ(p->MsgName(), "ATTITUDE");
    EXPECT_TRUE(p->Timestamp.Set);
    EXPECT_EQ(p->Timestamp.Micros(), 0);  // a log time of 1970 is kept, not replaced
}

// The packet time must fall between two clock readings taken around the decode, since the frame
// carries no time.
TEST(FrameToPacket, MissingTimeIsTheDecodingTime) {
    std::int64_t before = Time::Now().Micros();
    PacketPtr p = decodeOne(heartbeat(2, 1));
    std::int64_t after = Time::Now().Micros();
    ASSERT_TRUE(p);
    EXPECT_GE(p->Timestamp.Micros(), before);
    EXPECT_LE(p->Timestamp.Micros(), after);
}

TEST(FrameToPacket, UntrimmedV2PayloadIsTrimmedButNeverEmpty) {
    const MessageDef& hb = msg("HEARTBEAT");
    FrameHeader h;
    h.seq = 9;
    // Nine bytes ending in four zeros: re-encoding trims them to the five bytes {7, 0, 0, 0, 2},
    // so the packet's checksum has to differ from the received one.
    Bytes untrimmed = {7, 0, 0, 0, 2, 0, 0, 0, 0};
    Bytes frame = rawFrame(h, untrimmed, hb.crcExtra);
    PacketPtr p = decodeOne(frame);
    ASSERT_TRUE(p);
    EXPECT_EQ(Bytes(p->RawPayload().begin(), p->RawPayload().end()), (Bytes{7, 0, 0, 0, 2}));
    EXPECT_EQ(p->WireLen, frame.size());  // the frame as received, not as re-encoded
    // The checksum is the one of the frame as re-encoded.
    Bytes trimmed = rawFrame(h, {7, 0, 0, 0, 2}, hb.crcExtra);
    EXPECT_EQ(p->Checksum, trimmed[trimmed.size() - 2] | (trimmed[trimmed.size() - 1] << 8));
    EXPECT_NE(p->Checksum, frame[frame.size() - 2] | (frame[frame.size() - 1] << 8));

    // An all-zero payload is trimmed down to one zero byte, not to nothing.
    PacketPtr zero = decodeOne(rawFrame(h, Bytes(9, 0), hb.crcExtra));
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->RawPayload().size(), 1u);
    EXPECT_EQ(zero->RawPayload()[0], 0);

    // A short v2 payload is zero-extended for the fields.
    PacketPtr shortP = decodeOne(rawFrame(h, {7}, hb.crcExtra));
    ASSERT_TRUE(shortP);
    EXPECT_EQ(shortP->Payload[0], 7);
    EXPECT_EQ(shortP->RawPayload().size(), 1u);
}

TEST(FrameToPacket, V1MessageWithExtensionsLeavesThemZeroAndOutOfThePayload) {
    const MessageDef& ss = msg("SYS_STATUS");
    // Asserted so the message is sure to have extensions; the count check at the end makes sure
    // the loop really looked at one.
    ASSERT_LT(ss.minLen, ss.maxLen);
    MessageBuilder b(ss);
    std::mt19937 rng(1);
    fillRandom(b, rng);
    PacketPtr p = decodeOne(encode(b, 1));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->RawPayload().size(), ss.minLen);
    int extensions = 0;
    for (const auto& f : ss.fields) {
        if (!f.extension) continue;
        ++extensions;
        EXPECT_EQ(FieldValue(f, p->Payload.data()).asUint(), 0u) << f.name;
    }
    EXPECT_GT(extensions, 0);
}

TEST(FrameToPacket, TextIsCutAtItsFirstZeroAndTheChecksumFollows) {
    const MessageDef& st = msg("STATUSTEXT");
    FrameHeader h;
    h.msgID = st.id;
    Bytes payload(st.maxLen, 0);
    const codec::FieldDef* text = nullptr;
    for (const auto& f : st.fields)
        if (f.name == "text") text = &f;
    ASSERT_NE(text, nullptr);
    payload[0] = 4;  // severity
    // The bytes after the zero ("xyz") are removed by the decode, so the expected payload is the
    // original with the four bytes after "abc" zeroed, and the checksum must match a frame built
    // from that.
    std::memcpy(payload.data() + text->wireOffset, "abc\0xyz", 7);
    payload.back() = 1;  // keep v2 from trimming: the text decides the checksum
    Bytes frame = rawFrame(h, payload, st.crcExtra);
    PacketPtr p = decodeOne(frame);
    ASSERT_TRUE(p);
    EXPECT_EQ(FieldValue(*text, p->Payload.data()).text(), "abc");
    Bytes clean = payload;
    std::memset(clean.data() + text->wireOffset + 3, 0, 4);
    Bytes cleanFrame = rawFrame(h, clean, st.crcExtra);
    EXPECT_EQ(p->Checksum,
              cleanFrame[cleanFrame.size() - 2] | (cleanFrame[cleanFrame.size() - 1] << 8));
    EXPECT_EQ(Bytes(p->RawPayload().begin(), p->RawPayload().end()), clean);
}

TEST(FrameToPacket, UnknownIdIsARawMessage) {
    FrameHeader h;
    h.msgID = 60000;
    // An unknown id keeps its payload as received, trailing zero included, and keeps the received
    // checksum.
    Bytes frame = rawFrame(h, {1, 2, 0}, 0);
    PacketPtr p = decodeOne(frame);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Def, nullptr);
    EXPECT_TRUE(p->RawMessage());
    EXPECT_FALSE(p->HasFields());
    EXPECT_EQ(p->MsgName(), "MSG_60000");
    EXPECT_EQ(Bytes(p->RawPayload().begin(), p->RawPayload().end()), (Bytes{1, 2, 0}));
    EXPECT_EQ(p->Checksum, frame[frame.size() - 2] | (frame[frame.size() - 1] << 8));
    ASSERT_NE(codec::findMessage(42000), nullptr);  // ICAROUS_HEARTBEAT in this dialect
}

TEST(FrameToPacket, SignedFrameKeepsFlagsAndChecksum) {
    FrameHeader h;
    h.incompatFlags = codec::incompatSigned;
    h.compatFlags = 0x80;
    Bytes frame = rawFrame(h, {1, 0, 0, 0, 2, 3, 4, 5, 3}, msg("HEARTBEAT").crcExtra);
    PacketPtr p = decodeOne(frame);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->IncompatFlags, 1);
    EXPECT_EQ(p->CompatFlags, 0x80);
    // The payload ends in a nonzero byte, so nothing is trimmed and the received checksum stands:
    // it sits right after the 10-byte header and 9-byte payload. The wire length adds 2 checksum
    // bytes and 13 signature bytes: 10 + 9 + 2 + 13 = 34.
    EXPECT_EQ(p->Checksum, frame[19] | (frame[20] << 8));
    EXPECT_EQ(p->WireLen, 10u + 9 + 2 + 13);
}

}  // namespace
}  // namespace kelvo
