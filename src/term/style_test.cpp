/*
 * Tests of style rendering, vertical joining and colour detection, each compared as exact output
 * strings. Tests that check escape sequences or layout set the process-wide colour switch through
 * ColorSwitch, so one test's setting cannot leak into the next. The environment test saves
 * NO_COLOR and TERM, runs a table of cases and then puts both back.
 */
#include "term/style.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "term/width.hpp"

namespace kelvo::term {
namespace {

// Sets the colour switch for one test and puts it back afterwards.
class ColorSwitch {
public:
    // The switch is global, so the value in effect before the test is captured before it is
    // changed.
    explicit ColorSwitch(bool on) : before_(colorEnabled()) { setColorEnabled(on); }
    ~ColorSwitch() { setColorEnabled(before_); }

private:
    bool before_;
};

// Used for "─", which is several bytes in UTF-8, so it is repeated as a string and not as a char
// count.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const Style kActiveTab{.foreground = 220, .bold = true, .underline = true,
                       .paddingLeft = 2, .paddingRight = 2};

TEST(Style, EncodesAttributesWithPaddingOutside) {
    ColorSwitch color(true);
    // The two padding spaces on each side stay outside the escape sequences, so they never take
    // the colour or the underline.
    EXPECT_EQ(kActiveTab.render(" 1:Stream "),
              "  \x1b[1m\x1b[4m\x1b[38;5;220m 1:Stream \x1b[0m  ");
    EXPECT_EQ(Style{.foreground = 240}.render("x"), "\x1b[38;5;240mx\x1b[0m");
    EXPECT_EQ(Style{}.render("plain"), "plain");
    // The 13-column label plus 2 + 2 padding gives 17, so the escapes add no columns.
    EXPECT_EQ(displayWidth(kActiveTab.render(" 2:Bandwidth ")), 17);
}

TEST(Style, FillsLinesToTheWidestLine) {
    ColorSwitch color(false);
    // The trailing newline makes an empty third line, which is also filled to the 4 columns of
    // "abcd".
    EXPECT_EQ(Style{}.render("ab\nabcd\n"), "ab  \nabcd\n    ");
}

TEST(Style, BottomBorderAtFixedWidthIsARuleWithoutCorners) {
    ColorSwitch color(true);
    const Style bar{.border = BorderSet::normal, .borderTop = false, .borderRight = false,
                    .borderLeft = false, .borderForeground = 238, .width = 12};
    // With the left and right sides off, the bottom rule has no corner characters and is exactly
    // width (12) dashes, coloured by borderForeground.
    EXPECT_EQ(bar.render("tabs"),
              "tabs        \n\x1b[38;5;238m" + repeat("─", 12) + "\x1b[0m");
}

TEST(Style, FixedWidthWrapsLongerContent) {
    ColorSwitch color(false);
    const Style bar{.border = BorderSet::normal, .borderTop = false, .borderRight = false,
                    .borderLeft = false, .width = 4};
    // Width 4 wraps ten characters into abcd, efgh and ij, and the last line is filled to "ij  ".
    EXPECT_EQ(bar.render("abcdefghij"), "abcd\nefgh\nij  \n────");
    // Padding counts inside the width.
    const Style padded{.paddingLeft = 1, .paddingRight = 1, .width = 4};
    // Padding of 1 + 1 inside width 4 leaves 2 content columns, so "abcde" becomes ab, cd and e.
    EXPECT_EQ(padded.render("abcde"), " ab \n cd \n e  ");
}

TEST(Style, RoundedBoxOnAllSides) {
    ColorSwitch color(false);
    const Style box{.paddingLeft = 1, .paddingRight = 1, .border = BorderSet::rounded};
    // "filter  x" is 9 columns, plus 2 padding and 2 border columns, giving 13 per line.
    EXPECT_EQ(box.render("filter  x"), "╭───────────╮\n│ filter  x │\n╰───────────╯");
    EXPECT_EQ(Style{.border = BorderSet::normal}.render("a\nbcd"),
              "┌───┐\n│a  │\n│bcd│\n└───┘");
}

TEST(Style, SameLayoutWithColourOnAndOff) {
    const Style box{.foreground = 39, .bold = true, .paddingLeft = 1, .paddingRight = 1,
                    .border = BorderSet::rounded, .borderForeground = 220};
    std::string colored;
    std::string plain;
    {
        ColorSwitch color(true);
        colored = box.render("日本 text\nx");
    }
    {
        ColorSwitch color(false);
        plain = box.render("日本 text\nx");
    }
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    EXPECT_NE(colored.find('\x1b'), std::string::npos);
    const auto coloredLines = splitLines(colored);
    const auto plainLines = splitLines(plain);
    ASSERT_EQ(coloredLines.size(), plainLines.size());
    for (std::size_t i = 0; i < plainLines.size(); ++i) {
        EXPECT_EQ(displayWidth(coloredLines[i]), displayWidth(plainLines[i]));
        // The two wide characters take 2 columns each: 4 + 1 + 4 = 9, plus 2 padding and 2 border
        // columns = 13, whether colour is on or off.
        EXPECT_EQ(displayWidth(plainLines[i]), 13);
    }
}

TEST(JoinVertical, LeftAlignsAndFillsToTheWidestLine) {
    ColorSwitch color(true);
    const std::string styled = Style{.foreground = 1}.render("ab");
    // The styled "ab" is 2 columns wide, so 2 spaces go after its reset sequence; "x\ny" is split
    // into two lines.
    EXPECT_EQ(joinVertical({"abcd", styled, "x\ny"}), "abcd\n" + styled + "  \nx   \ny   ");
    // An empty block still makes one line, filled to 3 spaces.
    EXPECT_EQ(joinVertical({"", "abc"}), "   \nabc");
}

TEST(ColorSupport, NoColorAndDumbTerminalsTurnColourOff) {
    const char* oldNoColor = std::getenv("NO_COLOR");
    const char* oldTerm = std::getenv("TERM");
    // The strings from getenv may change once setenv runs, so the values are copied here.
    const std::string savedNoColor = oldNoColor ? oldNoColor : "";
    const std::string savedTerm = oldTerm ? oldTerm : "";

    struct Case {
        const char* noColor;  // null: unset
        const char* term;
        bool color;
    };
    const Case cases[] = {
        {nullptr, "xterm-256color", true},
        {"", "xterm-256color", true},  // set but empty does not count
        {"1", "xterm-256color", false},
        {nullptr, "dumb", false},
        {nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        // A null entry means unset, so the variable is removed and not set to an empty string.
        c.noColor ? setenv("NO_COLOR", c.noColor, 1) : unsetenv("NO_COLOR");
        c.term ? setenv("TERM", c.term, 1) : unsetenv("TERM");
        EXPECT_EQ(detectColorSupport(), c.color)
            << (c.noColor ? c.noColor : "(unset)") << " " << (c.term ? c.term : "(unset)");
    }
    // The saved pointers only tell whether each variable existed; the values come from the copies.
    oldNoColor ? setenv("NO_COLOR", savedNoColor.c_str(), 1) : unsetenv("NO_COLOR");
    oldTerm ? setenv("TERM", savedTerm.c_str(), 1) : unsetenv("TERM");
}

}  // namespace
}  // namespace kelvo::term
