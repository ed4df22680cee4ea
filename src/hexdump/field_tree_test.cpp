/*
 * Checks the field tree and the packet block it ends, mostly by comparing against exact expected
 * text. Packets come from makePacket with fixed header values. Tests then set RawLen and
 * individual payload bytes to reach particular fields. The cases cover: a HEARTBEAT at several
 * verbosities, with and without header rows; a version 1 header; unknown messages; trimmed and
 * empty payloads; escaping of wire text; bitmask flag rows; undeclared enum values; units; and
 * float and scalar formatting.
 */
#include "hexdump/field_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "hexdump/packet_block.hpp"

namespace kelvo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

#define RESET "\033[0m"
#define BOLD "\033[1m"
#define BLUE "\033[34m"

// The payload list fills the start of Payload and sets RawLen to the list's size. An empty list
// therefore gives RawLen 0, and the caller sets RawLen and bytes itself. Def is null for an id the
// catalogue lacks.
Packet makePacket(std::uint32_t id, std::initializer_list<std::uint8_t> payload, int version = 2) {
    Packet p;
    p.Version = version;
    p.Seq = 7;
    p.SysID = 1;
    p.CompID = 1;
    p.MsgID = id;
    p.Checksum = 0xE440;
    p.Def = codec::findMessage(id);
    std::copy(payload.begin(), payload.end(), p.Payload.begin());
    p.RawLen = static_cast<std::uint8_t>(payload.size());
    return p;
}

// This splits the way appendFieldTree does, so it can predict the flag rows: "A | B" gives {"A",
// "B"}, and text without a separator gives one part.
std::vector<std::string> splitTextAtFlags(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(" | ", start)) != std::string::npos; start = at + 3)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// Bytes 0 to 3 hold custom_mode 4, little-endian, followed by type 2, autopilot 3, base_mode 0x81,
// system_status 4 and mavlink_version 3. custom_mode comes first on the wire but fourth in
// declaration order. This is why the tree lists it fourth while it carries the first palette
// colour.
Packet heartbeat() { return makePacket(0, {0x04, 0, 0, 0, 0x02, 0x03, 0x81, 0x04, 0x03}); }

std::string tree(const Packet& p, bool include, int verbosity) {
    std::string out;
    // messagePlan returns the per-thread cached plan, so repeated calls in one test reuse the same
    // FieldPlans.
    appendFieldTree(out, p, messagePlan(p.Def), include, verbosity);
    return out;
}

// The header line is three blanks, "Field" padded to 28, "Type" padded to 24, then "Value". The
// rule below is 72 box-drawing characters wide.
const std::string heading =
    "\n  " BOLD "   Field                       Type                    Value" RESET "\n"
    "  ────────────────────────────────────────────────────────────────────────\n";

TEST(PrintFieldsTest, HeartbeatWithHeaderAndNames) {
    // base_mode 0x81 has two flags set. Its row shows the hex value, two flag rows and a trunk
    // line, and keeps "├─" because rows follow. mavlink_version is the final row without flags, so
    // it gets "└─".
    const std::string expected =
        heading +
        "  " BOLD "Header" RESET "\n"
        "  " BLUE "├─" RESET " _type                       str                     HEARTBEAT\n"
        "  " BLUE "├─" RESET " version                     u8                      2\n"
        "  " BLUE "├─" RESET " payload_len                 u8                      9\n"
        "  " BLUE "├─" RESET " incompat_flags              u8                      0x00\n"
        "  " BLUE "├─" RESET " compat_flags                u8                      0x00\n"
        "  " BLUE "├─" RESET " seq                         u8                      7\n"
        "  " BLUE "├─" RESET " sys_id                      u8                      1\n"
        "  " BLUE "├─" RESET " comp_id                     u8                      1\n"
        "  " BLUE "├─" RESET " msg_id                      u24                     0\n"
        "  " BLUE "└─" RESET " checksum                    u16                     0xE440\n"
        "\n  " BOLD "Fields" RESET "\n"
        "  \033[96m├─" RESET " type                        MAV_TYPE (u8)           "
        "MAV_TYPE_QUADROTOR\n"
        "  \033[95m├─" RESET " autopilot                   MAV_AUTOPILOT (u8)      "
        "MAV_AUTOPILOT_ARDUPILOTMEGA\n"
        "  \033[93m├─" RESET " base_mode                   MAV_MODE_FLAG (u8)      0x81\n"
        "  \033[93m│   ├─" RESET " MAV_MODE_FLAG_SAFETY_ARMED\n"
        "  \033[93m│   └─" RESET " MAV_MODE_FLAG_CUSTOM_MODE_ENABLED\n"
        "  \033[93m│" RESET "\n"
        "  \033[92m├─" RESET " custom_mode                 u32                     4\n"
        "  \033[94m├─" RESET " system_status               MAV_STATE (u8)          "
        "MAV_STATE_ACTIVE\n"
        "  \033[32m└─" RESET " mavlink_version             u8                      3\n";
    EXPECT_EQ(tree(heartbeat(), true, 1), expected);
    EXPECT_EQ(tree(heartbeat(), true, 3), expected);  // -vvv prints what -v prints
}

