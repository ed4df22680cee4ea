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
        // The backslash is escaped, so typed escapes never pass for real ones.
        {"\\x1b[2J", "\\\\x1b[2J"},
        {"C:\\path", "C:\\\\path"},
        // Bidirectional embeddings, overrides and isolates would reorder the line.
        {"abc\u202Edef", "abc\\u202edef"},
        {"\u202A\u202B\u202C\u202D", "\\u202a\\u202b\\u202c\\u202d"},
        {"\u2066x\u2067y\u2068z\u2069", "\\u2066x\\u2067y\\u2068z\\u2069"},
        // Zero-width and invisible characters would hide text.
        {"a\u200Bb\u200Cc\u200Dd\u200Ee\u200Ff", "a\\u200bb\\u200cc\\u200dd\\u200ee\\u200ff"},
        {"\u2060\uFEFFx\u00AD", "\\u2060\\ufeffx\\u00ad"},
        // Their neighbours stay: no-break space, en dash, ellipsis, U+FFFD.
        {"\u00A0\u2013\u2026\uFFFD", "\u00A0\u2013\u2026\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitizeForTerminal(c.in), c.out) << c.in;
}

// A real ESC and the four typed characters \x1b, a real C1 CSI and the
// typed \u009b, must look different on screen, colour or no colour.
TEST(SanitizeForTerminal, RealAndTypedEscapesLookDifferent) {
    const std::pair<std::string, std::string> pairs[] = {
        {"\x1b", "\\x1b"},
        {"\xc2\x9b", "\\u009b"},
        {"\u202E", "\\u202e"},
        {"\n", "\\x0a"},
    };
    for (const auto& [real, typed] : pairs)
        EXPECT_NE(sanitizeForTerminal(real), sanitizeForTerminal(typed)) << typed;
}

}  // namespace
}  // namespace kelvo
