#include "term/width.hpp"

#include <gtest/gtest.h>

namespace kelvo::term {
namespace {

TEST(DisplayWidth, CountsScreenColumns) {
    struct Case {
        const char* text;
        int width;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\x1b[38;5;208mabc\x1b[0m", 3},         // colour escapes take none
        {"\x1b]0;title\x07x", 1},                // OSC ended by BEL
        {"\x1b]8;;http://x\x1b\\link", 4},       // OSC ended by ESC backslash
        {"日本", 4},                             // East Asian wide
        {"🚁", 2},                               // emoji
        {"e\xcc\x81", 1},                        // e + combining acute
        {"─│╭╮╷║┃…←", 9},                        // box drawing and arrows are narrow
        {"\xff" "a", 2},                         // a stray byte shows as one cell
        {"ａ", 2},                               // fullwidth latin
    };
    for (const Case& c : cases) EXPECT_EQ(displayWidth(c.text), c.width) << c.text;
}

TEST(CutToWidth, CutsByColumnsAndClosesStyles) {
    EXPECT_EQ(cutToWidth("abcdef", 4), "abcd");
    EXPECT_EQ(cutToWidth("abcdef", 4, true), "abc…");
    EXPECT_EQ(cutToWidth("abcd", 4, true), "abcd");  // fits: unchanged
    EXPECT_EQ(cutToWidth("abc", 1, true), "…");
    EXPECT_EQ(cutToWidth("abc", 0), "");
    // A wide character that would straddle the edge is left out.
    EXPECT_EQ(cutToWidth("a日本", 4), "a日");
    EXPECT_EQ(cutToWidth("日本", 3, true), "日…");
    // Escapes before the cut stay, and a reset closes them.
    EXPECT_EQ(cutToWidth("\x1b[1mbold text\x1b[0m", 4), "\x1b[1mbold\x1b[0m");
    EXPECT_EQ(displayWidth(cutToWidth("\x1b[38;5;1m日本語テキスト", 7, true)), 7);
}

TEST(WrapToWidth, BreaksAtColumnsAndCarriesStyleOver) {
    EXPECT_EQ(wrapToWidth("abcdefg", 3), (std::vector<std::string>{"abc", "def", "g"}));
    EXPECT_EQ(wrapToWidth("", 3), (std::vector<std::string>{""}));
    EXPECT_EQ(wrapToWidth("a日本", 2), (std::vector<std::string>{"a", "日", "本"}));
    EXPECT_EQ(wrapToWidth("\x1b[4mabcd\x1b[0mef", 3),
              (std::vector<std::string>{"\x1b[4mabc\x1b[0m", "\x1b[4md\x1b[0mef"}));
}

TEST(SplitLines, KeepsEmptyLines) {
    EXPECT_EQ(splitLines("a\n\nb\n"), (std::vector<std::string_view>{"a", "", "b", ""}));
    EXPECT_EQ(splitLines(""), (std::vector<std::string_view>{""}));
}

}  // namespace
}  // namespace kelvo::term