TEST(PrintFieldsTest, HeartbeatPlain) {
    const std::string expected =
        heading +
        "  \033[96m├─" RESET " type                        MAV_TYPE (u8)           2\n"
        "  \033[95m├─" RESET " autopilot                   MAV_AUTOPILOT (u8)      3\n"
        "  \033[93m├─" RESET " base_mode                   MAV_MODE_FLAG (u8)      0x81\n"
        "  \033[92m├─" RESET " custom_mode                 u32                     4\n"
        "  \033[94m├─" RESET " system_status               MAV_STATE (u8)          4\n"
        "  \033[32m└─" RESET " mavlink_version             u8                      3\n";
    // At verbosity 0 without the header, plain enums become decimals. The two-flag bitmask still
    // shows 0x81, but without flag rows.
    EXPECT_EQ(tree(heartbeat(), false, 0), expected);
}

// The whole block: title, hex heading, rows, tree.
TEST(PacketBlockTest, HeartbeatBlock) {
    std::string out;
    appendPacketBlock(out, heartbeat(), 1, "2025-04-20 12:34:56.789  ", false, 0);
    // The packet number is padded to four columns after "#", giving "#1   ". The time text is
    // inserted as given, and the header line ends with the version.
    const std::string title = BOLD "#1   " RESET "  2025-04-20 12:34:56.789  \033[93mHEARTBEAT" RESET
                                   "  sys=1 comp=1  v2\n";
    const std::string hexHeading =
        "\n  " BOLD "Offs  Hex                                             " RESET "\n"
        "  ────────────────────────────────────────────────────────\n"
        "  " BOLD "   0" RESET "  \033[31mFD" RESET " ";
    ASSERT_EQ(out.substr(0, title.size()), title);
    EXPECT_EQ(out.substr(title.size(), hexHeading.size()), hexHeading);
    // The hex rows end with the checksum's high byte E4, because 0xE440 is stored low byte first.
    // The tree heading follows straight after the newline.
    EXPECT_THAT(out, HasSubstr("\033[38;5;75mE4" RESET " \n" + heading));
    // This asserts that the block ends with exactly the tree produced without header rows at
    // verbosity 0.
    EXPECT_EQ(out, out.substr(0, out.size() - tree(heartbeat(), false, 0).size()) +
                       tree(heartbeat(), false, 0));

    out.clear();
    appendPacketBlock(out, heartbeat(), 12345, "", false, 0);
    // 12345 fills more than four columns and is printed whole, with no padding, before the two
    // blanks.
    const std::string wide = BOLD "#12345" RESET "  \033[93mHEARTBEAT" RESET "  sys";
    EXPECT_EQ(out.substr(0, wide.size()), wide);
}

