#include "output/json_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvo {
namespace {

template <typename T>
std::string num(T v) {
    std::string s;
    appendJSONNumber(s, v);
    return s;
}

std::string str(std::string_view v) {
    std::string s;
    appendJSONString(s, v);
    return s;
}

TEST(JsonNumber, ShortestTextAtTheValuesOwnWidth) {
    struct Case {
        double value;
        bool single;
        const char* want;
    };
    const Case cases[] = {
        {0.1, true, "0.1"},            // float32 0.1, not 0.10000000149011612
        {0.1, false, "0.1"},
        {1.0, true, "1"},
        {100, true, "100"},
        {-0.0, true, "-0"},
        {0.0, false, "0"},
        {1.5e-7, true, "1.5e-7"},      // below 1e-6: exponent, no leading zero
        {1e-6, false, "0.000001"},
        {3e21, false, "3e+21"},
        {1e20, false, "100000000000000000000"},
        {123456.789, false, "123456.789"},
        {-1.25, true, "-1.25"},
    };
    for (const auto& c : cases) {
        std::string got = c.single ? num(static_cast<float>(c.value)) : num(c.value);
        EXPECT_EQ(got, c.want) << c.value << (c.single ? " (float32)" : " (float64)");
    }
}

TEST(JsonNumber, NonFiniteValuesAreNull) {
    EXPECT_EQ(num(std::numeric_limits<float>::quiet_NaN()), "null");
    EXPECT_EQ(num(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(num(-std::numeric_limits<float>::infinity()), "null");
}

TEST(JsonNumber, IntegersAreExact) {
    EXPECT_EQ(num(std::uint64_t{18446744073709551615u}), "18446744073709551615");
    EXPECT_EQ(num(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
}

TEST(JsonString, Escaping) {
    struct Case {
        std::string in;
        const char* want;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"<tag> & co", "\"<tag> & co\""},
        {"\xe2\x80\xa8\xe2\x80\xa9", "\"\\u2028\\u2029\""},
        {"caf\xc3\xa9 \xe2\x9c\x88", "\"caf\xc3\xa9 \xe2\x9c\x88\""},
        {"bad\xff", "\"bad\\ufffd\""},
        {"\xc3", "\"\\ufffd\""},                        // cut sequence
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},              // overlong
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},   // surrogate
        // DEL and the C1 controls (U+0080 to U+009F) escaped; U+00A0 on is not.
        {"a\x7f" "b", "\"a\\u007fb\""},
        {"\xc2\x80\xc2\x9f", "\"\\u0080\\u009f\""},
        {"x\xc2\x9b" "31m", "\"x\\u009b31m\""},
        {"\xc2\xa0\xc2\xbf", "\"\xc2\xa0\xc2\xbf\""},
        {"\xc2", "\"\\ufffd\""},  // a C1 lead byte alone
    };
    for (const auto& c : cases) EXPECT_EQ(str(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace kelvo
