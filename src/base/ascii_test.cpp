/*
 * Tests the ASCII helpers: case mapping leaves every non-ASCII byte alone, prefix matching folds
 * only ASCII letters, and trimming strips only ASCII white space from the ends.
 */
#include "base/ascii.hpp"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(AsciiTest, CaseMappingLeavesOtherBytesAlone) {
    EXPECT_EQ(upperASCII("gps_raw_int é\xff"), "GPS_RAW_INT é\xff");
    EXPECT_EQ(lowerASCII("No Such File É"), "no such file É");
}

TEST(AsciiTest, PrefixIgnoringCase) {
    struct Case {
        std::string_view text, prefix;
        bool want;
    };
    // An empty prefix matches any text, and "gps_" fails on "GPS2_RAW" because '2' is not '_'. The
    // two-byte é and É differ in their second bytes, 0xa9 and 0x89, which are not ASCII letters
    // and so are compared as they are.
    const Case cases[] = {
        {"GPS_RAW_INT", "gps", true},   {"GPS_RAW_INT", "GPS_RAW_INT", true},
        {"GPS_RAW_INT", "", true},      {"GPS", "gps_raw", false},
        {"GPS2_RAW", "gps_", false},    {"\xc3\xa9", "\xc3\x89", false},  // é is not É
    };
    for (const Case& c : cases)
        EXPECT_EQ(startsWithFoldASCII(c.text, c.prefix), c.want) << c.text << " " << c.prefix;
}

TEST(AsciiTest, TrimSpaceTakesAsciiWhiteSpaceFromBothEnds) {
    EXPECT_EQ(trimSpace(" \t\n\v\f\rs=1 , m=2\r\n"), "s=1 , m=2");
    EXPECT_EQ(trimSpace("   "), "");
    EXPECT_EQ(trimSpace("\xc2\xa0x"), "\xc2\xa0x");  // a no-break space is not ASCII
}

}  // namespace
}  // namespace kelvo
