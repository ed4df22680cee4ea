/*
 * Checks appendJSON's exact output against the shared summary fixture in four cases: the full text
 * in UTC, the time format in Unix mode, a filtered summary whose times are unknown, and an empty
 * Summary. Every case except the Unix one compares whole strings, so key order, rounding, null
 * placement and the trailing newline all have to match.
 */
#include "stats/json.hpp"

#include <gtest/gtest.h>

#include "output/timestamp.hpp"
#include "stats/test_fixture.hpp"

namespace kelvo::stats {
namespace {

// The fixture's figures (worked out in engine_test.cpp) as objects, keys in
// their fixed order.
const char* const kFixtureUtc =
    R"({"_type":"stream","packets":18,"bytes":572,"frame_errors":{"skipped_bytes":8,"bad_checksum":3,"cut_short":1,"bad_incompat_flags":0,"bad_length":1,"bad_crc_by_msg":[{"msg_id":0,"name":"HEARTBEAT","frames":1},{"msg_id":30,"name":"ATTITUDE","frames":1},{"msg_id":109,"name":"RADIO_STATUS","frames":1}]},"unknown_msg_packets":1,"first_ts":"2025-04-20 12:34:56.000 UTC","last_ts":"2025-04-20 12:34:59.000 UTC"}
{"_type":"link","sys_id":1,"comp_id":1,"packets":9,"bytes":293,"lost":3,"duplicates":1,"late":0,"loss_pct":25,"signed":1,"versions":[1,2],"first_ts":"2025-04-20 12:34:56.000 UTC","last_ts":"2025-04-20 12:34:59.000 UTC","pkt_per_s":2.667,"bytes_per_s":90.667}
{"_type":"message","sys_id":1,"comp_id":1,"msg_id":0,"name":"HEARTBEAT","packets":4,"bytes":93,"rate_hz":1,"interval_ms":{"min":1000,"mean":1000,"max":1000,"std":0}}
{"_type":"message","sys_id":1,"comp_id":1,"msg_id":30,"name":"ATTITUDE","packets":5,"bytes":200,"rate_hz":3.81,"interval_ms":{"min":50,"mean":262.5,"max":700,"std":258.3}}
{"_type":"link","sys_id":42,"comp_id":200,"packets":6,"bytes":216,"lost":4,"duplicates":0,"late":1,"loss_pct":40,"signed":0,"versions":[2],"first_ts":"2025-04-20 12:34:56.005 UTC","last_ts":"2025-04-20 12:34:58.005 UTC","pkt_per_s":2.5,"bytes_per_s":88}
{"_type":"message","sys_id":42,"comp_id":200,"msg_id":30,"name":"ATTITUDE","packets":5,"bytes":200,"rate_hz":3.32,"interval_ms":{"min":10,"mean":301.25,"max":995,"std":402.218}}
{"_type":"message","sys_id":42,"comp_id":200,"msg_id":60000,"name":"MSG_60000","packets":1,"bytes":16,"rate_hz":null,"interval_ms":{"min":null,"mean":null,"max":null,"std":null}}
{"_type":"link","sys_id":51,"comp_id":68,"packets":3,"bytes":63,"lost":0,"duplicates":0,"late":0,"loss_pct":0,"signed":0,"versions":[2],"first_ts":"2025-04-20 12:34:56.300 UTC","last_ts":"2025-04-20 12:34:58.300 UTC","pkt_per_s":1,"bytes_per_s":21,"radio":{"packets":3,"rssi":{"min":100,"mean":110,"max":120},"remrssi":{"min":90,"mean":95,"max":100},"noise":{"min":40,"mean":42,"max":44},"remnoise":{"min":30,"mean":31,"max":33},"rxerrors":5,"fixed":1}}
{"_type":"message","sys_id":51,"comp_id":68,"msg_id":109,"name":"RADIO_STATUS","packets":3,"bytes":63,"rate_hz":1,"interval_ms":{"min":1000,"mean":1000,"max":1000,"std":0}}
)";

// The expected text lists links in ascending sys/comp order, each followed by its messages. It
// shows rounding to three decimals, as in 2.667 and 402.218, and whole values written without
// decimals, as in 25 and 88.
TEST(StatsJson, FixtureObjectsInOrder) {
    std::string out;
    appendJSON(out, testing::fixtureSummary(), TimestampMode::UTC);
    // Any change to key order, spacing or line breaks makes this comparison fail.
    EXPECT_EQ(out, kFixtureUtc);

    // Unix seconds, as NDJSON writes them.
    out.clear();
    // Only the two stream times are checked here: quoted seconds with six decimals and an s
    // suffix, written next to each other.
    appendJSON(out, testing::fixtureSummary(), TimestampMode::Unix);
    EXPECT_NE(out.find(R"("first_ts":"1745152496.000000s","last_ts":"1745152499.000000s")"),
              std::string::npos);
}

TEST(StatsJson, UnknownTimesAreNullAndTheFilterPicksObjects) {
    // This filter keeps system 42. Only that link and its messages appear, but the stream object
    // still counts all 18 packets and every frame error.
    const Result<Filter> parsed = parseFilter("s=42");
    // ASSERT stops the test here so value() is never read from a failed parse.
    ASSERT_FALSE(parsed.failed());
    const Filter& f = parsed.value();
    std::string out;
    // With the fixture's first argument false, times, rates and intervals come out null. Counts
    // such as lost and loss_pct are still written.
    appendJSON(out, testing::fixtureSummary(false, &f), TimestampMode::UTC);
    EXPECT_EQ(out,
              R"({"_type":"stream","packets":18,"bytes":572,"frame_errors":{"skipped_bytes":8,"bad_checksum":3,"cut_short":1,"bad_incompat_flags":0,"bad_length":1,"bad_crc_by_msg":[{"msg_id":0,"name":"HEARTBEAT","frames":1},{"msg_id":30,"name":"ATTITUDE","frames":1},{"msg_id":109,"name":"RADIO_STATUS","frames":1}]},"unknown_msg_packets":1,"first_ts":null,"last_ts":null}
{"_type":"link","sys_id":42,"comp_id":200,"packets":6,"bytes":216,"lost":4,"duplicates":0,"late":1,"loss_pct":40,"signed":0,"versions":[2],"first_ts":null,"last_ts":null,"pkt_per_s":null,"bytes_per_s":null}
{"_type":"message","sys_id":42,"comp_id":200,"msg_id":30,"name":"ATTITUDE","packets":5,"bytes":200,"rate_hz":null,"interval_ms":{"min":null,"mean":null,"max":null,"std":null}}
{"_type":"message","sys_id":42,"comp_id":200,"msg_id":60000,"name":"MSG_60000","packets":1,"bytes":16,"rate_hz":null,"interval_ms":{"min":null,"mean":null,"max":null,"std":null}}
)");

    // Nothing read: the stream object alone.
    out.clear();
    // An empty Summary still produces one stream line, with zero counts, an empty bad_crc_by_msg
    // array and null times. The Local mode has no effect because no time is set.
    appendJSON(out, Summary{}, TimestampMode::Local);
    EXPECT_EQ(out,
              R"({"_type":"stream","packets":0,"bytes":0,"frame_errors":{"skipped_bytes":0,"bad_checksum":0,"cut_short":0,"bad_incompat_flags":0,"bad_length":0,"bad_crc_by_msg":[]},"unknown_msg_packets":0,"first_ts":null,"last_ts":null})"
              "\n");
}

}  // namespace
}  // namespace kelvo::stats
