// Field values and enum texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "codec/catalogue.hpp"
#include "codec/encoder.hpp"
#include "packet/packet.hpp"

namespace kelvo {
namespace {

// Looks a field up by name in the message definition. When no field has that name, it records a
// non-fatal failure and returns the first field, so the test goes on with a valid reference.
const codec::FieldDef& field(const codec::MessageDef& m, std::string_view name) {
    for (const auto& f : m.fields)
        if (f.name == name) return f;
    ADD_FAILURE() << "no field " << name;
    return m.fields[0];
}

TEST(FieldValue, ReadsEveryWidthLittleEndianWithSign) {
    // SCALED_IMU: int16 fields; GLOBAL_POSITION_INT: int32 lat, uint16 hdg;
    // SYSTEM_TIME: uint64 time_unix_usec; ATTITUDE: float roll.
    const auto* gpi = codec::findMessage(33);
    ASSERT_NE(gpi, nullptr);
    // The builder holds a zeroed wire buffer for the message, and each FieldValue below reads from
    // that buffer through b.data().
    codec::MessageBuilder b(*gpi);
    ASSERT_TRUE(b.setInt("lat", -473977418));
    ASSERT_TRUE(b.setUint("hdg", 65535));
    FieldValue lat(field(*gpi, "lat"), b.data());
    FieldValue hdg(field(*gpi, "hdg"), b.data());
    EXPECT_EQ(lat.asInt(), -473977418);
    // asUint gives the raw 32-bit pattern of the signed value: 2^32 - 473977418 = 3820989878.
    EXPECT_EQ(lat.asUint(), static_cast<std::uint32_t>(-473977418));  // raw bits
    EXPECT_TRUE(lat.isSigned());
    // An unsigned 16-bit 65535 keeps its value through asInt, because it widens without sign
    // extension.
    EXPECT_EQ(hdg.asInt(), 65535);
    EXPECT_FALSE(hdg.isSigned());
    EXPECT_DOUBLE_EQ(lat.asDouble(), -473977418.0);

    const auto* st = codec::findMessage(2);
    codec::MessageBuilder t(*st);
    t.setUint("time_unix_usec", 0xFFFFFFFFFFFFFFFFull);
    FieldValue tu(field(*st, "time_unix_usec"), t.data());
    EXPECT_EQ(tu.asUint(), 0xFFFFFFFFFFFFFFFFull);
    // The nearest double to 2^64 - 1 is 2^64, and the literal rounds to the same double, so the
    // two compare equal.
    EXPECT_DOUBLE_EQ(tu.asDouble(), 18446744073709551615.0);

    const auto* att = codec::findMessage(30);
    codec::MessageBuilder a(*att);
    a.setFloat("roll", -1.5);
    FieldValue roll(field(*att, "roll"), a.data());
    EXPECT_TRUE(roll.isFloat());
    EXPECT_FLOAT_EQ(static_cast<float>(roll.asDouble()), -1.5f);
    // asInt truncates the float toward zero, so -1.5 becomes -1.
    EXPECT_EQ(roll.asInt(), -1);
    // NaN and huge floats convert without undefined behaviour.
    a.setFloat("roll", std::nan(""));
    EXPECT_EQ(roll.asInt(), 0);
    a.setFloat("roll", 1e30);
    EXPECT_EQ(roll.asInt(), INT64_MAX);
    // Index 5 is past this single-value field, so asInt yields 0 instead of reading beyond the
    // field.
    EXPECT_EQ(roll.asInt(5), 0);  // out of range index
}

TEST(FieldValue, ArraysAndTextCutAtTheFirstZero) {
    const auto* st = codec::findMessage(253);  // STATUSTEXT: char text[50]
    ASSERT_NE(st, nullptr);
    codec::MessageBuilder b(*st);
    // The bytes are written straight into the buffer at the field's wire offset, because a text
    // setter could not place bytes after a zero.
    std::uint8_t* text = b.data() + field(*st, "text").wireOffset;
    std::memcpy(text, "abc\0xyz", 7);
    FieldValue v(field(*st, "text"), b.data());
    EXPECT_EQ(v.text(), "abc");
    std::memset(text, 'x', 50);  // no zero at all: all 50 bytes
    // With no zero byte, the text stops at the field's declared length of 50 rather than running
    // on into the rest of the buffer.
    EXPECT_EQ(v.text().size(), 50u);

    const auto* att_q = codec::findMessage(31);  // ATTITUDE_QUATERNION: repr_offset_q float[4]
    codec::MessageBuilder q(*att_q);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(q.setFloat("repr_offset_q", i + 0.5, i));
    FieldValue rq(field(*att_q, "repr_offset_q"), q.data());
    EXPECT_EQ(rq.count(), 4);
    EXPECT_DOUBLE_EQ(rq.asDouble(3), 3.5);
    // Index 4 is one past the float[4] array, so the setter refuses it and returns false.
    EXPECT_FALSE(q.setFloat("repr_offset_q", 1, 4));
}

TEST(EnumText, PlainAndBitmaskForms) {
    const auto* type = codec::findEnum("MAV_TYPE");
    const auto* mode = codec::findEnum("MAV_MODE_FLAG");
    const auto* boolean = codec::findEnum("MAV_BOOL");
    ASSERT_TRUE(type && mode && boolean);
    ASSERT_TRUE(mode->bitmask);
    // Each case gives one enum, one value and the exact text wanted. An unknown plain value prints
    // as decimal. 128 + 256 + 4096 mixes one declared flag with bits the test marks undeclared,
    // and only the declared flag is named. A value with only undeclared bits prints as empty text,
    // not as a number.
    struct Case {
        const codec::EnumDef* e;
        std::uint64_t v;
        const char* want;
    } cases[] = {
        {type, 2, "MAV_TYPE_QUADROTOR"},
        {type, 200, "200"},
        {mode, 0, "0"},
        {mode, 81,
         "MAV_MODE_FLAG_MANUAL_INPUT_ENABLED | MAV_MODE_FLAG_STABILIZE_ENABLED | "
         "MAV_MODE_FLAG_CUSTOM_MODE_ENABLED"},
        {mode, 128 + 256 + 4096, "MAV_MODE_FLAG_SAFETY_ARMED"},  // undeclared bits dropped
        {mode, 1u << 20, ""},                                   // only undeclared bits
        // A value-0 entry names "no flags"; it never joins a non-zero value.
        {boolean, 1, "MAV_BOOL_TRUE"},
        {boolean, 0, "0"},
    };
    for (const auto& c : cases) {
        std::string text;
        appendEnumText(text, *c.e, c.v);
        EXPECT_EQ(text, c.want) << c.e->name << " " << c.v;
    }
    // appendEnumText appends to what the string already holds, so the prefix must survive.
    std::string out = "x=";
    appendEnumText(out, *type, 6);
    EXPECT_EQ(out, "x=MAV_TYPE_GCS");
}

}  // namespace
}  // namespace kelvo
