/*
 * Tests value_text: float text at the exponent thresholds, the choice and order of top fields, and
 * the text of enum, integer and float-array values in packets built with makePacket and filled
 * with putField.
 */
#include "tui/value_text.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "testing/fake_source.hpp"

namespace kelvo {
namespace {

using testing::makePacket;
using testing::putField;

std::string shortFloat(double v, bool single) {
    std::string s;
    appendShortFloat(s, v, single);
    return s;
}

TEST(ValueText, ShortestFloatsWithExponentThresholds) {
    struct Case {
        double v;
        bool single;
        const char* want;
    };
    // The cases straddle each threshold: 123456 against 1e6, and 0.0001 against 0.00001. 1234567
    // at float width keeps all seven digits.
    const Case cases[] = {
        {0.1, true, "0.1"},        {123456, false, "123456"},   {1e6, false, "1e+06"},
        {1234567, true, "1.234567e+06"}, {0.0001, false, "0.0001"},  {0.00001, false, "1e-05"},
        {1.5e-7, true, "1.5e-07"}, {0, true, "0"},              {-0.0, false, "-0"},
        {1e100, false, "1e+100"},  {NAN, true, "NaN"},          {-INFINITY, false, "-Inf"},
        {-2.5, true, "-2.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortFloat(c.v, c.single), c.want) << c.v;
}

TEST(ValueText, TopFieldsPreferenceOrderThenFill) {
    Packet att = makePacket(30);
    auto names = [](const Packet& p) {
        std::vector<std::string_view> out;
        for (const codec::FieldDef* f : topFields(p, 3)) out.push_back(f->name);
        return out;
    };
    // Message 30 has roll, pitch and yaw, so with max 3 only preferred fields are taken, in
    // preference order.
    EXPECT_EQ(names(att), (std::vector<std::string_view>{"roll", "pitch", "yaw"}));
    // None of the preferred names: declaration order.
    EXPECT_EQ(names(makePacket(0)),
              (std::vector<std::string_view>{"type", "autopilot", "base_mode"}));

    Packet raw = makePacket(60000);
    // With max 3 an empty result means this packet has no definition.
    EXPECT_TRUE(topFields(raw, 3).empty());
}

TEST(ValueText, ArraysEnumsAndIntegers) {
    Packet hb = makePacket(0);
    putField<std::uint8_t>(hb, "type", 2);
    // 0x81 sets two flag bits, and the enum text joins them with " | ".
    putField<std::uint8_t>(hb, "base_mode", 0x81);
    std::string s;
    for (const auto& f : hb.Def->fields) {
        if (f.name == "type" || f.name == "base_mode") {
            appendValueText(s, FieldValue(f, hb.Payload.data()));
            s += ';';
        }
    }
    EXPECT_EQ(s, "MAV_TYPE_QUADROTOR;"
                 "MAV_MODE_FLAG_SAFETY_ARMED | MAV_MODE_FLAG_CUSTOM_MODE_ENABLED;");

    Packet att = makePacket(30);
    // 4000000000 is beyond the int32 range, so this checks the unsigned path. The test reads the
    // first field of message 30, which is time_boot_ms here.
    putField<std::uint32_t>(att, "time_boot_ms", 4000000000u);
    s.clear();
    appendValueText(s, FieldValue(att.Def->fields[0], att.Payload.data()));
    EXPECT_EQ(s, "4000000000");

    // A float array: elements separated by single spaces in brackets.
    const codec::MessageDef* hil = codec::findMessage(93);
    ASSERT_NE(hil, nullptr);
    Packet h = makePacket(93);
    // Only element 1 is set; the rest stay zero and print as "0".
    putField<float>(h, "controls", 0.5f, 1);
    s.clear();
    for (const auto& f : hil->fields)
        if (f.name == "controls") appendValueText(s, FieldValue(f, h.Payload.data()));
    EXPECT_EQ(s, "[0 0.5 0 0 0 0 0 0 0 0 0 0 0 0 0 0]");
}

}  // namespace
}  // namespace kelvo
