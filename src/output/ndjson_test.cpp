/*
 * Tests the NDJSON printer at two levels. packetToJSON is checked against exact text built from
 * hand-made packets: sorted keys, enum names, the header object, float digits, non-finite values
 * and unknown messages. runJSONTo is checked by running FakeSource streams into a temporary file
 * and looking at line counts, the count limit and how source errors end the run. Every helper
 * fixes Unix time mode, which does not depend on the zone, so the expected strings hold under any
 * TZ.
 */
#include "output/ndjson.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "output/timestamp.hpp"
#include "testing/fake_source.hpp"

namespace kelvo {
namespace {

using testing::FakeSource;
using testing::makePacket;
using testing::putField;
using testing::putText;

// Returns the single JSON object without a line break, so tests can compare it whole or search
// inside it.
std::string toJSON(const Packet& p, bool include = false) {
    PrintOptions opts;
    opts.Include = include;
    opts.Mode = TimestampMode::Unix;
    std::string s;
    packetToJSON(s, p, opts);
    return s;
}

// The values are chosen so that enum fields print as names. base_mode 0x81 sets two flag bits and
// prints as both names joined by " | ". Checksum 0xE440 prints as 58432 in the header, and RawLen
// 9 prints as payload_len 9.
Packet heartbeat() {
    Packet p = makePacket(0, 2);
    p.Seq = 7;
    p.Checksum = 0xE440;
    putField<std::uint32_t>(p, "custom_mode", 4);
    putField<std::uint8_t>(p, "type", 2);
    putField<std::uint8_t>(p, "autopilot", 3);
    putField<std::uint8_t>(p, "base_mode", 0x81);
    putField<std::uint8_t>(p, "system_status", 4);
    putField<std::uint8_t>(p, "mavlink_version", 3);
    p.RawLen = 9;
    return p;
}

TEST(PacketToJSON, SortedKeysEnumTextAndTimestamp) {
    Packet p = heartbeat();
    // In Unix mode, 1745123456789456 microseconds prints as "1745123456.789456s".
    p.Timestamp = Time::FromMicros(1745123456789456);
    EXPECT_EQ(toJSON(p),
              "{\"_type\":\"HEARTBEAT\",\"autopilot\":\"MAV_AUTOPILOT_ARDUPILOTMEGA\","
              "\"base_mode\":\"MAV_MODE_FLAG_SAFETY_ARMED | MAV_MODE_FLAG_CUSTOM_MODE_ENABLED\","
              "\"custom_mode\":4,\"mavlink_version\":3,\"system_status\":\"MAV_STATE_ACTIVE\","
              "\"ts\":\"1745123456.789456s\",\"type\":\"MAV_TYPE_QUADROTOR\"}");
}

TEST(PacketToJSON, HeaderObjectForVersion2AndVersion1) {
    Packet p = heartbeat();
    // rfind with position 0 is a prefix test: "_header" sorts before "_type", so the header object
    // must open the line.
    EXPECT_EQ(toJSON(p, true).rfind(
                  "{\"_header\":{\"_type\":\"HEARTBEAT\",\"checksum\":58432,\"comp_id\":1,"
                  "\"compat_flags\":0,\"incompat_flags\":0,\"msg_id\":0,\"payload_len\":9,"
                  "\"seq\":7,\"sys_id\":1,\"version\":2},\"_type\":\"HEARTBEAT\",",
                  0),
              0u);
    // For a version 1 packet, the expected header has no compat_flags or incompat_flags keys.
    Packet v1 = makePacket(30, 1, 255, 190);
    std::string s = toJSON(v1, true);
    EXPECT_NE(s.find("\"_header\":{\"_type\":\"ATTITUDE\",\"checksum\":0,\"comp_id\":190,"
                     "\"msg_id\":30,\"payload_len\":28,\"seq\":0,\"sys_id\":255,\"version\":1}"),
              std::string::npos)
        << s;
}

TEST(PacketToJSON, FloatsArraysTextAndNonFiniteValues) {
    Packet att = makePacket(30);
    putField<float>(att, "roll", 0.1f);
    putField<float>(att, "pitch", std::nanf(""));
    putField<float>(att, "yaw", -0.0f);
    std::string s = toJSON(att);
    // An unset float prints as 0 (pitchspeed), a NaN as null, and 0.1f as its shortest digits
    // "0.1".
    EXPECT_NE(s.find("\"pitch\":null,\"pitchspeed\":0,\"roll\":0.1"), std::string::npos) << s;
    // Negative zero keeps its sign.
    EXPECT_NE(s.find("\"yaw\":-0,"), std::string::npos) << s;

    Packet st = makePacket(253);
    putText(st, "text", "<ok> & \"go\"");
    s = toJSON(st);
    // Only the quotes are escaped: <, > and & stay as they are.
    EXPECT_NE(s.find("\"text\":\"<ok> & \\\"go\\\"\""), std::string::npos) << s;

    // An 8-bit array is a number array, never a base64 string.
    const codec::MessageDef* def = nullptr;
    // Finds the first message with any 8-element uint8 array that has no enum. The ASSERT stops
    // the test if the message table has none.
    for (const auto& m : codec::messages()) {
        for (const auto& f : m.fields)
            if (f.isArray() && f.type == codec::BaseType::UInt8 && f.arrayLen == 8 && !f.enumDef)
                def = &m;
        if (def) break;
    }
    ASSERT_NE(def, nullptr);
    Packet arr = makePacket(def->id);
    s = toJSON(arr);
    EXPECT_NE(s.find("[0,0,0,0,0,0,0,0]"), std::string::npos) << s;
}

// Large floats print as the shortest digits that read back to the same float, padded with zeros
// instead of using an exponent. For example, 82130472.0f prints as 82130470.
TEST(PacketToJSON, LargeFloatsAreTheirShortestDigitsPaddedWithZeros) {
    Packet att = makePacket(30);
    putField<float>(att, "roll", 82130472.0f);
    putField<float>(att, "pitch", 1e20f);
    putField<float>(att, "yaw", -16777218.0f);
    std::string s = toJSON(att);
    EXPECT_NE(s.find("\"pitch\":100000000000000000000,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"roll\":82130470,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"yaw\":-16777218,"), std::string::npos) << s;

    Packet wheel = makePacket(9000);  // WHEEL_DISTANCE: sixteen 64-bit floats
    // 123456789012345683968.0 prints as 123456789012345680000, and 2^53 prints exactly. 1e21
    // switches to exponent form "1e+21". Elements that are never set print as 0.
    putField<double>(wheel, "distance", 123456789012345683968.0, 0);
    putField<double>(wheel, "distance", 9007199254740992.0, 1);
    putField<double>(wheel, "distance", 1e21, 2);
    s = toJSON(wheel);
    EXPECT_NE(s.find("\"distance\":[123456789012345680000,9007199254740992,1e+21,0,"),
              std::string::npos)
        << s;
}

// For an unknown id, the payload byte is not shown: only _type "MSG_60000" and ts appear, and time
// 0 prints as "0.000000s".
TEST(PacketToJSON, UnknownMessageHasOnlyTypeAndTime) {
    Packet p = makePacket(60000);
    p.Payload[0] = 1;
    p.RawLen = 1;
    p.Timestamp = Time::FromMicros(0);
    EXPECT_EQ(toJSON(p), "{\"_type\":\"MSG_60000\",\"ts\":\"0.000000s\"}");
}

// Runs runJSON into a pipe and returns what it wrote.
struct RunResult {
    Error err;
    std::string out;
};

// runJSONTo writes through the descriptor, which shares its offset with the FILE stream. rewind
// goes back to the start so the whole output can be read back.
RunResult run(FakeSource& src, const Filter* f, std::int64_t count, bool include = false) {
    FILE* tmp = std::tmpfile();
    RunResult r;
    PrintOptions opts;
    opts.Include = include;
    opts.Count = count;
    opts.Mode = TimestampMode::Unix;
    r.err = runJSONTo(fileno(tmp), src, f, opts);
    std::rewind(tmp);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) r.out.append(buf, n);
    std::fclose(tmp);
    return r;
}

// Even i gives a HEARTBEAT (id 0) and odd i an ATTITUDE (id 30). The system id cycles through 1,
// 2, 3 and Seq is i.
std::deque<PacketPtr> stream(int n) {
    std::deque<PacketPtr> d;
    for (int i = 0; i < n; ++i) {
        Packet p = makePacket(i % 2 ? 30 : 0, 2, static_cast<std::uint8_t>(1 + i % 3));
        p.Seq = static_cast<std::uint8_t>(i);
        d.push_back(std::make_shared<Packet>(p));
    }
    return d;
}

// runJSON ends each packet's line with '\n', so this counts the printed packets.
int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

TEST(RunJSON, CountsOnlyMatchingPacketsAndStops) {
    FakeSource src(stream(20));
    const Filter f = parseFilter("m=ATTITUDE").value();
    RunResult r = run(src, &f, 3);
    EXPECT_TRUE(r.err.ok());
    EXPECT_EQ(lines(r.out), 3);
    // ATTITUDE packets are at i = 1, 3, 5, so the third match is the sixth packet delivered.
    EXPECT_EQ(src.delivered, 6);  // stopped right after the third match
    EXPECT_EQ(r.out.find("HEARTBEAT"), std::string::npos);

    // A Count of 0 and a negative Count both mean no limit.
    for (std::int64_t unlimited : {0, -1}) {
        FakeSource all(stream(20));
        RunResult r2 = run(all, nullptr, unlimited);
        EXPECT_TRUE(r2.err.ok());
        EXPECT_EQ(lines(r2.out), 20);
    }
}

TEST(RunJSON, EndOfInputIsNoErrorOtherErrorsEndTheRunAfterTheLinesWritten) {
    FakeSource eof(stream(2), errorUnexpectedEOF());
    // An unexpected EOF from the source counts as end of input, and runJSON returns success.
    EXPECT_TRUE(run(eof, nullptr, 0).err.ok());

    FakeSource reset(stream(4), Error("read tcp: connection reset by peer"));
    RunResult r = run(reset, nullptr, 0);
    ASSERT_TRUE(r.err.failed());
    EXPECT_EQ(r.err.message(), "read tcp: connection reset by peer");
    // The four packets read before the error are still printed.
    EXPECT_EQ(lines(r.out), 4);

    FakeSource wrapped(stream(1), Error("read: EOF"));
    // An error whose message merely mentions EOF still fails the run.
    EXPECT_TRUE(run(wrapped, nullptr, 0).err.failed());
}

TEST(RunJSON, NaNValuesDoNotStopTheRun) {
    std::deque<PacketPtr> d;
    for (int i = 0; i < 3; ++i) {
        Packet p = makePacket(30);
        putField<float>(p, "roll", i == 1 ? std::nanf("") : 1.0f);
        d.push_back(std::make_shared<Packet>(p));
    }
    FakeSource src(d);
    RunResult r = run(src, nullptr, 0);
    EXPECT_TRUE(r.err.ok());
    EXPECT_EQ(lines(r.out), 3);
    // The NaN in the middle packet becomes null, and all three lines are written.
    EXPECT_NE(r.out.find("\"roll\":null"), std::string::npos);
}

}  // namespace
}  // namespace kelvo
