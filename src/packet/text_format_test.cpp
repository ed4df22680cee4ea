#include "packet/text_format.hpp"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(QuoteTextTest, EscapesWhatCannotBePrinted) {
    struct Case {
        std::string_view in, quoted;
    };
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

}  // namespace
}  // namespace kelvo
