#include "term/screen.hpp"

#include <gtest/gtest.h>

namespace kelvo::term {
namespace {

TEST(FitLine, CutsByColumnsDropsControlsAndClosesStyles) {
    EXPECT_EQ(fitLine("abcdef", 4), "abcd");
    EXPECT_EQ(fitLine("ab\rc\td\x07", 10), "abcd");
    EXPECT_EQ(fitLine("日本語", 5), "日本");
    EXPECT_EQ(fitLine("\x1b[38;5;39mblue\x1b[0m and more", 6),
              "\x1b[38;5;39mblue\x1b[0m a\x1b[0m");
    // A style left open is closed so it cannot bleed into the next line.
    EXPECT_EQ(fitLine("\x1b[1mbold", 10), "\x1b[1mbold\x1b[0m");
    EXPECT_EQ(fitLine("\x1b[1mbold text", 4), "\x1b[1mbold\x1b[0m");
}

TEST(FrameRenderer, FirstFrameClearsAndDrawsEveryLine) {
    FrameRenderer renderer;
    EXPECT_EQ(renderer.render("one\n\nthree", 10, 5),
              "\x1b[H\x1b[2J\x1b[1;1Hone\x1b[K\x1b[3;1Hthree\x1b[K");
}

TEST(FrameRenderer, RedrawsOnlyChangedLines) {
    FrameRenderer renderer;
    renderer.render("head\nrow 1\nrow 2\nfoot", 20, 10);
    EXPECT_EQ(renderer.render("head\nrow 1\nrow 2\nfoot", 20, 10), "");
    EXPECT_EQ(renderer.render("head\nrow 1\nrow X\nfoot", 20, 10), "\x1b[3;1Hrow X\x1b[K");
    // Lines that are gone are cleared.
    EXPECT_EQ(renderer.render("head", 20, 10), "\x1b[2;1H\x1b[K\x1b[3;1H\x1b[K\x1b[4;1H\x1b[K");
}

TEST(FrameRenderer, KeepsToTheWindow) {
    FrameRenderer renderer;
    // Only as many lines as rows; each cut at the width, and a full-width
    // line is not followed by a clear that would erase its last cell.
    EXPECT_EQ(renderer.render("abcdefgh\nxy\nhidden", 4, 2),
              "\x1b[H\x1b[2J\x1b[1;1Habcd\x1b[2;1Hxy\x1b[K");
}

TEST(FrameRenderer, RepaintsAfterResizeOrInvalidate) {
    FrameRenderer renderer;
    renderer.render("same", 10, 3);
    EXPECT_EQ(renderer.render("same", 12, 3), "\x1b[H\x1b[2J\x1b[1;1Hsame\x1b[K");
    renderer.invalidate();
    EXPECT_EQ(renderer.render("same", 12, 3), "\x1b[H\x1b[2J\x1b[1;1Hsame\x1b[K");
}

}  // namespace
}  // namespace kelvo::term
