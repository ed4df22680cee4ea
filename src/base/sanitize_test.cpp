#include "base/sanitize.hpp"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(SanitizeForTerminal, EscapesControlsAndReplacesBadUtf8) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"ATTITUDE", "ATTITUDE"},
        {"héllo 日本 🚁", "héllo 日本 🚁"},
        {"\x1b[2Jboom", "\\x1b[2Jboom"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"line\nnext\ttab\r", "line\\x0anext\\x09tab\\x0d"},
        {"del\x7f", "del\\x7f"},
        {"\xc2\x9b" "31m", "\\u009b31m"},       // C1 CSI as a code point
        {"\xff\xfe", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // one U+FFFD per bad byte
        {"\xe6\x97", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // truncated sequence
        {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
        {"\xc2\xb0" "C", "\xc2\xb0" "C"},              // printable non-ASCII kept
        {"a\\b", "a\\b"},                              // backslashes are not escaped
    };
    for (const Case& c : cases) EXPECT_EQ(sanitizeForTerminal(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kelvo
