/*
 * Checks the JSON text writers against expected strings. Numbers are tested at float and double
 * width, including the exponent form below 1e-6 and from 1e21 on, and values past the exact
 * integer limit, which are written as shortest digits padded with zeros. Further cases cover NaN
 * and the infinities written as null, the 64-bit integer extremes, and the escaping of quotes,
 * controls, U+2028/U+2029, DEL, C1 controls and invalid UTF-8. The num and str helpers wrap each
 * writer and return a fresh string.
 */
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
    // Each case names the width to write at. -0 keeps its sign because a zero skips the exponent
    // branch and the fixed form prints "-0".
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
        // Single-width cases are narrowed from double first, so 0.1 becomes the float nearest 0.1,
        // whose shortest float text is "0.1" even though its double text is longer.
        std::string got = c.single ? num(static_cast<float>(c.value)) : num(c.value);
        EXPECT_EQ(got, c.want) << c.value << (c.single ? " (float32)" : " (float64)");
    }
}

// Past 2^24 (float) and 2^53 (double) a value's exact integer digits are more
// than the shortest text that reads back; the shortest digits are written,
// padded with zeros, up to 1e21 where the exponent form starts.
TEST(JsonNumber, LargeAndTinyValuesAtBothWidths) {
    struct FloatCase {
        float value;
        const char* want;
    };
    // At 82130472 neighbouring floats lie 8 apart, so the shortest digits are 8213047 with
    // exponent 7; the writer then pads one zero, giving 82130470.
    const FloatCase floats[] = {
        {16777215.0f, "16777215"},                        // 2^24 - 1: every digit needed
        {16777216.0f, "16777216"},                        // 2^24
        {16777218.0f, "16777218"},
        {82130472.0f, "82130470"},                        // a real parameter value
        {-82130472.0f, "-82130470"},
        {1e20f, "100000000000000000000"},                 // not 100000002004087734272
        {std::nextafter(1e21f, 0.0f), "999999950000000000000"},
        {1e21f, "1e+21"},
        {3.4028235e38f, "3.4028235e+38"},                 // largest float
        {1e-6f, "0.000001"},
        {std::nextafter(1e-6f, 0.0f), "9.999999e-7"},
        {1.1754944e-38f, "1.1754944e-38"},                // smallest normal
        {1e-45f, "1e-45"},                                // smallest denormal
        {-3e-40f, "-3e-40"},                              // a denormal
    };
    for (const auto& c : floats) {
        EXPECT_EQ(num(c.value), c.want) << "float32 " << c.want;
    }
    struct DoubleCase {
        double value;
        const char* want;
    };
    // For 123456789012345683968 the shortest double digits are 1.2345678901234568e+20, so four
    // zeros follow the 17 digits to fill 21 places.
    const DoubleCase doubles[] = {
        {9007199254740991.0, "9007199254740991"},         // 2^53 - 1
        {9007199254740992.0, "9007199254740992"},         // 2^53
        {9007199254740994.0, "9007199254740994"},
        {123456789012345683968.0, "123456789012345680000"},
        {9223372036854775808.0, "9223372036854776000"},   // 2^63
        {1e20, "100000000000000000000"},
        {std::nextafter(1e21, 0.0), "999999999999999900000"},
        {1e21, "1e+21"},
        {1e-6, "0.000001"},
        {std::nextafter(1e-6, 0.0), "9.999999999999997e-7"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},  // smallest normal
        {5e-324, "5e-324"},                                    // smallest denormal
    };
    for (const auto& c : doubles) EXPECT_EQ(num(c.value), c.want) << "float64 " << c.want;
}

// Non-finite values at both widths, negative infinity included, print null.
TEST(JsonNumber, NonFiniteValuesAreNull) {
    EXPECT_EQ(num(std::numeric_limits<float>::quiet_NaN()), "null");
    EXPECT_EQ(num(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(num(-std::numeric_limits<float>::infinity()), "null");
}

// The extremes of both 64-bit integer types must come out with every digit.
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
    // The input is streamed into the failure message to show which case failed.
    for (const auto& c : cases) EXPECT_EQ(str(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace kelvo
