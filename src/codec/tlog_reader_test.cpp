#include "codec/tlog_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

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

// A log of the kinds of record that the search for the next record must
// tell apart: versions 1 and 2, a signed frame, a trimmed version 2 payload,
// an id outside the catalogue (no checksum to test), a clock jump of two
// hours and a step half a second back. `cycles` repeats the seven records.
struct MixedLog {
    Bytes bytes;
    std::vector<Record> records;
    std::vector<std::size_t> starts;  // offset of each record
};

MixedLog mixedLog(int cycles) {
    MixedLog log;
    std::int64_t t = 1'745'152'496'000'000;
    auto add = [&](std::int64_t step, const Bytes& frame) {
        t += step;
        log.starts.push_back(log.bytes.size());
        log.records.push_back({t, frame});
        append(log.bytes, tlogRecord(t, frame));
    };
    std::uint8_t out[maxFrameLen];
    for (int c = 0; c < cycles; ++c) {
        const auto tag = static_cast<std::uint32_t>(c * 10);
        add(1000, heartbeat(2, tag + 1, static_cast<std::uint8_t>(c)));
        MessageBuilder att(msg("ATTITUDE"));
        att.setFloat("roll", 0.5 + c);
        att.setUint("time_boot_ms", 1000u * c);
        add(1000, encode(att, 1, static_cast<std::uint8_t>(c)));
        FrameHeader signedHb;
        signedHb.incompatFlags = incompatSigned;
        Bytes hbPayload = {static_cast<std::uint8_t>(tag + 2), 0, 0, 0, 1, 2, 3, 4, 3};
        const std::uint8_t sig[signatureLen] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
        add(1000, Bytes(out, out + writeFrame(signedHb, hbPayload, msg("HEARTBEAT").crcExtra, out, sig)));
        FrameHeader raw;
        raw.msgID = 60000;  // not in the catalogue
        add(1000, Bytes(out, out + writeFrame(raw, Bytes{0xFD, 0xFE, 1, 2, 3, static_cast<std::uint8_t>(c)}, 0, out)));
        MessageBuilder gps(msg("GPS_RAW_INT"));
        gps.setInt("lat", 473977418 + c);
        gps.setUint("satellites_visible", 12);
        add(1000, encode(gps, 2, static_cast<std::uint8_t>(c)));
        add(7'200'000'000, heartbeat(1, tag + 3));  // the clock jumps
        add(-500'000, heartbeat(2, tag + 4));        // and steps back a little
    }
    return log;
}

// Whether `got` is `want` without record i, or with record i altered: what
// damage inside record i may cost, and no more.
bool costsAtMost(const std::vector<Record>& got, const std::vector<Record>& want, std::size_t i) {
    std::vector<Record> without = want;
    without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
    if (got == without) return true;
    if (got.size() != want.size()) return false;
    for (std::size_t j = 0; j < want.size(); ++j)
        if (j != i && got[j] != want[j]) return false;
    return true;
}

std::string describe(const std::vector<Record>& rs) {
    std::string s;
    for (const Record& r : rs) s += std::to_string(r.micros % 100'000'000) + "/" + std::to_string(r.frame.size()) + " ";
    return s;
}

// One damaged byte anywhere in a record, whatever it becomes, costs at most
// that record; every other record comes out unchanged.
TEST(TlogReader, OneDamagedByteCostsAtMostItsRecord) {
    // 140 records (about 7 KB). Damage goes into every record of the first
    // cycle, those across the reader's 4096-byte buffer boundary and the
    // last; each case reads the log up to three records after the damage.
    const MixedLog log = mixedLog(20);
    ASSERT_EQ(readRecords(log.bytes), log.records);
    const std::size_t count = log.records.size();
    std::vector<std::size_t> damaged;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t start = log.starts[i];
        const std::size_t end = start + 8 + log.records[i].frame.size();
        if (i < 7 || (start < 4300 && end > 3900) || i + 1 == count) damaged.push_back(i);
    }
    struct Kind {
        const char* name;
        std::uint8_t (*apply)(std::uint8_t);
    };
    const Kind kinds[] = {
        {"inverted", [](std::uint8_t b) -> std::uint8_t { return b ^ 0xFF; }},
        {"low bit flipped", [](std::uint8_t b) -> std::uint8_t { return b ^ 0x01; }},
        {"set to 0xFD", [](std::uint8_t) -> std::uint8_t { return 0xFD; }},
        {"set to 0xFE", [](std::uint8_t) -> std::uint8_t { return 0xFE; }},
        {"set to 0", [](std::uint8_t) -> std::uint8_t { return 0; }},
    };
    int cases = 0;
    for (std::size_t i : damaged) {
        const std::size_t last = std::min(i + 3, count - 1);
        const std::vector<Record> want(log.records.begin(), log.records.begin() + last + 1);
        const Bytes prefix(log.bytes.begin(),
                           log.bytes.begin() + log.starts[last] + 8 + log.records[last].frame.size());
        const std::size_t len = 8 + log.records[i].frame.size();
        for (std::size_t off = 0; off < len; ++off) {
            for (const Kind& k : kinds) {
                Bytes b = prefix;
                std::uint8_t& at = b[log.starts[i] + off];
                if (k.apply(at) == at) continue;
                at = k.apply(at);
                // Small reads move the buffer's contents about at every record.
                for (std::size_t chunk : {SIZE_MAX, std::size_t(61)}) {
                    if (chunk != SIZE_MAX && i >= 7) continue;
                    std::string end;
                    const std::vector<Record> got = readRecords(b, &end, chunk);
                    ++cases;
                    EXPECT_TRUE(costsAtMost(got, want, i) && end == "EOF")
                        << "record " << i << ", byte " << off << " " << k.name << ", chunk " << chunk
                        << ": got " << describe(got) << "ending in " << end;
                }
            }
        }
    }
    EXPECT_GT(cases, 3000);
}

// From any position of a clean log, the search stops at the next record
// start and nowhere in between: no record is made up out of the bytes of
// others. Without a good record before, it still stops only at record
// starts (a record right before a clock jump then has nothing to vouch for
// it, and the search goes on to the next).
TEST(TlogReader, SearchInACleanLogStopsOnlyAtRecordStarts) {
    const MixedLog log = mixedLog(3);
    const std::size_t n = log.bytes.size();
    for (std::size_t from = 0, r = 0; from < n; ++from) {
        while (r < log.starts.size() && log.starts[r] < from) ++r;  // the next record start
        if (r == log.starts.size()) {
            EXPECT_FALSE(findRecord(log.bytes, from, log.records.back().micros, true).found);
            continue;
        }
        std::optional<std::int64_t> last;
        if (r > 0) last = log.records[r - 1].micros;
        RecordSearch s = findRecord(log.bytes, from, last, true);
        EXPECT_TRUE(s.found && s.pos == log.starts[r])
            << "from " << from << ": " << s.found << " " << s.pos << ", want " << log.starts[r];
        s = findRecord(log.bytes, from, std::nullopt, true);
        EXPECT_TRUE(s.found && s.pos >= log.starts[r] && s.pos <= log.starts[r + 1] &&
                    std::find(log.starts.begin(), log.starts.end(), s.pos) != log.starts.end())
            << "from " << from << " with no good record before: " << s.found << " " << s.pos;
    }
}

// With the rest of the input not read yet, the search stops where it needs
// more bytes and says so; the caller reads more and goes on from there.
TEST(TlogReader, SearchStopsWhereItNeedsMoreInput) {
    const MixedLog log = mixedLog(1);
    std::span<const std::uint8_t> all(log.bytes);
    const std::int64_t t0 = log.records[0].micros;
    // Record 1 starts at starts[1]; with its frame cut, judging it needs more.
    const std::size_t cut = log.starts[1] + 12;
    RecordSearch s = findRecord(all.first(cut), 1, t0, false);
    EXPECT_FALSE(s.found);
    EXPECT_EQ(s.pos, log.starts[1]);
    // The same bytes as the whole input: record 1 is cut short, nothing found.
    s = findRecord(all.first(cut), 1, t0, true);
    EXPECT_FALSE(s.found);
    EXPECT_EQ(s.pos, cut);
    // A record without checksum (id 60000, record 3) needs the next record's
    // time and frame too.
    const std::size_t afterRaw = log.starts[4] + 4;
    s = findRecord(all.first(afterRaw), log.starts[2] + 1, log.records[2].micros, false);
    EXPECT_FALSE(s.found);
    EXPECT_EQ(s.pos, log.starts[3]);
    s = findRecord(all, log.starts[2] + 1, log.records[2].micros, false);
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.pos, log.starts[3]);
    // Past the last start byte: the last 8 positions wait for more bytes.
    const Bytes zeros(40, 0);
    s = findRecord(zeros, 0, t0, false);
    EXPECT_FALSE(s.found);
    EXPECT_EQ(s.pos, 32u);
}

