/*
 * Tests the docs command end to end through runDocs. With one argument it prints a message's field
 * table, looked up by name in any case or by decimal id. With no argument it lists every message
 * sorted by id. On an unknown argument it returns an error and leaves the output string empty. The
 * helpers docsOutput and lines turn a call into text or into separate lines, so each test can
 * compare whole rows byte for byte, including colour escapes and box-drawing characters, which
 * pins the renderer's padding exactly.
 */
#include "docs/docs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kelvo {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::EndsWith;

// Records a non-fatal failure carrying the error's message when runDocs fails, but still returns
// whatever was written, so one bad case does not end the test.
std::string docsOutput(std::vector<std::string> args) {
    std::string out;
    Error err = runDocs(args, out);
    EXPECT_TRUE(err.ok()) << err.message();
    return out;
}

// Splits on '\n' and drops the newlines. A final newline adds no empty element, but blank lines in
// the middle do: "a\n\nb\n" gives {"a", "", "b"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    // Keeps a last piece that has no newline after it.
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// Rows follow declaration order while Offset shows the wire position: custom_mode, the only u32,
// sits at +0 and the five u8 fields follow from +4, so the payload is 4 + 5 = 9 bytes.
TEST(DocsTest, HeartbeatLayoutByteForByte) {
    const std::string expected =
        "\033[93mHEARTBEAT\033[0m  (id=0)\n"
        "\n"
        "\033[1m   Field                       Type                        Offset  Size\033[0m\n"
        "   ──────────────────────────────────────────────────────────────────\n"
        "   ├─ type                      MAV_TYPE (u8)               +4       1\n"
        "   ├─ autopilot                 MAV_AUTOPILOT (u8)          +5       1\n"
        "   ├─ base_mode                 MAV_MODE_FLAG (u8)          +6       1\n"
        "   ├─ custom_mode               u32                         +0       4\n"
        "   ├─ system_status             MAV_STATE (u8)              +7       1\n"
        "   ├─ mavlink_version           u8                          +8       1\n"
        "\n"
        "   Wire payload: 9 bytes (max; MAVLink v2 trims trailing zeros)\n";
    EXPECT_EQ(docsOutput({"heartbeat"}), expected);
}

TEST(DocsTest, StatustextRowsInDeclarationOrder) {
    auto out = lines(docsOutput({"STATUSTEXT"}));
    // Ten lines: title, blank, header, rule, four field rows (indexes 4 to 7), blank, and the
    // payload line at index 9.
    ASSERT_EQ(out.size(), 10u);
    // Here the offsets rise in declaration order, and the sizes 1 + 50 + 2 + 1 add up to the 54
    // bytes reported below.
    EXPECT_EQ(out[4], "   ├─ severity                  MAV_SEVERITY (u8)           +0       1");
    EXPECT_EQ(out[5], "   ├─ text                      str                         +1       50");
    EXPECT_EQ(out[6], "   ├─ id                        u16                         +51      2");
    EXPECT_EQ(out[7], "   ├─ chunk_seq                 u8                          +53      1");
    EXPECT_EQ(out[9], "   Wire payload: 54 bytes (max; MAVLink v2 trims trailing zeros)");
}

// Columns count characters: the row's type text starts at character 32,
// the plus sign at 60 and the size digits at 69, whatever bytes "├─" takes.
TEST(DocsTest, ColumnsCountCharactersAndLongNamesPush) {
    // The name column is 28 characters wide. A longer name is not cut: it pushes the type and the
    // offset to the right with no space between them.
    auto out = lines(docsOutput({"sys_status"}));
    const std::string row = "   ├─ load                      u16                         +12      2";
    EXPECT_THAT(out, ::testing::Contains(row));
    EXPECT_THAT(out, ::testing::Contains(
                         "   ├─ onboard_control_sensors_present_extended"
                         "MAV_SYS_STATUS_SENSOR_EXTENDED (u32)+31      4"));
    EXPECT_EQ(out.back(), "   Wire payload: 43 bytes (max; MAVLink v2 trims trailing zeros)");
}

TEST(DocsTest, LookupIgnoresCase) {
    const std::string attitude = docsOutput({"ATTITUDE"});
    // The title always shows the upper-case name and the id, whatever case was typed.
    EXPECT_THAT(attitude, StartsWith("\033[93mATTITUDE\033[0m  (id=30)\n"));
    EXPECT_EQ(docsOutput({"attitude"}), attitude);
    EXPECT_EQ(docsOutput({"Attitude"}), attitude);
}

TEST(DocsTest, UnknownMessageFailsWithoutOutput) {
    struct Case {
        std::string arg, message;
    };
    // The typed text is upper-cased and then escaped inside the quotes: a quote and a backslash
    // get a backslash, and ESC and newline show as \x1b and \n, so the message holds no raw
    // control bytes. An empty argument gives "".
    const Case cases[] = {
        {"nosuch", "unknown message \"NOSUCH\" — run 'kelvo docs' to list all"},
        {"a\"b\\c", "unknown message \"A\\\"B\\\\C\" — run 'kelvo docs' to list all"},
        {"x\x1b[2J\n", "unknown message \"X\\x1b[2J\\n\" — run 'kelvo docs' to list all"},
        {"", "unknown message \"\" — run 'kelvo docs' to list all"},
    };
    for (const auto& c : cases) {
        std::string out;
        Error err = runDocs({c.arg}, out);
        ASSERT_TRUE(err.failed()) << c.arg;
        EXPECT_EQ(err.message(), c.message);
        // A failed lookup writes nothing at all to out, not even a partial table.
        EXPECT_EQ(out, "");
    }
}