// An unknown message has no tree unless the header is asked for, and then
// no "Fields" sub-heading.
TEST(PacketBlockTest, UnknownMessage) {
    // Id 60000 is not in the catalogue, so the name comes out as MSG_60000. Every payload byte is
    // white in the hex rows, and no table is drawn.
    Packet p = makePacket(60000, {1, 2, 3});
    ASSERT_EQ(p.Def, nullptr);
    p.SetRawMessage();
    std::string out;
    appendPacketBlock(out, p, 1, "", false, 0);
    EXPECT_THAT(out, HasSubstr("MSG_60000"));
    EXPECT_THAT(out, HasSubstr("\033[37m01" RESET " \033[37m02" RESET " \033[37m03"));
    EXPECT_THAT(out, Not(HasSubstr("Field")));

    // Asked for directly with include set, the tree still shows header rows, with the id as u24
    // because the packet is version 2.
    out = tree(p, true, 0);
    EXPECT_THAT(out, HasSubstr(BLUE "└─" RESET " checksum"));
    EXPECT_THAT(out, HasSubstr(" msg_id                      u24                     60000\n"));
    EXPECT_THAT(out, Not(HasSubstr("Fields")));
}

TEST(PrintFieldsTest, VersionOneHeaderRows) {
    Packet p = heartbeat();
    p.Version = 1;
    // Switching Version to 1 drops both flag rows and types msg_id as u8. The other header rows
    // are unchanged.
    const std::string out = tree(p, true, 0);
    const std::string header =
        heading +
        "  " BOLD "Header" RESET "\n"
        "  " BLUE "├─" RESET " _type                       str                     HEARTBEAT\n"
        "  " BLUE "├─" RESET " version                     u8                      1\n"
        "  " BLUE "├─" RESET " payload_len                 u8                      9\n"
        "  " BLUE "├─" RESET " seq                         u8                      7\n"
        "  " BLUE "├─" RESET " sys_id                      u8                      1\n"
        "  " BLUE "├─" RESET " comp_id                     u8                      1\n"
        "  " BLUE "├─" RESET " msg_id                      u8                      0\n"
        "  " BLUE "└─" RESET " checksum                    u16                     0xE440\n"
        "\n  " BOLD "Fields" RESET "\n";
    EXPECT_EQ(out.substr(0, header.size()), header);
}

// Fields at or beyond a trimmed payload are "[not sent]" and uncoloured; a
// field that starts inside it shows its value.
TEST(PrintFieldsTest, TrimmedPayloadMarksFieldsNotSent) {
    // STATUSTEXT v2 trimmed to severity + 3 text bytes.
    Packet p = makePacket(253, {6, 'a', 'b', 'c'});
    // Only four payload bytes are sent. severity and text start inside them and keep their
    // colours, while id and chunk_seq start past them, so they are uncoloured and marked not sent.
    // chunk_seq, the final row, still gets "└─".
    std::string out = tree(p, false, 1);
    EXPECT_THAT(out, HasSubstr("  \033[92m├─" RESET " severity                    "
                               "MAV_SEVERITY (u8)       MAV_SEVERITY_INFO\n"));
    EXPECT_THAT(out, HasSubstr("  \033[96m├─" RESET " text                        str"
                               "                     abc\n"));
    EXPECT_THAT(out, HasSubstr("  " RESET "├─" RESET " id                          u16"
                               "                     \033[2m[not sent]" RESET "\n"));
    EXPECT_THAT(out, HasSubstr("  " RESET "└─" RESET " chunk_seq"));

    // An empty payload marks nothing as not sent.
    Packet empty = makePacket(253, {});
    // With RawLen 0, the guard in appendFieldTree shows every field's value instead of the
    // not-sent mark.
    EXPECT_THAT(tree(empty, false, 0), Not(HasSubstr("not sent")));
}

