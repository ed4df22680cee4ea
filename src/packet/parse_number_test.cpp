/*
 * Checks the decimal and boolean parsers, and the quoting helpers declared in text_format.hpp,
 * against tables of inputs. Each row carries the exact error message wanted, empty for success.
 * One comparison therefore covers both outcomes, and the value is compared only when the parse
 * succeeds.
 */
#include "packet/parse_number.hpp"

#include <string>

#include <gtest/gtest.h>

#include "packet/text_format.hpp"

namespace kelvo {
namespace {

TEST(ParseUnsigned, LimitsAndSyntax) {
    struct Case {
        std::string text;
        int bits;
        std::uint64_t want;  // unused when err is set
        std::string err;
    };
    // "99999x" overflows 8 bits at its third digit, but readDigits keeps scanning to the 'x', so
    // the whole text is reported as not a number. Leading zeros never count toward overflow,
    // because the value stays 0 while they are read. "-1" fails as digits, but its magnitude
    // parses, so it counts as out of range. "-" leaves no digits and stays not a number.
    for (const Case& c : std::vector<Case>{
             {"0", 8, 0, ""},
             {"255", 8, 255, ""},
             {"00000000000000000000255", 8, 255, ""},
             {"256", 8, 0, "out of range (0 to 255)"},
             {"4294967295", 32, 4294967295u, ""},
             {"4294967296", 32, 0, "out of range (0 to 4294967295)"},
             {"18446744073709551615", 64, 18446744073709551615u, ""},
             {"18446744073709551616", 64, 0,
              "out of range (0 to 18446744073709551615)"},
             // Syntax is judged over the whole text, also past an overflow.
             {"99999x", 8, 0, "not a number (0 to 255)"},
             {"", 8, 0, "not a number (0 to 255)"},
             {"+1", 8, 0, "not a number (0 to 255)"},
             {"1_0", 8, 0, "not a number (0 to 255)"},
             {"0x01", 8, 0, "not a number (0 to 255)"},
             {"-1", 8, 0, "out of range (0 to 255)"},
             {"-", 8, 0, "not a number (0 to 255)"},
         }) {
        const Result<std::uint64_t> got = parseUnsigned(c.text, c.bits);
        // The message is compared even on success, so an ok Result must report an empty message.
        EXPECT_EQ(got.error().message(), c.err) << c.text;
        if (got.ok()) {
            EXPECT_EQ(got.value(), c.want) << c.text;
        }
    }
}

TEST(ParseSigned, LimitsAndSyntax) {
    struct Case {
        std::string text;
        std::int64_t want;
        std::string err;
    };
    // For a negative text the limit is INT64_MAX + 1. "-9223372036854775808" reaches that limit
    // exactly and maps straight to INT64_MIN, while "-9223372036854775809" passes it. A sign may
    // appear only once and only first, so "--1" and " 1" fail.
    for (const Case& c : std::vector<Case>{
             {"-0", 0, ""},
             {"+7", 7, ""},
             {"-9223372036854775808", INT64_MIN, ""},
             {"9223372036854775807", INT64_MAX, ""},
             {"9223372036854775808", 0,
              "out of range (-9223372036854775808 to 9223372036854775807)"},
             {"-9223372036854775809", 0,
              "out of range (-9223372036854775808 to 9223372036854775807)"},
             {"-", 0, "not a number"},
             {"--1", 0, "not a number"},
             {"0x10", 0, "not a number"},
             {" 1", 0, "not a number"},
         }) {
        const Result<std::int64_t> got = parseSigned(c.text);
        EXPECT_EQ(got.error().message(), c.err) << c.text;
        if (got.ok()) {
            EXPECT_EQ(got.value(), c.want) << c.text;
        }
    }
}

TEST(ParseBool, AcceptedSpellings) {
    for (std::string t : {"1", "t", "T", "TRUE", "true", "True"}) {
        const Result<bool> got = parseBool(t);
        ASSERT_TRUE(got.ok()) << t;
        EXPECT_TRUE(got.value()) << t;
    }
    for (std::string f : {"0", "f", "F", "FALSE", "false", "False"}) {
        const Result<bool> got = parseBool(f);
        ASSERT_TRUE(got.ok()) << f;
        EXPECT_FALSE(got.value()) << f;
    }
    EXPECT_EQ(parseBool("yes").error().message(), "not true or false");
    // Only the listed spellings match, with no case folding, so "tRUE" is rejected.
    EXPECT_EQ(parseBool("tRUE").error().message(), "not true or false");
}

TEST(Quote, EscapesWhatIsNotPrintable) {
    EXPECT_EQ(quoteText(""), "\"\"");
    EXPECT_EQ(quoteText("a \"b\" \\c"), "\"a \\\"b\\\" \\\\c\"");
    EXPECT_EQ(quoteText("\t\n\r\x01\x7f"), "\"\\t\\n\\r\\x01\\x7f\"");
    // Multi-byte printable characters such as é and the em dash pass through unchanged.
    EXPECT_EQ(quoteText("héllo—ok"), "\"héllo—ok\"");
    EXPECT_EQ(quoteText("\xff\xc3"), "\"\\xff\\xc3\"");       // invalid UTF-8 stays visible
    EXPECT_EQ(quoteText("\xc0\xaf"), "\"\\xc0\\xaf\"");       // overlong form is invalid
    EXPECT_EQ(quoteText("\xc2\x85\xe2\x80\xa8"), "\"\\u0085\\u2028\"");
    EXPECT_EQ(quoteChar("x"), "'x'");
    // Only the first character is quoted, and a single quote inside single quotes gets a
    // backslash.
    EXPECT_EQ(quoteChar("'rest"), "'\\''");
    EXPECT_EQ(quoteChar("é="), "'é'");
    EXPECT_EQ(quoteChar("\n"), "'\\n'");
}

}  // namespace
}  // namespace kelvo