// A record that passes its checksum but whose time is far from the last
// good one, with no consistent record after it, is not taken; nor is a
// record without checksum whose follower does not fit.
TEST(TlogReader, SearchRejectsImplausibleRecords) {
    const std::int64_t t = 1'745'152'496'000'000;
    struct Case {
        const char* what;
        Bytes log;
        std::optional<std::int64_t> last;
        bool found;  // the first record is taken
    };
    auto two = [](std::int64_t a, const Bytes& fa, std::int64_t b, const Bytes& fb) {
        Bytes s = tlogRecord(a, fa);
        append(s, tlogRecord(b, fb));
        return s;
    };
    FrameHeader raw;
    raw.msgID = 60000;
    std::uint8_t out[maxFrameLen];
    const Bytes rawFrame(out, out + writeFrame(raw, Bytes{1, 2, 3}, 0, out));
    Bytes badCrc = heartbeat(2, 5);
    badCrc[12] ^= 1;
    const Case cases[] = {
        {"on time", two(t, heartbeat(2, 1), t + 1, heartbeat(2, 2)), t - 5, true},
        {"a minute back at most", two(t, heartbeat(2, 1), t, badCrc), t + 60'000'000, true},
        {"more than a minute back, follower damaged", two(t, heartbeat(2, 1), t, badCrc), t + 60'000'001, false},
        {"more than an hour on, follower damaged", two(t, heartbeat(2, 1), t, badCrc), t - 3'600'000'001, false},
        {"an hour on, follower consistent", two(t, heartbeat(2, 1), t + 3'600'000'000, heartbeat(2, 2)), t - 3'600'000'001, true},
        {"no checksum, follower consistent", two(t, rawFrame, t + 1, heartbeat(2, 2)), t, true},
        {"no checksum, follower far off", two(t, rawFrame, t + 3'600'000'001, heartbeat(2, 2)), t, false},
        {"no checksum, follower damaged", two(t, rawFrame, t + 1, badCrc), t, false},
        {"no checksum, alone at the end", tlogRecord(t, rawFrame), t, true},
        {"no checksum, far off, alone at the end", tlogRecord(t, rawFrame), t + 3'600'000'001, false},
        {"checksum, far off, alone at the end", tlogRecord(t, heartbeat(2, 1)), t + 3'600'000'001, true},
        {"no good record before, follower consistent", two(t, heartbeat(2, 1), t + 1, heartbeat(2, 2)), {}, true},
        {"damage times far apart", two(INT64_MAX, heartbeat(2, 1), INT64_MIN, heartbeat(2, 2)), INT64_MIN, false},
    };
    for (const Case& c : cases) {
        const RecordSearch s = findRecord(c.log, 0, c.last, true);
        EXPECT_EQ(s.found && s.pos == 0, c.found) << c.what;
    }
}

}  // namespace
}  // namespace kelvo::codec