// Text from the wire cannot drive the terminal.
TEST(PrintFieldsTest, TextFieldEscapesControlsAndInvalidUtf8) {
    Packet p = makePacket(253, {4, 'o', 'k', 0x1b, '[', '2', 'J', 0xff, 0xc2, 0x9b, 'x'});
    std::string out = tree(p, false, 0);
    EXPECT_THAT(out, HasSubstr("ok\\x1b[2J\xef\xbf\xbd\\u009bx\n"));
    // Typed escapes, DEL, C1, bidirectional overrides and zero-width
    // characters: each shown so that none passes for another.
    const std::string text = "\\x1b\x7f\xc2\x85\u202Eevil\u200B!";
    Packet q = makePacket(253, {4});
    std::copy(text.begin(), text.end(), q.Payload.begin() + 1);
    q.RawLen = static_cast<std::uint8_t>(1 + text.size());
    // A literal backslash is doubled so that it cannot pass for one of the printer's escapes. DEL,
    // U+0085, the right-to-left override and the zero-width space each become visible escapes.
    EXPECT_THAT(tree(q, false, 0), HasSubstr("\\\\x1b\\x7f\\u0085\\u202eevil\\u200b!\n"));
    // Only the printer's own escapes remain.
    const std::string plain = tree(makePacket(253, {4, 'o'}), false, 0);
    // The trees must contain the same number of ESC bytes. Any ESC from the wire that survived
    // would make the count for `out` larger.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\x1b'),
              std::count(plain.begin(), plain.end(), '\x1b'));
}

// A bitmask with one declared flag set is no bitmask row.
TEST(PrintFieldsTest, SingleFlagIsShownLikeAnEntry) {
    // HIL_ACTUATOR_CONTROLS: flags (uint64 bitmask, wire offset 8) is declared last.
    Packet p = makePacket(93, {});
    // RawLen 81 reaches mode at offset 80. flags, at offset 8, is set to 1, its one declared flag.
    p.RawLen = 81;
    p.Payload[8] = 0x01;
    p.Payload[80] = 1;  // mode
    EXPECT_THAT(tree(p, false, 1),
                HasSubstr("\033[96m└─" RESET " flags                       "
                          "HIL_ACTUATOR_CONTROLS_FLAGS (u64)HIL_ACTUATOR_CONTROLS_FLAGS_LOCKSTEP\n"));
    // The type text "HIL_ACTUATOR_CONTROLS_FLAGS (u64)" is longer than its 24-column pad, so the
    // value follows it with no blank. At verbosity 0, the single flag shows as 1.
    EXPECT_THAT(tree(p, false, 0), HasSubstr("HIL_ACTUATOR_CONTROLS_FLAGS (u64)1\n"));
}

// A multi-flag bitmask on the last row: "├─", flags closing with "    └─",
// no trunk line after it.
TEST(PrintFieldsTest, BitmaskFlagsOnLastRow) {
    // Some message whose last declared field is a scalar bitmask with two flags.
    const codec::MessageDef* msg = nullptr;
    std::uint64_t bits = 0;
    for (const auto& m : codec::messages()) {
        const auto& last = m.fields.back();
        if (last.enumDef == nullptr || !last.enumDef->bitmask || last.isArray()) continue;
        std::vector<std::uint64_t> flags;
        // Only single-bit values below the top bit of the field's type are kept, so a u8 field
        // keeps values under 0x80. The first two found are combined into `bits`.
        for (const auto& e : last.enumDef->entries)
            if (e.value != 0 && (e.value & (e.value - 1)) == 0 &&
                e.value < (1ull << (8 * codec::typeFacts(last.type).size - 1)))
                flags.push_back(e.value);
        if (flags.size() < 2) continue;
        msg = &m;
        bits = flags[0] | flags[1];
        break;
    }
    ASSERT_NE(msg, nullptr);
    const codec::FieldDef& last = msg->fields.back();
    Packet p = makePacket(msg->id, {});
    // A RawLen of maxLen makes every field count as sent, so the bitmask row is coloured and has a
    // value.
    p.RawLen = msg->maxLen;
    std::memcpy(&p.Payload[last.wireOffset], &bits, codec::typeFacts(last.type).size);
    const std::string out = tree(p, false, 1);
    const std::string rowStart = "├─" RESET " " + std::string(last.name);
    const std::size_t row = out.find(rowStart);
    ASSERT_NE(row, std::string::npos) << out;
    const std::string tail = out.substr(row);
    SCOPED_TRACE(tail);
    // The row shows the raw value as unpadded upper-case hex, which is what appendHex produces
    // with width 0.
    EXPECT_THAT(tail, HasSubstr(fmt::format(" 0x{:X}\n", bits)));
    std::string flagText;
    appendEnumText(flagText, *last.enumDef, bits);
    const auto flags = splitTextAtFlags(flagText);
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_THAT(tail, HasSubstr("│   ├─" RESET " " + flags[0] + "\n"));
    // Because the bitmask is the final row, its last flag closes the tree with four blanks and no
    // trunk line follows it.
    EXPECT_THAT(tail, testing::EndsWith("    └─" RESET " " + flags[1] + "\n"));
    EXPECT_THAT(tail, Not(HasSubstr("│" RESET "\n")));

    // Without -v: the hex number only.
    const std::string plain = tree(p, false, 0);
    // At verbosity 0 no flag rows are written, so the tree ends with the hex value.
    EXPECT_THAT(plain, testing::EndsWith(fmt::format(" 0x{:X}\n", bits)));
    EXPECT_THAT(plain, HasSubstr("└─" RESET " " + std::string(last.name)));
}

