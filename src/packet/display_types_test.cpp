/*
 * Checks fieldDisplayType against named fields of the built-in dialect and across every field of
 * it. Also checks shortTypeName on hand-built definitions, where enum fields show their held type
 * rather than their wire type.
 */
#include "packet/display_types.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kelvo {
namespace {

// Finds the first message with that name; a missing message or field comes back as a marker text,
// so the failing case names what was absent.
std::string displayType(std::string_view message, std::string_view field) {
    for (const auto& msg : codec::messages()) {
        if (msg.name != message) continue;
        for (const auto& f : msg.fields)
            if (f.name == field) return fieldDisplayType(f);
        return "<no field>";
    }
    return "<no message>";
}

TEST(FieldDisplayTypesTest, DialectExamples) {
    struct Case {
        std::string_view message, field, text;
    };
    const Case cases[] = {
        {"HEARTBEAT", "type", "MAV_TYPE (u8)"},
        {"HEARTBEAT", "autopilot", "MAV_AUTOPILOT (u8)"},
        {"HEARTBEAT", "base_mode", "MAV_MODE_FLAG (u8)"},
        {"HEARTBEAT", "custom_mode", "u32"},
        {"HEARTBEAT", "system_status", "MAV_STATE (u8)"},
        {"HEARTBEAT", "mavlink_version", "u8"},
        {"STATUSTEXT", "severity", "MAV_SEVERITY (u8)"},
        {"STATUSTEXT", "text", "str"},
        {"STATUSTEXT", "id", "u16"},
        {"HIL_ACTUATOR_CONTROLS", "time_usec", "u64"},
        {"HIL_ACTUATOR_CONTROLS", "controls", "[16]f32"},
        {"HIL_ACTUATOR_CONTROLS", "flags", "HIL_ACTUATOR_CONTROLS_FLAGS (u64)"},
        {"SYS_STATUS", "onboard_control_sensors_present", "MAV_SYS_STATUS_SENSOR (u32)"},
        {"SYS_STATUS", "current_battery", "i16"},
        {"SYS_STATUS", "battery_remaining", "i8"},
        // Arrays of enum values: the enum's name with the element count.
        {"ESC_INFO", "failure_flags", "[4]ESC_FAILURE_FLAGS (u16)"},
        {"ESC_INFO", "temperature", "[4]i16"},
        {"TRAJECTORY_REPRESENTATION_WAYPOINTS", "command", "[5]MAV_CMD (u16)"},
    };
    // The streamed message.field names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(displayType(c.message, c.field), c.text) << c.message << "." << c.field;
}

// Every field of the dialect gets a non-empty text, and every enum wire type
// the dialect uses shows in its short form.
TEST(FieldDisplayTypesTest, WholeCatalogue) {
    // Counts each distinct wire-type suffix, such as " (u8)", over all enum fields of the dialect.
    std::map<std::string, int> enumWireTypes;
    for (const auto& msg : codec::messages()) {
        for (const auto& f : msg.fields) {
            const std::string text = fieldDisplayType(f);
            EXPECT_FALSE(text.empty()) << msg.name << "." << f.name;
            if (f.enumDef == nullptr) continue;
            // rfind takes the last " (", which starts the wire-type suffix that fieldDisplayType
            // appends at the end.
            auto open = text.rfind(" (");
            ASSERT_NE(open, std::string::npos) << text;
            ++enumWireTypes[text.substr(open)];
        }
    }
    for (const auto& [wire, uses] : enumWireTypes)
        EXPECT_TRUE(wire == " (u8)" || wire == " (u16)" || wire == " (u32)" ||
                    wire == " (u64)" || wire == " (i8)")
            << wire;
    // The dialect must have at least one enum field with a signed 8-bit wire type, so that case is
    // exercised.
    EXPECT_TRUE(enumWireTypes.count(" (i8)"));
}

TEST(ShortTypeNameTest, ValueTypes) {
    using codec::BaseType;
    struct Case {
        codec::FieldDef field;
        const char* text;
    };
    // A name, not a bitmask, no entries: only its presence matters to shortTypeName.
    const codec::EnumDef anEnum{"SOME_ENUM", false, {}};
    // Positional FieldDef members: name, base type, array length, text flag, a flag left false,
    // wire offset, enum. The text case has length 50 yet shows "str" with no "[50]" prefix.
    const Case cases[] = {
        {{"text", BaseType::Char, 50, true, false, 0, nullptr}, "str"},
        {{"error_count", BaseType::UInt32, 4, false, false, 0, nullptr}, "[4]u32"},
        {{"roll", BaseType::Float, 0, false, false, 0, nullptr}, "f32"},
        {{"alt", BaseType::Double, 0, false, false, 0, nullptr}, "f64"},
        {{"offset", BaseType::Int64, 0, false, false, 0, nullptr}, "i64"},
        // An enum value is held as uint64, whatever its wire type.
        {{"mode", BaseType::UInt8, 0, false, false, 0, &anEnum}, "u64"},
        {{"modes", BaseType::UInt16, 3, false, false, 0, &anEnum}, "[3]u64"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortTypeName(c.field), c.text) << c.field.name;
}

}  // namespace
}  // namespace kelvo
