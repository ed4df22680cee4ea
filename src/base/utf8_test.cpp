/*
 * Tests decodeUtf8's rejection of overlong, surrogate, out-of-range and truncated input, and
 * appendPadded's padding by characters, including a width the caller gives for styled text. It
 * also checks that appendUtf8's output decodes back to the same code point and length for each
 * encoded length.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(DecodeUtf8, RejectsMalformedSequences) {
    EXPECT_FALSE(decodeUtf8("\xc0\x80", 0).valid);          // overlong NUL
    EXPECT_FALSE(decodeUtf8("\xed\xa0\x80", 0).valid);      // surrogate
    EXPECT_FALSE(decodeUtf8("\xf4\x90\x80\x80", 0).valid);  // past U+10FFFF
    EXPECT_FALSE(decodeUtf8("\xe6\x97", 0).valid);          // truncated
    const Utf8Char ok = decodeUtf8("\xf0\x9f\x9a\x81", 0);
    EXPECT_TRUE(ok.valid);
    EXPECT_EQ(ok.codePoint, U'\U0001F681');
    EXPECT_EQ(ok.length, 4u);
}

TEST(AppendPaddedTest, CountsCharactersNotBytes) {
    std::string out;
    // Each box-drawing character takes three bytes, so the text is seven bytes but three
    // characters, and it gets two blanks to reach five.
    appendPadded(out, "├─x", 5);
    EXPECT_EQ(out, "├─x  ");
    out.clear();
    appendPadded(out, "toolong", 3);
    EXPECT_EQ(out, "toolong");
    EXPECT_EQ(charCount("─────"), 5u);
    out.clear();
    appendPadded(out, "\x1b[1mab\x1b[0m", 4, 2);  // styled: the caller counts what shows
    EXPECT_EQ(out, "\x1b[1mab\x1b[0m  ");
}

TEST(AppendUtf8Test, RoundTripsEveryLength) {
    for (char32_t c : {U'A', U'\u00e9', U'\u2500', U'\U0001F681'}) {
        std::string text;
        appendUtf8(text, c);
        const Utf8Char ch = decodeUtf8(text, 0);
        EXPECT_TRUE(ch.valid);
        EXPECT_EQ(ch.codePoint, c);
        EXPECT_EQ(ch.length, text.size());
    }
}

}  // namespace
}  // namespace kelvo