// Verbosity table for a plain enum holding an undeclared value and a
// bitmask holding only undeclared bits.
TEST(PrintFieldsTest, UndeclaredEnumValues) {
    Packet p = heartbeat();
    p.Payload[4] = 200;   // type: no MAV_TYPE entry 200
    p.Payload[6] = 0x00;  // base_mode 0
    std::string v1 = tree(p, false, 1);
    // At verbosity 1 the enum text for undeclared type 200 and for a zero base_mode is that
    // number. With no separator present, the text is kept as it is.
    EXPECT_THAT(v1, HasSubstr("MAV_TYPE (u8)           200\n"));
    EXPECT_THAT(v1, HasSubstr("MAV_MODE_FLAG (u8)      0\n"));

    // A 64-bit bitmask with only undeclared bits: the full number at
    // verbosity 0, the empty text at 1.
    Packet hil = makePacket(93, {});
    hil.RawLen = 81;
    // All bits except bit 0 are set. At verbosity 0 this prints as the full decimal value, and at
    // verbosity 1 the enum text is empty, so the row ends right after its type column.
    const std::uint64_t high = UINT64_MAX - 1;  // all bits but the one declared flag
    std::memcpy(&hil.Payload[8], &high, sizeof high);
    EXPECT_THAT(tree(hil, false, 0),
                HasSubstr("HIL_ACTUATOR_CONTROLS_FLAGS (u64)18446744073709551614\n"));
    EXPECT_THAT(tree(hil, false, 1), HasSubstr("HIL_ACTUATOR_CONTROLS_FLAGS (u64)\n"));
}

