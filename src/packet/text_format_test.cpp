/*
 * Table tests for the text helpers. quoteText must escape controls, C1 codes, bidi overrides and
 * each byte of invalid UTF-8 while keeping printable characters. appendTerminalSafe escapes
 * controls but replaces invalid bytes with U+FFFD. appendPadded pads by character count rather
 * than bytes.
 */
#include "packet/text_format.hpp"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(QuoteTextTest, EscapesWhatCannotBePrinted) {
    struct Case {
        std::string_view in, quoted;
    };
    // "\xed\xa0\x80" would encode the surrogate U+D800, so all three bytes are escaped one by one
    // as invalid.
    const Case cases[] = {
        {"ATTITUDE", "\"ATTITUDE\""},
        {"", "\"\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""},
        {"\n\t\r\a\b\f\v", "\"\\n\\t\\r\\a\\b\\f\\v\""},
        {std::string_view("\x00\x1b\x7f", 3), "\"\\x00\\x1b\\x7f\""},
        {"caf\xc3\xa9 \xe2\x80\x94", "\"caf\xc3\xa9 \xe2\x80\x94\""},  // printable, kept
        {"\xc2\x9b", "\"\\u009b\""},                                 // C1 CSI
        {"\xe2\x80\xae", "\"\\u202e\""},                             // bidi override
        {"\xff\xc3", "\"\\xff\\xc3\""},                              // invalid UTF-8
        {"\xc0\xaf", "\"\\xc0\\xaf\""},                              // overlong '/'
        {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},                     // surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(quoteText(c.in), c.quoted) << c.quoted;
}

TEST(TerminalSafeTest, ControlsEscapedAndInvalidReplaced) {
    struct Case {
        std::string_view in, out;
    };
    // Adjacent literals such as "\xc2\x9b" "31m" stop the hex escape from swallowing the following
    // digits. In "\xff" "ok\xe2\x82", the lone byte and each byte of the truncated tail become one
    // U+FFFD apiece.
    const Case cases[] = {
        {"PreArm: ok", "PreArm: ok"},
        {"\x1b[2Jx", "\\x1b[2Jx"},
        {"a\nb\x7f", "a\\x0ab\\x7f"},
        {"\xc2\x9b" "31m", "\\u009b31m"},
        {"\xff" "ok\xe2\x82", "\xef\xbf\xbdok\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xc2\xb0" "C", "\xc2\xb0" "C"},
        {"a\\b", "a\\\\b"},  // a typed backslash doubled: no typed escape passes for a real one
    };
    for (const auto& c : cases) {
        std::string out;
        appendTerminalSafe(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(AppendPaddedTest, CountsCharactersNotBytes) {
    std::string out;
    // "├─x" is 7 bytes but 3 characters, so two blanks bring it to a width of 5.
    appendPadded(out, "├─x", 5);
    EXPECT_EQ(out, "├─x  ");
    out.clear();
    appendPadded(out, "toolong", 3);
    EXPECT_EQ(out, "toolong");
    EXPECT_EQ(charCount("─────"), 5u);
}

}  // namespace
}  // namespace kelvo