TEST(DocsTest, NumberIsAMessageId) {
    EXPECT_EQ(docsOutput({"30"}), docsOutput({"ATTITUDE"}));
    EXPECT_EQ(docsOutput({"0"}), docsOutput({"heartbeat"}));
    EXPECT_THAT(docsOutput({"52001"}), HasSubstr("  (id=52001)\n"));
    // These parse as 32-bit ids but name no catalogue message, so the error speaks of an id rather
    // than a name.
    for (std::string id : {"3", "99999", "4294967295"}) {
        std::string out;
        Error err = runDocs({id}, out);
        EXPECT_EQ(err.message(), "unknown message id " + id + " — run 'kelvo docs' to list all");
        EXPECT_EQ(out, "");
    }
    // Too large for an id: looked up as a name.
    std::string out;
    // 4294967296 is 2^32, one past the largest 32-bit value, so it falls back to a name lookup;
    // upper-casing leaves the digits as they are.
    EXPECT_EQ(runDocs({"4294967296"}, out).message(),
              "unknown message \"4294967296\" — run 'kelvo docs' to list all");
}

TEST(DocsTest, UnknownNameListsTheNamesItBegins) {
    std::string out;
    Error err = runDocs({"gps"}, out);
    ASSERT_TRUE(err.failed());
    EXPECT_EQ(out, "");
    // The appended "\n" makes lines return exactly two entries: the error line and the list of
    // names that begin with the typed prefix.
    auto two = lines(err.message() + "\n");
    ASSERT_EQ(two.size(), 2u) << err.message();
    EXPECT_EQ(two[0], "unknown message \"GPS\" — run 'kelvo docs' to list all");
    EXPECT_THAT(two[1], StartsWith("messages starting with \"GPS\": GPS2_RAW, GPS2_RTK, "));
    EXPECT_THAT(two[1], HasSubstr(", GPS_RAW_INT, "));
    EXPECT_THAT(two[1], EndsWith(", GPS_STATUS"));
    // Every listed name shows its layout.
    std::string names = two[1].substr(two[1].find(": ") + 2);
    for (std::size_t at = 0; at < names.size();) {
        std::size_t comma = names.find(", ", at);
        // With no further ", " the substr length is npos, which takes the rest of the list.
        std::string name = names.substr(at, comma == std::string::npos ? comma : comma - at);
        EXPECT_TRUE(runDocs({name}, out).ok()) << name;
        at = comma == std::string::npos ? names.size() : comma + 2;
    }
    // A prefix that is itself an unknown name still lists the longer names it begins.
    EXPECT_EQ(runDocs({"ATTITUDE_Q"}, out).message(),
              "unknown message \"ATTITUDE_Q\" — run 'kelvo docs' to list all\n"
              "messages starting with \"ATTITUDE_Q\": ATTITUDE_QUATERNION, "
              "ATTITUDE_QUATERNION_COV");
}

TEST(DocsTest, ListingSortedByIdWithCount) {
    auto out = lines(docsOutput({}));
    // Two header lines, 321 message rows, a blank line, and the count line.
    ASSERT_EQ(out.size(), 2u + 321u + 2u);
    EXPECT_EQ(out[0], "\033[1mID      Message\033[0m");
    EXPECT_EQ(out[1], "────────────────────────────────────────");
    // Ids are left-aligned in an 8-character column: "0" is followed by 7 spaces.
    EXPECT_EQ(out[2], "0       HEARTBEAT");
    EXPECT_EQ(out[3], "1       SYS_STATUS");
    EXPECT_EQ(out[4], "2       SYSTEM_TIME");
    EXPECT_EQ(out[5], "4       PING");
    EXPECT_EQ(out[out.size() - 2], "");
    EXPECT_EQ(out.back(), "321 messages in ardupilotmega dialect");

    long previous = -1;
    // Each id must be strictly greater than the one before it, which also rules out duplicates.
    for (std::size_t i = 2; i < 2 + 321; ++i) {
        long id = std::stol(out[i]);
        EXPECT_GT(id, previous) << out[i];
        previous = id;
    }
    EXPECT_THAT(out[2 + 320], StartsWith("52001  "));
}

// The listing sorts entries that the catalogue holds out of id order.
TEST(DocsTest, ListMessagesSortsItsInput) {
    // listMessages sorts whatever span it is given and counts that span: three entries give "3
    // messages". A six-digit id still leaves two spaces before the name.
    const codec::MessageDef defs[] = {{300, "LATE"}, {7, "EARLY"}, {123456, "WIDE"}};
    std::string out;
    listMessages(defs, out);
    EXPECT_THAT(out, HasSubstr("────\n7       EARLY\n300     LATE\n123456  WIDE\n\n"
                               "3 messages in ardupilotmega dialect\n"));
}

TEST(DocsTest, RunDocsWritesStandardOutput) {
    // This runDocs overload takes no output string and writes to standard output, so the test
    // captures stdout to check it.
    testing::internal::CaptureStdout();
    Error err = runDocs({"heartbeat"});
    std::string captured = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(err.ok());
    EXPECT_THAT(captured, EndsWith("trims trailing zeros)\n"));
}

}  // namespace
}  // namespace kelvo