// -vv adds each value's units from the definition; a field without units,
// or one not sent, shows none.
TEST(PrintFieldsTest, UnitsAtSecondVerbosity) {
    // GLOBAL_POSITION_INT v2 trimmed before hdg (26/2).
    Packet p = makePacket(33, {});
    // RawLen 26 covers alt at offset 12 and vx at offset 20, but not hdg, which is not sent and so
    // gets no units. lat is sent as zero and still gets "degE7".
    p.RawLen = 26;
    const std::int32_t alt = 12345;
    const std::int16_t vx = -250;
    std::memcpy(&p.Payload[12], &alt, sizeof alt);
    std::memcpy(&p.Payload[20], &vx, sizeof vx);
    const std::string vv = tree(p, false, 2);
    EXPECT_THAT(vv, HasSubstr(" alt                         i32                     12345 mm\n"));
    EXPECT_THAT(vv, HasSubstr(" vx                          i16                     -250 cm/s\n"));
    EXPECT_THAT(vv, HasSubstr(" lat                         i32                     0 degE7\n"));
    EXPECT_THAT(vv, HasSubstr(" hdg                         u16                     "
                              "\033[2m[not sent]" RESET "\n"));
    EXPECT_THAT(tree(p, false, 3), HasSubstr("12345 mm\n"));
    // Units appear from verbosity 2 upward, so verbosity 3 keeps them and verbosity 1 drops them.
    EXPECT_THAT(tree(p, false, 1), HasSubstr("12345\n"));

    // Arrays carry one unit after the brackets; enum fields have none.
    Packet esc = makePacket(290, {});
    esc.RawLen = 46;
    const std::string escTree = tree(esc, false, 2);
    // A plain array gets one unit after its closing bracket. The enum array shows blank-separated
    // texts and no unit.
    EXPECT_THAT(escTree, HasSubstr("[4]i16                  [0, 0, 0, 0] cdegC\n"));
    EXPECT_THAT(escTree, HasSubstr("[4]ESC_FAILURE_FLAGS (u16)[0 0 0 0]\n"));
    // Equal output at -v and -vv means none of HEARTBEAT's rows gains units.
    EXPECT_EQ(tree(heartbeat(), true, 2), tree(heartbeat(), true, 1));
}

TEST(FormatTest, Floats) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1.5, "1.5"},
        {100, "100"},
        {12345678, "1.234568e+07"},
        {0.0001, "0.0001"},
        {0.00001234, "1.234e-05"},
        {static_cast<double>(0.1f), "0.1"},
        {-2.5, "-2.5"},
        {0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    for (const auto& c : cases) {
        std::string text;
        appendFloat(text, c.value);
        EXPECT_EQ(text, c.text);
    }
}

std::string scalarText(const codec::FieldDef& f, const Packet& p) {
    std::string text;
    // FieldValue reads from the whole Payload buffer, so appendScalar formats bytes without regard
    // to RawLen.
    appendScalar(text, FieldValue(f, p.Payload.data()));
    return text;
}

TEST(FormatTest, ScalarFieldsOfAPacket) {
    // ATTITUDE: time_boot_ms, then six floats.
    Packet p = makePacket(30, {});
    p.RawLen = 28;
    // 4000000000 is too large for int32, so the expected text shows that the unsigned path is
    // taken for a u32.
    const std::uint32_t time = 4000000000u;
    const float roll = 0.1f, pitch = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&p.Payload[0], &time, 4);
    std::memcpy(&p.Payload[4], &roll, 4);
    std::memcpy(&p.Payload[8], &pitch, 4);
    const auto& fields = p.Def->fields;
    EXPECT_EQ(scalarText(fields[0], p), "4000000000");
    EXPECT_EQ(scalarText(fields[1], p), "0.1");
    EXPECT_EQ(scalarText(fields[2], p), "NaN");

    // ESC_INFO temperature: [4]int16 at 34.
    Packet esc = makePacket(290, {});
    // The values cover a negative number, zero and the int16 maximum. RawLen stays 0, since
    // appendScalar does not look at it.
    const std::int16_t temps[4] = {-40, 0, 25, 32767};
    std::memcpy(&esc.Payload[34], temps, sizeof temps);
    for (const auto& f : esc.Def->fields) {
        if (f.name == "temperature") {
            EXPECT_EQ(scalarText(f, esc), "[-40, 0, 25, 32767]");
        }
    }
}

// An array of enum values shows its bracketed enum texts at every verbosity.
TEST(PrintFieldsTest, EnumArrayShowsBracketedTexts) {
    Packet esc = makePacket(290, {});
    esc.RawLen = 46;
    std::string out = tree(esc, false, 0);
    // Only scalar enums are rewritten as numbers, so an enum array keeps its bracketed names even
    // at verbosity 0.
    EXPECT_THAT(out, HasSubstr("[4]ESC_FAILURE_FLAGS (u16)[0 0 0 0]\n"));
}

}  // namespace
}  // namespace kelvo
