/*
 * Tests the raw-stream frame reader, probeFrame and the frame-error counts of the frame and
 * telemetry-log readers, using frames built in memory. Most tests build a byte stream, run it
 * through readFrames and compare the resulting events, usually after framesOnly drops the frame
 * errors, so expectations name frames by their HEARTBEAT tag and end with an EOF event. Damaged
 * frames sit between intact ones to show that resynchronising loses no good frame. Chunk sizes
 * vary so that frames cross buffer refills. A byte reader that fails shows that a non-EOF error
 * ends the stream and stays.
 */
#include "codec/frame_reader.hpp"

#include <gtest/gtest.h>

#include "codec/test_frames.hpp"

namespace kelvo::codec {
namespace {

using namespace testing;
using V = std::vector<Event>;

// Frames any payload under any header without a message builder, so tests can write lengths, flags
// and ids that the catalogue would not produce; sig goes to writeFrame for signed frames.
Bytes withHeader(FrameHeader h, const Bytes& payload, std::uint8_t crcExtra,
                 const std::uint8_t* sig = nullptr) {
    std::uint8_t out[maxFrameLen];
    std::size_t n = writeFrame(h, payload, crcExtra, out, sig);
    return Bytes(out, out + n);
}

// Garbage before, between and after frames is skipped. Chunk sizes 1 and 7 split frames across
// many reads, and SIZE_MAX hands over the whole stream at once, so all three must give the same
// three frames.
TEST(FrameReader, ReadsV1AndV2FramesWithStrayBytesAround) {
    Bytes s = {0x00, 0x55, 0xAA};
    append(s, heartbeat(1, 1));
    append(s, {0x01, 0x02});
    append(s, heartbeat(2, 2));
    append(s, heartbeat(2, 3));
    append(s, {0x10});
    V want = {frameEv(1), frameEv(2), frameEv(3), endEv()};
    for (std::size_t chunk : {SIZE_MAX, std::size_t(1), std::size_t(7)}) {
        EXPECT_EQ(framesOnly(readFrames(s, chunk)), want) << "chunk " << chunk;
    }
}

TEST(FrameReader, HeaderValuesAndPayloadOfAFrame) {
    MessageBuilder b(msg("ATTITUDE"));
    b.setFloat("roll", 0.25);
    // Version 2, seq 77, system 42, component 200; ATTITUDE's id 30 must resolve to the
    // catalogue's own definition.
    Bytes fr = encode(b, 2, 77, 42, 200);
    MemoryReader mem(fr);
    BufferedReader in(mem);
    FrameReader r(in);
    Frame f;
    Error err;
    ASSERT_EQ(r.read(f, err), ReadResult::Frame);
    EXPECT_EQ(f.header.version, 2);
    EXPECT_EQ(f.header.seq, 77);
    EXPECT_EQ(f.header.sysID, 42);
    EXPECT_EQ(f.header.compID, 200);
    EXPECT_EQ(f.header.msgID, 30u);
    EXPECT_EQ(f.def, findMessage(30));
    EXPECT_EQ(f.bytes.size(), fr.size());
    // The checksum is the frame's last two bytes, low byte first.
    EXPECT_EQ(f.checksum, fr[fr.size() - 2] | (fr[fr.size() - 1] << 8));
    EXPECT_TRUE(f.signature.empty());
    EXPECT_EQ(r.read(f, err), ReadResult::Error);
    EXPECT_EQ(err.message(), "EOF");
}

// A damaged frame must not cost an intact frame that starts inside it.
TEST(FrameReader, ResyncFindsAFrameInsideADamagedOne) {
    const MessageDef& enc = msg("ENCAPSULATED_DATA");
    Bytes inner = heartbeat(2, 7);
    // Two leading payload bytes, then a whole heartbeat frame, so the inner frame's start byte
    // lies inside the outer payload.
    Bytes payload = {1, 0};
    append(payload, inner);
    FrameHeader h;
    h.msgID = enc.id;
    Bytes outer = withHeader(h, payload, enc.crcExtra);
    // Zeroing both checksum bytes only breaks the checksum if it was not zero in both already.
    ASSERT_NE(outer[outer.size() - 2] | outer[outer.size() - 1], 0);
    outer[outer.size() - 2] = 0;  // break the outer checksum
    outer[outer.size() - 1] = 0;
    Bytes s = outer;
    append(s, heartbeat(1, 8));
    // Resuming after the outer start byte, the reader finds the inner heartbeat (tag 7) before the
    // following one (tag 8).
    EXPECT_EQ(framesOnly(readFrames(s)), (V{frameEv(7), frameEv(8), endEv()}));

    // Intact, the outer frame is one frame and the inner one stays payload.
    Bytes good = withHeader(h, payload, enc.crcExtra);
    V got = readFrames(good);
    // One frame plus the EOF event: the inner heartbeat is never reported on its own.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].msgID, enc.id);
}

TEST(FrameReader, DamagedFramesAreSkippedAndReadingGoesOn) {
    const MessageDef& hb = msg("HEARTBEAT");
    Bytes hbPayload(9, 0x11);
    FrameHeader v2;
    v2.msgID = 0;
    FrameHeader v1 = v2;
    v1.version = 1;
    FrameHeader badFlags = v2;
    badFlags.incompatFlags = 0x02;

    // Flipping byte 12, inside the 9-byte payload after the 10-byte v2 header, leaves a checksum
    // that no longer matches.
    Bytes badCrc = heartbeat(2, 99);
    badCrc[12] ^= 0xFF;
    Bytes longV2 = withHeader(v2, Bytes(10, 0x11), hb.crcExtra);     // longer than maxLen
    Bytes shortV1 = withHeader(v1, Bytes(8, 0x11), hb.crcExtra);     // v1 length must be minLen
    Bytes flags = withHeader(badFlags, hbPayload, hb.crcExtra);
    Bytes partialHeader = {0xFE, 0x20, 0x00};                         // claims 32 bytes

    // Each damaged frame follows a v2 heartbeat and precedes a v1 and a v2 one. All three must
    // survive, and at least one FrameError must be reported.
    for (const Bytes* bad : {&badCrc, &longV2, &shortV1, &flags, &partialHeader}) {
        Bytes s = heartbeat(2, 1);
        append(s, *bad);
        append(s, heartbeat(1, 2));
        append(s, heartbeat(2, 3));
        V got = readFrames(s);
        EXPECT_EQ(framesOnly(got), (V{frameEv(1), frameEv(2), frameEv(3), endEv()}))
            << describe(got);
        EXPECT_NE(std::find(got.begin(), got.end(), faultEv()), got.end());
    }
}

// probeFrame judges bytes in memory as the reader would read them: every
// proper prefix of a frame needs more bytes, the whole frame is accepted
// (with `checked` for ids of the catalogue) or refused as the reader does.
TEST(FrameReader, ProbeAgreesWithTheReader) {
    const MessageDef& hb = msg("HEARTBEAT");
    FrameHeader v1;
    v1.version = 1;
    FrameHeader signedV2;
    signedV2.incompatFlags = incompatSigned;
    FrameHeader badFlags;
    badFlags.incompatFlags = 0x02;
    FrameHeader raw;
    raw.msgID = 60000;
    Bytes badCrc = heartbeat(2, 99);
    badCrc[12] ^= 0xFF;
    struct Case {
        const char* what;
        Bytes frame;
        bool ok, checked;
    };
    const Case cases[] = {
        {"v2", heartbeat(2, 1), true, true},
        {"v1", heartbeat(1, 1), true, true},
        {"signed", withHeader(signedV2, Bytes(9, 1), hb.crcExtra), true, true},
        {"raw", withHeader(raw, Bytes{1, 2, 3}, 0), true, false},
        {"bad checksum", badCrc, false, true},
        {"v2 too long", withHeader(FrameHeader{}, Bytes(10, 0x11), hb.crcExtra), false, true},
        {"v1 length", withHeader(v1, Bytes(8, 0x11), hb.crcExtra), false, true},
        {"bad flags", withHeader(badFlags, Bytes(9, 1), hb.crcExtra), false, true},
        {"no start byte", Bytes{0x00, 0xFD}, false, false},
    };
    for (const Case& c : cases) {
        const FrameProbe whole = probeFrame(c.frame);
        EXPECT_EQ(whole.verdict, c.ok ? FrameProbe::Frame : FrameProbe::NotFrame) << c.what;
        // An accepted frame gives one frame event plus EOF; a refused one gives only EOF.
        EXPECT_EQ(framesOnly(readFrames(c.frame)).size(), c.ok ? 2u : 1u) << c.what;
        if (c.ok) {
            EXPECT_EQ(whole.length, c.frame.size()) << c.what;
            EXPECT_EQ(whole.checked, c.checked) << c.what;
            // n starts at 0, so even the empty span must ask for more bytes.
            for (std::size_t n = 0; n < c.frame.size(); ++n)
                EXPECT_EQ(probeFrame(std::span(c.frame).first(n)).verdict, FrameProbe::NeedMore)
                    << c.what << " cut to " << n;
        }
    }
}

// A v2 payload shorter than the message's length is accepted; tagOf reads tag 5 from the four
// bytes present.
TEST(FrameReader, ShortV2PayloadIsAccepted) {
    const MessageDef& hb = msg("HEARTBEAT");
    FrameHeader h;
    Bytes s = withHeader(h, Bytes{5, 0, 0, 0}, hb.crcExtra);
    EXPECT_EQ(readFrames(s), (V{frameEv(5), endEv()}));
}

TEST(FrameReader, SignedFrameConsumesItsSignature) {
    const MessageDef& hb = msg("HEARTBEAT");
    FrameHeader h;
    h.incompatFlags = incompatSigned;
    std::uint8_t sig[signatureLen];
    std::fill(sig, sig + signatureLen, 0xFD);  // start bytes that must not be scanned
    Bytes s = withHeader(h, Bytes{4, 0, 0, 0, 1, 2, 3, 4, 3}, hb.crcExtra, sig);
    append(s, heartbeat(2, 5));
    MemoryReader mem(s);
    BufferedReader in(mem);
    FrameReader r(in);
    Frame f;
    Error err;
    ASSERT_EQ(r.read(f, err), ReadResult::Frame);
    EXPECT_EQ(f.header.incompatFlags, incompatSigned);
    EXPECT_EQ(f.signature.size(), signatureLen);
    // A 10-byte header, a 9-byte payload, 2 checksum bytes and the 13-byte signature.
    EXPECT_EQ(f.bytes.size(), 10u + 9 + 2 + 13);
    // Compared without framesOnly, so any frame error from scanning the 0xFD signature bytes would
    // fail the test.
    EXPECT_EQ(readFrames(s), (V{frameEv(4), frameEv(5), endEv()}));
}

TEST(FrameReader, UnknownIdIsDeliveredRawWithoutChecksumTest) {
    FrameHeader h;
    h.msgID = 60000;
    Bytes s = withHeader(h, Bytes{1, 2, 3}, 0);
    s[s.size() - 1] ^= 0x5A;  // any checksum will do
    MemoryReader mem(s);
    BufferedReader in(mem);
    FrameReader r(in);
    Frame f;
    Error err;
    ASSERT_EQ(r.read(f, err), ReadResult::Frame);
    // A null def marks an id the catalogue lacks; the payload is handed out unchanged.
    EXPECT_EQ(f.def, nullptr);
    EXPECT_EQ(f.header.msgID, 60000u);
    EXPECT_EQ(Bytes(f.payload.begin(), f.payload.end()), (Bytes{1, 2, 3}));
}

TEST(FrameReader, InputCutInsideAFrameIsAFrameErrorThenEOF) {
    Bytes s = heartbeat(2, 1);
    Bytes cut = heartbeat(2, 2);
    // A v2 heartbeat is 21 bytes, so 15 stops inside its payload.
    cut.resize(15);
    append(s, cut);
    V got = readFrames(s);
    // Resuming after the start byte may report more errors within the cut bytes, so only the first
    // fault and the final EOF are fixed.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.front(), frameEv(1));
    EXPECT_EQ(got[1], faultEv());
    EXPECT_EQ(got.back(), endEv());
    // Empty input ends at once with EOF and no fault.
    EXPECT_EQ(readFrames({}), (V{endEv()}));
}

TEST(FrameReader, LongStreamsCrossBufferBoundaries) {
    Bytes s;
    // 3000 heartbeats alternate between v2 and v1, each tagged by its index, with a stray byte
    // after every fifth; 1000-byte chunks force frames across refills.
    for (std::uint32_t i = 0; i < 3000; ++i) {
        append(s, heartbeat(i % 2 ? 1 : 2, i));
        if (i % 5 == 0) s.push_back(0x42);
    }
    V got = framesOnly(readFrames(s, 1000));
    // 3000 frames plus the EOF event.
    ASSERT_EQ(got.size(), 3001u);
    for (std::uint32_t i = 0; i < 3000; ++i) ASSERT_EQ(got[i], frameEv(i)) << i;
}

// Counts of a raw stream and of a telemetry log read to their end.
FrameErrorCounts countRaw(const Bytes& data) {
    MemoryReader mem(data, 7);  // small reads: damaged frames cross buffer refills
    BufferedReader in(mem);
    FrameReader fr(in);
    FrameErrorCounts c;
    fr.setErrorCounts(&c);
    Frame f;
    Error err;
    // Reads to the first Error; FrameError results only add to the counts.
    while (fr.read(f, err) != ReadResult::Error) {
    }
    return c;
}

FrameErrorCounts countTlog(const Bytes& data) {
    MemoryReader mem(data);
    BufferedReader in(mem);
    // The telemetry-log reader is given the counts, so damaged records are counted as well.
    TlogReader tr(in);
    FrameErrorCounts c;
    tr.setErrorCounts(&c);
    Frame f;
    Error err;
    std::int64_t t = 0;
    while (tr.read(t, f, err) != ReadResult::Error) {
    }
    return c;
}

TEST(FrameReader, CountsFrameErrorsByKindOncePerDamagedFrame) {
    const MessageDef& hb = msg("HEARTBEAT");
    FrameHeader v2;
    FrameHeader v1 = v2;
    v1.version = 1;
    FrameHeader badFlags = v2;
    badFlags.incompatFlags = 0x02;
    Bytes badCrc = heartbeat(2, 99);
    badCrc[12] ^= 0xFF;
    // A damaged frame full of start bytes is still one damaged frame.
    Bytes startBytes = withHeader(v2, Bytes(9, 0xFD), hb.crcExtra);
    // Flipping the last checksum byte damages the frame while all nine payload bytes stay start
    // bytes.
    startBytes[startBytes.size() - 1] ^= 0xFF;
    Bytes cut = heartbeat(2, 5);
    // 12 bytes: the 10-byte header and two payload bytes, then the input ends.
    cut.resize(12);

    // Puts a v2 heartbeat before the middle bytes and a v1 heartbeat after them, so each case must
    // still read those two frames.
    auto between = [](std::initializer_list<Bytes> middle) {
        Bytes s = heartbeat(2, 1);
        for (const Bytes& b : middle) append(s, b);
        append(s, heartbeat(1, 2));
        return s;
    };
    struct Case {
        const char* what;
        Bytes data;
        FrameErrorCounts want;  // skipped, bad checksum, cut short, bad flags, bad length, by id
    };
    // In "garbage" only the five stray bytes count, not the intact heartbeat among them. In "bad
    // checksum" the damaged frame is one error under id 0, and the 0x07 after it is one skipped
    // byte. In "start bytes inside" the nine 0xFD bytes lie within the damaged frame, so nothing
    // is skipped.
    const Case cases[] = {
        {"clean", between({}), {}},
        {"garbage", between({{0x00, 0x55, 0xAA}, heartbeat(2, 3), {0x01, 0x02}}), {5, 0, 0, 0, 0}},
        {"bad checksum", between({badCrc, {0x07}}), {1, 1, 0, 0, 0, {{0, 1}}}},
        {"start bytes inside", between({startBytes}), {0, 1, 0, 0, 0, {{0, 1}}}},
        {"v2 too long", between({withHeader(v2, Bytes(10, 0x11), hb.crcExtra)}), {0, 0, 0, 0, 1}},
        {"v1 short", between({withHeader(v1, Bytes(8, 0x11), hb.crcExtra)}), {0, 0, 0, 0, 1}},
        {"flags", between({withHeader(badFlags, Bytes(9, 0x11), hb.crcExtra)}), {0, 0, 0, 1, 0}},
        {"cut at the end", [&] { Bytes s = between({}); append(s, cut); return s; }(),
         {0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(countRaw(c.data), c.want) << c.what;

    // A log: the bytes from a damaged record to the next plausible one are
    // skipped bytes, less a damaged frame that starts in place (one error).
    Bytes longLen = heartbeat(2, 3);
    longLen[1] = 20;  // the length byte reaches into the next record
    // Between two good records: records of these frames, garbage as it is.
    struct Item {
        Bytes bytes;
        bool record = true;
    };
    // Each middle item becomes a record, with times counting up from 2, unless it is marked as raw
    // bytes. The items sit between a first record at time 1 and a last one.
    auto log = [](std::initializer_list<Item> middle) {
        Bytes s = tlogRecord(1, heartbeat(2, 1));
        std::int64_t t = 2;
        for (const Item& i : middle) append(s, i.record ? tlogRecord(t++, i.bytes) : i.bytes);
        append(s, tlogRecord(t, heartbeat(1, 2)));
        return s;
    };
    // A record is 8 time bytes followed by its frame.
    const std::size_t badCrcRecord = 8 + badCrc.size();
    // In "no frame in place" the 9 skipped bytes are the 8 time bytes and 0x41. In "two in a row"
    // the search then also passes over the whole bad-checksum record, which adds badCrcRecord
    // more.
    const Case logCases[] = {
        {"no frame in place", log({{{0x41}}}), {9, 0, 0, 0, 0}},
        {"bad checksum", log({{badCrc}}), {0, 1, 0, 0, 0, {{0, 1}}}},
        {"bad checksum, garbage after", log({{badCrc}, {{0x00, 0x55, 0x01, 0x02, 0x03}, false}}),
         {5, 1, 0, 0, 0, {{0, 1}}}},
        {"length byte", log({{longLen}}), {0, 0, 0, 0, 1}},
        // The search passes over a second damaged record: its bytes are
        // skipped bytes, not a second error of its kind.
        {"two in a row", log({{{0x41}}, {badCrc}}), {9 + badCrcRecord, 0, 0, 0, 0}},
        {"cut at the end", [&] { Bytes s = log({}); append(s, tlogRecord(9, cut)); return s; }(),
         {0, 0, 1, 0, 0}},
    };
    for (const Case& c : logCases) EXPECT_EQ(countTlog(c.data), c.want) << c.what;

    // Not asked, nothing is counted and reading is the same.
    EXPECT_EQ(framesOnly(readFrames(cases[2].data)),
              (V{frameEv(1), frameEv(2), endEv()}));
}

// A reader whose failure is not end of input.
class FailingReader : public ByteReader {
public:
    explicit FailingReader(Bytes first) : first_(std::move(first)) {}
    // Only the first call delivers bytes, at most cap of them; every later call fails with a
    // message other than EOF.
    Result<std::size_t> read(std::uint8_t* buf, std::size_t cap) override {
        if (done_) return Error("read: connection reset by peer");
        done_ = true;
        const std::size_t n = std::min(cap, first_.size());
        std::copy_n(first_.begin(), n, buf);
        return n;
    }

private:
    Bytes first_;
    bool done_ = false;
};

TEST(FrameReader, ByteReaderErrorsEndTheStreamAfterBufferedFrames) {
    // The stream holds one whole frame and the first 12 bytes of a second.
    Bytes s = heartbeat(2, 1);
    Bytes part = heartbeat(2, 2);
    part.resize(12);
    append(s, part);
    FailingReader fail(s);
    BufferedReader in(fail);
    FrameReader r(in);
    Frame f;
    Error err;
    ASSERT_EQ(r.read(f, err), ReadResult::Frame);
    ReadResult res;
    int faults = 0;
    while ((res = r.read(f, err)) == ReadResult::FrameError) ++faults;
    // The cut frame gives one or more frame errors before the byte reader's error comes through.
    EXPECT_GE(faults, 1);
    EXPECT_EQ(res, ReadResult::Error);
    EXPECT_EQ(err.message(), "read: connection reset by peer");
    EXPECT_EQ(r.read(f, err), ReadResult::Error);  // the error stays
}

}  // namespace
}  // namespace kelvo::codec
