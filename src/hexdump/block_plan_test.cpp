#include "hexdump/block_plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "packet/layout.hpp"

namespace kelvo {
namespace {

#define RESET "\033[0m"
#define BOLD "\033[1m"

// The hex rows worked out byte by byte, straight from the rules, as an
// oracle for the cached templates: the frame laid out field by field, every
// payload byte annotated from the wire layout, then each byte printed in the
// colour of its class.
std::string referenceRows(const Packet& p) {
    const auto payload = p.RawPayload();
    std::vector<std::uint8_t> frame;
    if (p.Version == 2) {
        frame = {0xFD, static_cast<std::uint8_t>(payload.size()), p.IncompatFlags, p.CompatFlags,
                 p.Seq, p.SysID, p.CompID, static_cast<std::uint8_t>(p.MsgID & 0xFF),
                 static_cast<std::uint8_t>((p.MsgID >> 8) & 0xFF),
                 static_cast<std::uint8_t>((p.MsgID >> 16) & 0xFF)};
    } else {
        frame = {0xFE, static_cast<std::uint8_t>(payload.size()), p.Seq, p.SysID, p.CompID,
                 static_cast<std::uint8_t>(p.MsgID & 0xFF)};
    }
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(static_cast<std::uint8_t>(p.Checksum & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(p.Checksum >> 8));

    std::vector<std::string> colorAt(payload.size());
    const auto layout = MessageFields(p.Def);
    for (std::size_t k = 0; k < layout.size(); ++k)
        for (std::int64_t j = layout[k].Offset; j < layout[k].Offset + layout[k].Size; ++j)
            if (j < static_cast<std::int64_t>(payload.size())) colorAt[j] = fieldPalette[k % 8];

    const std::size_t headerLen = p.Version == 1 ? 6 : 10;
    const std::size_t length = frame.size();
    std::string out;
    char text[64];
    for (std::size_t i = 0; i < length; ++i) {
        if (i % 16 == 0) {
            std::snprintf(text, sizeof text, "  " BOLD "%4zu" RESET "  ", i);
            out += text;
        }
        if (i == 0) out += "\033[31m";
        else if (i < headerLen) out += "\033[34m";
        else if (i >= length - 2) out += "\033[38;5;75m";
        else if (i - headerLen < colorAt.size() && !colorAt[i - headerLen].empty())
            out += colorAt[i - headerLen];
        else out += "\033[37m";
        std::snprintf(text, sizeof text, "%02X" RESET " ", frame[i]);
        out += text;
        if ((i + 1) % 16 == 0 || i + 1 == length) out += '\n';
    }
    return out;
}

std::string hexRows(const Packet& p) {
    std::string out;
    appendHexRows(out, messagePlan(p.Def), p);
    return out;
}

// Every message, payload length and version, and the same shape again with
// other bytes, so that a reused template is checked too.
TEST(HexRowsTest, TemplatesMatchTheByteByByteRules) {
    std::mt19937 rng(7);
    std::vector<const codec::MessageDef*> defs{nullptr};
    for (const auto& m : codec::messages()) defs.push_back(&m);
    for (const codec::MessageDef* def : defs) {
        const int maxLen = def != nullptr ? def->maxLen : 255;
        const int minLen = def != nullptr ? def->minLen : 3;
        for (int version : {2, 1, 0}) {
            for (int len : {0, 1, minLen / 2, minLen, maxLen}) {
                for (int round = 0; round < 2; ++round) {
                    Packet p;
                    p.Version = version;
                    p.MsgID = def != nullptr ? def->id : 60000 + static_cast<std::uint32_t>(rng());
                    p.Def = def;
                    if (def == nullptr) p.SetRawMessage();
                    p.Seq = static_cast<std::uint8_t>(rng());
                    p.SysID = static_cast<std::uint8_t>(rng());
                    p.CompID = static_cast<std::uint8_t>(rng());
                    p.Checksum = static_cast<std::uint16_t>(rng());
                    if (version == 2) {
                        p.IncompatFlags = static_cast<std::uint8_t>(rng() & 1);
                        p.CompatFlags = static_cast<std::uint8_t>(rng());
                    }
                    p.RawLen = static_cast<std::uint8_t>(len);
                    for (int i = 0; i < len; ++i) p.Payload[i] = static_cast<std::uint8_t>(rng());
                    ASSERT_EQ(hexRows(p), referenceRows(p))
                        << (def ? def->name : "raw") << " v" << version << " len " << len;
                }
            }
        }
    }
}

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
    const std::uint8_t payload[] = {0x04, 0x00, 0x00, 0x00, 0x02, 0x03, 0x81, 0x04, 0x03};
    std::copy(std::begin(payload), std::end(payload), p.Payload.begin());
    p.RawLen = sizeof payload;
    return p;
}

std::string byteText(const char* color, const char* hex) {
    return std::string(color) + hex + RESET " ";
}

TEST(HexRowsTest, HeartbeatRows) {
    const char* blue = "\033[34m";
    const char* sum = "\033[38;5;75m";
    std::string expected = "  " BOLD "   0" RESET "  " + byteText("\033[31m", "FD");
    for (const char* hex : {"09", "00", "00", "07", "01", "01", "00", "00", "00"})
        expected += byteText(blue, hex);
    for (const char* hex : {"04", "00", "00", "00"}) expected += byteText("\033[92m", hex);
    expected += byteText("\033[96m", "02") + byteText("\033[95m", "03") + "\n";
    expected += "  " BOLD "  16" RESET "  " + byteText("\033[93m", "81") +
                byteText("\033[94m", "04") + byteText("\033[32m", "03") +
                byteText(sum, "40") + byteText(sum, "E4") + "\n";
    EXPECT_EQ(hexRows(heartbeat()), expected);

    // Version 1: six header bytes, the id in one byte.
    std::string v1 = hexRows(heartbeat(1));
    EXPECT_EQ(v1.substr(0, v1.find("\033[92m")),
              "  " BOLD "   0" RESET "  " + byteText("\033[31m", "FE") + byteText(blue, "09") +
                  byteText(blue, "07") + byteText(blue, "01") + byteText(blue, "01") +
                  byteText(blue, "00"));
}

// A signed frame shows its flag byte and no signature; a wide id takes three
// bytes, low byte first.
TEST(HexRowsTest, FlagsWideIdsAndEmptyPayload) {
    Packet p;
    p.Version = 2;
    p.IncompatFlags = 0x01;
    p.CompatFlags = 0x02;
    p.MsgID = 0xABCDEF;
    p.SetRawMessage();
    p.Checksum = 0xBEEF;
    const char* blue = "\033[34m";
    const char* sum = "\033[38;5;75m";
    std::string expected = "  " BOLD "   0" RESET "  " + byteText("\033[31m", "FD") +
                           byteText(blue, "00") + byteText(blue, "01") + byteText(blue, "02");
    for (const char* hex : {"00", "00", "00", "EF", "CD", "AB"}) expected += byteText(blue, hex);
    expected += byteText(sum, "EF") + byteText(sum, "BE") + "\n";
    EXPECT_EQ(hexRows(p), expected);
}

// Uncovered payload bytes are white; a 32-byte frame ends after two rows.
TEST(HexRowsTest, UnknownMessageAndRowBoundaries) {
    Packet p;
    p.Version = 1;
    p.SetRawMessage();
    p.MsgID = 0xAB;
    p.RawLen = 24;
    std::fill(p.Payload.begin(), p.Payload.begin() + 24, 0xAB);
    const std::string out = hexRows(p);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
    EXPECT_NE(out.find("  " BOLD "  16" RESET "  "), std::string::npos);
    const std::string white = byteText("\033[37m", "AB");
    std::size_t whites = 0;
    for (std::size_t at = out.find(white); at != std::string::npos; at = out.find(white, at + 1))
        ++whites;
    EXPECT_EQ(whites, 24u);
    // The white bytes start right after the sixth header byte, the id.
    const std::string idByte = byteText("\033[34m", "AB");
    EXPECT_EQ(out.find("\033[37m"), out.find(idByte) + idByte.size());
    EXPECT_NE(out.rfind(byteText("\033[38;5;75m", "00") + "\n"), std::string::npos);
}

// Fields get the palette in wire order, wrapping after eight; the field tree
// colours of the plan are the same.
TEST(MessagePlanTest, PaletteInWireOrder) {
    MessagePlan& hb = messagePlan(codec::findMessage(0));
    const char* expected[] = {"\033[92m", "\033[92m", "\033[92m", "\033[92m", "\033[96m",
                              "\033[95m", "\033[93m", "\033[94m", "\033[32m"};
    for (std::size_t j = 0; j < 9; ++j) EXPECT_EQ(hb.byteColor(j), expected[j]) << j;
    EXPECT_EQ(hb.byteColor(9), "");
    EXPECT_EQ(hb.fields()[3].color, "\033[92m");  // custom_mode, first on the wire
    EXPECT_EQ(hb.fields()[3].offset, 0);

    MessagePlan& sys = messagePlan(codec::findMessage(1));
    EXPECT_EQ(sys.byteColor(22), "\033[92m");  // errors_count1, wire position 8
    EXPECT_EQ(sys.byteColor(31), "\033[32m");  // first extension field, wire position 13
    EXPECT_TRUE(messagePlan(nullptr).fields().empty());
}

}  // namespace
}  // namespace kelvo
