/*
 * Tests frame rebuilding, payload annotation and the coloured hex rows against literal byte
 * vectors and escape strings. Most cases start from the nine-byte HEARTBEAT that heartbeat()
 * builds. Its Def comes from codec::findMessage(0), so the expected labels and colours rest on
 * that catalogue entry's wire layout. Expected printer output is assembled byte by byte with
 * byteText, which mirrors the colour, digits, reset and space that printAnnotatedHex emits per
 * byte.
 */
#include "hexdump/hex_rows.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kelvo {
namespace {

// Expected strings spell reset and bold as these literal sequences, joined to other literals by
// adjacent-string concatenation.
#define RESET "\033[0m"
#define BOLD "\033[1m"

// A version 2 HEARTBEAT: custom_mode 4, type 2, autopilot 3, base_mode 0x81,
// system_status 4, mavlink_version 3, sequence 7, from 1/1.
Packet heartbeat(int version = 2) {
    Packet p;
    p.Version = version;
    p.Seq = 7;
    p.SysID = 1;
    p.CompID = 1;
    p.MsgID = 0;
    p.Checksum = 0xE440;
    p.Def = codec::findMessage(0);
    // Wire order: custom_mode as four little-endian bytes (value 4), then one byte each for type,
    // autopilot, base_mode, system_status and mavlink_version.
    const std::uint8_t payload[] = {0x04, 0x00, 0x00, 0x00, 0x02, 0x03, 0x81, 0x04, 0x03};
    std::copy(std::begin(payload), std::end(payload), p.Payload.begin());
    // Nine bytes make up the raw payload; the expected frames below are sized from it.
    p.RawLen = sizeof payload;
    return p;
}

// Each printed byte comes out as colour, two uppercase hex digits, reset and a trailing space.
std::string byteText(const char* color, const char* hex) {
    return std::string(color) + hex + RESET " ";
}

TEST(RebuildFrameTest, VersionTwoAndVersionOneLayouts) {
    Packet p = heartbeat(2);
    // A flag bit is set, yet the expected frame still ends at the checksum: 10 + 9 + 2 = 21 bytes.
    p.IncompatFlags = 0x01;  // signed: still no signature block
    p.CompatFlags = 0x02;
    EXPECT_EQ(rebuildFrameFromPayload(p),
              (std::vector<std::uint8_t>{0xFD, 9, 0x01, 0x02, 7, 1, 1, 0, 0, 0, 0x04, 0, 0, 0,
                                         2, 3, 0x81, 4, 3, 0x40, 0xE4}));
    // The same packet as version 1 drops both flag bytes and gives 6 + 9 + 2 = 17 bytes.
    p.Version = 1;
    EXPECT_EQ(rebuildFrameFromPayload(p),
              (std::vector<std::uint8_t>{0xFE, 9, 7, 1, 1, 0, 0x04, 0, 0, 0, 2, 3, 0x81, 4, 3,
                                         0x40, 0xE4}));
}

// A default Packet has an empty payload, so the length byte is 0 and the frame is just header and
// checksum, 12 bytes.
TEST(RebuildFrameTest, WideIdsAndEmptyPayload) {
    Packet p;
    p.Version = 2;
    p.MsgID = 0x12C;  // 300
    p.Checksum = 0xBEEF;
    auto frame = rebuildFrameFromPayload(p);
    EXPECT_EQ(frame, (std::vector<std::uint8_t>{0xFD, 0, 0, 0, 0, 0, 0, 0x2C, 0x01, 0x00, 0xEF,
                                                0xBE}));
    p.MsgID = 0xABCDEF;
    // Passing an empty span straight to buildV2Frame checks all three id bytes for a value wider
    // than 16 bits.
    auto wide = buildV2Frame(p, {});
    EXPECT_EQ(wide[7], 0xEF);
    EXPECT_EQ(wide[8], 0xCD);
    EXPECT_EQ(wide[9], 0xAB);
}

TEST(BuildAnnotationsTest, FieldsInWireOrderGetPaletteColours) {
    Packet p = heartbeat();
    auto notes = buildAnnotations(p.Def, p.RawPayload());
    // There is one entry per payload byte, so offset 9 lies beyond the map and find() returns
    // null.
    ASSERT_EQ(notes.byOffset.size(), 9u);
    const std::pair<const char*, const char*> expected[] = {
        {"custom_mode", "\033[92m"}, {"custom_mode", "\033[92m"}, {"custom_mode", "\033[92m"},
        {"custom_mode", "\033[92m"}, {"type", "\033[96m"},         {"autopilot", "\033[95m"},
        {"base_mode", "\033[93m"},   {"system_status", "\033[94m"}, {"mavlink_version", "\033[32m"},
    };
    for (std::size_t j = 0; j < 9; ++j) {
        const FieldAnnotation* note = notes.find(j);
        ASSERT_NE(note, nullptr) << j;
        EXPECT_EQ(note->Label, expected[j].first) << j;
        EXPECT_EQ(note->Color, expected[j].second) << j;
    }
    EXPECT_EQ(notes.find(9), nullptr);
}

// A trimmed payload is annotated only as far as it reaches; the palette
// wraps after eight fields.
TEST(BuildAnnotationsTest, TrimmedPayloadAndPaletteWrap) {
    const codec::MessageDef* sysStatus = codec::findMessage(1);
    // Fourteen bytes stop exactly where load (offset 12, size 2) ends. The map gets 14 entries,
    // and offset 14 has none.
    std::vector<std::uint8_t> payload(14, 0x11);  // load (12/2) complete, nothing after
    auto notes = buildAnnotations(sysStatus, payload);
    EXPECT_EQ(notes.byOffset.size(), 14u);
    EXPECT_EQ(notes.find(13)->Label, "load");
    EXPECT_EQ(notes.find(14), nullptr);

    std::vector<std::uint8_t> full(43, 0);
    auto all = buildAnnotations(sysStatus, full);
    // errors_count1 sits at wire position 8, and 8 % 8 selects the first palette colour again.
    EXPECT_EQ(all.find(22)->Label, "errors_count1");  // wire position 8
    EXPECT_EQ(all.find(22)->Color, "\033[92m");
    EXPECT_EQ(all.find(31)->Label, "onboard_control_sensors_present_extended");

    // A null definition yields an empty map, whatever the payload.
    EXPECT_TRUE(buildAnnotations(nullptr, payload).byOffset.empty());
}

TEST(PrintAnnotatedHexTest, HeartbeatRows) {
    Packet p = heartbeat();
    auto frame = rebuildFrameFromPayload(p);
    std::string out;
    printAnnotatedHex(out, frame, buildAnnotations(p.Def, p.RawPayload()), 2);
    const char* blue = "\033[34m";
    const char* sum = "\033[38;5;75m";
    // Row one holds FD in red, nine blue header bytes, four green custom_mode bytes, then type and
    // autopilot as bytes 14 and 15.
    std::string expected = "  " BOLD "   0" RESET "  " + byteText("\033[31m", "FD");
    for (const char* hex : {"09", "00", "00", "07", "01", "01", "00", "00", "00"})
        expected += byteText(blue, hex);
    for (const char* hex : {"04", "00", "00", "00"}) expected += byteText("\033[92m", hex);
    expected += byteText("\033[96m", "02") + byteText("\033[95m", "03") + "\n";
    // Row two holds the last three payload bytes and both checksum bytes, 21 bytes in all.
    expected += "  " BOLD "  16" RESET "  " + byteText("\033[93m", "81") +
                byteText("\033[94m", "04") + byteText("\033[32m", "03") +
                byteText(sum, "40") + byteText(sum, "E4") + "\n";
    EXPECT_EQ(out, expected);
}

// Uncovered payload bytes are white; a 32-byte frame ends after two rows.
TEST(PrintAnnotatedHexTest, UnknownMessageAndRowBoundaries) {
    // Thirty-two bytes of 0xAB under version 1 with no annotations: byte 0 red, bytes 1 to 5 blue,
    // bytes 6 to 29 white, and bytes 30 and 31 in the checksum colour.
    std::vector<std::uint8_t> frame(32, 0xAB);
    std::string out;
    printAnnotatedHex(out, frame, AnnotationMap{}, 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
    EXPECT_NE(out.find("  " BOLD "  16" RESET "  "), std::string::npos);
    // Version 1: six header bytes, then white payload from offset 6.
    EXPECT_EQ(out.find("\033[34m"), out.find(byteText("\033[34m", "AB")));
    std::size_t firstWhite = out.find("\033[37mAB");
    std::size_t sixthBlue = 0;
    // After five searches, sixthBlue holds the position of the fifth blue byte, frame index 5, the
    // last header byte.
    for (int i = 0; i < 5; ++i) sixthBlue = out.find("\033[34mAB", sixthBlue + 1);
    EXPECT_GT(firstWhite, sixthBlue);
    EXPECT_EQ(out.find("\033[34mAB", sixthBlue + 1), std::string::npos);  // exactly 5 blue
    EXPECT_NE(out.rfind(byteText("\033[38;5;75m", "AB") + "\n"), std::string::npos);

    out.clear();
    // An empty frame produces no rows and no newline.
    printAnnotatedHex(out, {}, AnnotationMap{}, 2);
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace kelvo
