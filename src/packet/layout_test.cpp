/*
 * Checks MessageFields and payloadLength against hand-worked layouts of known messages and against
 * the codec's own offsets, sizes and maximum lengths for the whole catalogue. When a published CSV
 * of payload lengths is present, it checks against that too. A small hand-built message shows that
 * order comes from wireOffset, not from declaration order.
 */
#include "packet/layout.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

namespace kelvo {
namespace {

using codec::BaseType;
using codec::FieldDef;
using codec::MessageDef;

// A field's name and place, comparable with == so whole vectors can be checked in one EXPECT_EQ.
struct Placed {
    std::string name;
    std::int64_t offset;
    std::int64_t size;
    bool operator==(const Placed&) const = default;
};

// Lets gtest print a Placed on failure as "name offset/size".
std::ostream& operator<<(std::ostream& os, const Placed& p) {
    return os << p.name << " " << p.offset << "/" << p.size;
}

// EXPECT_NE rather than ASSERT because the helper returns a value; a null message gives an empty
// layout, so the comparison in the caller still fails.
std::vector<Placed> wireOrder(std::uint32_t id) {
    const MessageDef* msg = codec::findMessage(id);
    EXPECT_NE(msg, nullptr) << "message " << id;
    std::vector<Placed> out;
    for (const auto& f : MessageFields(msg))
        out.push_back({std::string(f.Name), f.Offset, f.Size});
    return out;
}

TEST(MessageFieldsTest, WorkedExamplesInWireOrder) {
    struct Case {
        std::uint32_t id;
        std::vector<Placed> fields;
    };
    const Case cases[] = {
        {0,  // HEARTBEAT: enum fields sized by their uint8 wire type
         {{"custom_mode", 0, 4}, {"type", 4, 1}, {"autopilot", 5, 1}, {"base_mode", 6, 1},
          {"system_status", 7, 1}, {"mavlink_version", 8, 1}}},
        {22,  // PARAM_VALUE: a string sorts with the one-byte fields
         {{"param_value", 0, 4}, {"param_count", 4, 2}, {"param_index", 6, 2},
          {"param_id", 8, 16}, {"param_type", 24, 1}}},
        {253,  // STATUSTEXT: extensions last
         {{"severity", 0, 1}, {"text", 1, 50}, {"id", 51, 2}, {"chunk_seq", 53, 1}}},
        {30,  // ATTITUDE: equal sizes keep declaration order
         {{"time_boot_ms", 0, 4}, {"roll", 4, 4}, {"pitch", 8, 4}, {"yaw", 12, 4},
          {"rollspeed", 16, 4}, {"pitchspeed", 20, 4}, {"yawspeed", 24, 4}}},
        {93,  // HIL_ACTUATOR_CONTROLS: arrays sort by element size
         {{"time_usec", 0, 8}, {"flags", 8, 8}, {"controls", 16, 64}, {"mode", 80, 1}}},
        {1,  // SYS_STATUS: 4-byte extensions after the 1-byte field
         {{"onboard_control_sensors_present", 0, 4},
          {"onboard_control_sensors_enabled", 4, 4},
          {"onboard_control_sensors_health", 8, 4},
          {"load", 12, 2},
          {"voltage_battery", 14, 2},
          {"current_battery", 16, 2},
          {"drop_rate_comm", 18, 2},
          {"errors_comm", 20, 2},
          {"errors_count1", 22, 2},
          {"errors_count2", 24, 2},
          {"errors_count3", 26, 2},
          {"errors_count4", 28, 2},
          {"battery_remaining", 30, 1},
          {"onboard_control_sensors_present_extended", 31, 4},
          {"onboard_control_sensors_enabled_extended", 35, 4},
          {"onboard_control_sensors_health_extended", 39, 4}}},
        {290,  // ESC_INFO: an array of four uint16 enum values is 8 bytes
         {{"time_usec", 0, 8}, {"error_count", 8, 16}, {"counter", 24, 2},
          {"failure_flags", 26, 8}, {"temperature", 34, 8}, {"index", 42, 1},
          {"count", 43, 1}, {"connection_type", 44, 1}, {"info", 45, 1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(wireOrder(c.id), c.fields) << "message " << c.id;
}

TEST(MessageFieldsTest, TypeNamesHoldEnumsAsUint64) {
    std::map<std::string, std::string> types;
    // A map keyed "id.field" lets each expectation below pick its field by name.
    for (std::uint32_t id : {0u, 93u, 253u, 290u})
        for (const auto& f : MessageFields(codec::findMessage(id)))
            types[std::to_string(id) + "." + std::string(f.Name)] = f.TypeName;
    EXPECT_EQ(types["0.type"], "uint64");  // enum, wire type uint8
    EXPECT_EQ(types["0.custom_mode"], "uint32");
    EXPECT_EQ(types["93.controls"], "[16]float32");
    EXPECT_EQ(types["93.flags"], "uint64");
    EXPECT_EQ(types["253.text"], "string");
    // An array of enum values keeps its count but takes the held type, uint64.
    EXPECT_EQ(types["290.failure_flags"], "[4]uint64");
    EXPECT_EQ(types["290.temperature"], "[4]int16");
}

TEST(MessageFieldsTest, NoMessageGivesEmptyLayout) {
    EXPECT_TRUE(MessageFields(nullptr).empty());
    EXPECT_EQ(payloadLength({}), 0);
}

// Every message: offsets run without gaps, the total is the codec's maximum
// payload length, and each field sits where the codec encodes it.
TEST(MessageFieldsTest, AgreesWithCodecForWholeCatalogue) {
    // The catalogue size is pinned, so adding or dropping a message shows up here and in the CSV
    // row count below.
    ASSERT_EQ(codec::messages().size(), 321u);
    for (const auto& msg : codec::messages()) {
        auto layout = MessageFields(&msg);
        ASSERT_EQ(layout.size(), msg.fields.size()) << msg.name;
        // expected tracks where the next field must start; a gap or an overlap breaks the Offset
        // check.
        std::int64_t expected = 0;
        std::int64_t sum = 0;
        for (const auto& info : layout) {
            EXPECT_EQ(info.Offset, expected) << msg.name << "." << info.Name;
            expected += info.Size;
            sum += info.Size;
            const FieldDef* def = info.Def;
            // Def must point into this message's own field array, not at a copy or at another
            // message.
            ASSERT_TRUE(def >= msg.fields.data() && def < msg.fields.data() + msg.fields.size())
                << msg.name << "." << info.Name;
            EXPECT_EQ(info.Name, def->name);
            EXPECT_EQ(info.Offset, def->wireOffset) << msg.name << "." << info.Name;
            EXPECT_EQ(info.Size, def->wireSize()) << msg.name << "." << info.Name;
        }
        // payloadLength takes the furthest field end while sum adds the sizes; both equalling
        // maxLen rules out overlap and trailing gaps.
        EXPECT_EQ(payloadLength(layout), msg.maxLen) << msg.name;
        EXPECT_EQ(sum, msg.maxLen) << msg.name;
    }
}

TEST(MessageFieldsTest, AgreesWithPublishedPayloadLengths) {
    // shared/ lies beside a clone, or beside the folder of worktrees.
    const std::filesystem::path source(KELVO_SOURCE_DIR);
    std::filesystem::path csv = source / "../shared/mavlink/message_table.csv";
    if (!std::filesystem::exists(csv)) csv = source / "../../shared/mavlink/message_table.csv";
    std::ifstream in(csv);
    // If the file is missing at both places, the test is skipped rather than failed.
    if (!in) GTEST_SKIP() << "shared/mavlink is absent; published lengths not checked";
    std::string line;
    std::getline(in, line);  // header
    int rows = 0;
    while (std::getline(in, line)) {
        std::stringstream row(line);
        // Only id and maxLen are used; the name labels failures, and crc and minLen are read only
        // to reach the fifth column.
        std::string id, name, crc, minLen, maxLen;
        std::getline(row, id, ',');
        std::getline(row, name, ',');
        std::getline(row, crc, ',');
        std::getline(row, minLen, ',');
        std::getline(row, maxLen, ',');
        // stoul throws on a non-numeric id, which gtest reports as a failure of this test.
        const MessageDef* msg = codec::findMessage(static_cast<std::uint32_t>(std::stoul(id)));
        ASSERT_NE(msg, nullptr) << name;
        EXPECT_EQ(payloadLength(MessageFields(msg)), std::stoll(maxLen)) << name;
        ++rows;
    }
    // Every published row must be read, one per catalogue message.
    EXPECT_EQ(rows, 321);
}

// The order and offsets are the catalogue's (wireOffset), not worked out
// again; a text field without a declared length takes one byte.
TEST(MessageFieldsTest, FollowsTheCatalogueOffsets) {
    // note is declared first, but the wire offsets put value at 0 and note at 2.
    const FieldDef fields[] = {
        {"note", BaseType::Char, 0, true, false, 2, nullptr},
        {"value", BaseType::UInt16, 0, false, false, 0, nullptr},
    };
    MessageDef msg{};
    msg.fields = fields;
    auto layout = MessageFields(&msg);
    ASSERT_EQ(layout.size(), 2u);
    // Def points at the caller's own array elements, in offset order.
    EXPECT_EQ(layout[0].Def, &fields[1]);
    EXPECT_EQ(layout[1].Def, &fields[0]);
    EXPECT_EQ(layout[1].Name, "note");
    EXPECT_EQ(layout[1].Offset, 2);
    EXPECT_EQ(layout[1].Size, 1);
}

}  // namespace
}  // namespace kelvo
