/*
 * Tests TextInput by feeding key names and paste messages through update() and checking value(),
 * cursor() and view(). The fixture turns colours on for each test and restores the earlier setting
 * afterwards, because the view expectations contain escape sequences. The edit cases each start
 * from a fresh, focused input.
 */
#include "term/text_input.hpp"

#include <gtest/gtest.h>

namespace kelvo::term {
namespace {

class ColorOn : public testing::Test {
protected:
    // Saves the global colour flag before forcing it on, so TearDown can put back whatever the
    // test environment had set.
    void SetUp() override {
        before_ = colorEnabled();
        setColorEnabled(true);
    }
    void TearDown() override { setColorEnabled(before_); }

    // Sends each name as one KeyMsg, in order.
    void keys(TextInput& input, std::initializer_list<const char*> names) {
        for (const char* name : names) input.update(KeyMsg{name});
    }

private:
    bool before_ = false;
};

using TextInputTest = ColorOn;

TEST_F(TextInputTest, EditsWithCursorKeys) {
    struct Case {
        std::vector<const char*> keys;
        const char* value;
        // Cursor position counted in characters, not bytes: after "é", "日", left, backspace, "x"
        // it is 1.
        std::size_t cursor;
    };
    // The ctrl+w case expects the word before the cursor and the spaces after it to go, leaving
    // "s=1 ". The edge case expects boundary keys on an empty input to change nothing.
    const Case cases[] = {
        {{"a", "b", "c"}, "abc", 3},
        {{"a", "b", "c", "left", "left", "X"}, "aXbc", 2},
        {{"a", "b", "home", "X", "end", "Y"}, "XabY", 4},
        {{"a", "b", "ctrl+a", "X", "ctrl+e", "Y"}, "XabY", 4},
        {{"a", "b", "c", "backspace"}, "ab", 2},
        {{"a", "b", "c", "home", "delete"}, "bc", 0},
        {{"a", "b", "c", "left", "ctrl+u"}, "c", 0},
        {{"a", "b", "c", "left", "left", "ctrl+k"}, "a", 1},
        {{"s", "=", "1", " ", "m", "=", "A", " ", " ", "ctrl+w"}, "s=1 ", 4},
        {{"home", "left", "backspace", "end", "right", "delete"}, "", 0},  // edges
        {{"é", "日", "left", "backspace", "x"}, "x日", 1},                 // by character
        {{"a", "up", "tab", "f5", "enter", "b"}, "ab", 2},               // non-text keys
    };
    for (const Case& c : cases) {
        TextInput input;
        input.focus();
        for (const char* k : c.keys) input.update(KeyMsg{k});
        EXPECT_EQ(input.value(), c.value) << testing::PrintToString(c.keys);
        EXPECT_EQ(input.cursor(), c.cursor) << testing::PrintToString(c.keys);
    }
}

// Keys and pastes sent while unfocused must be dropped, both before the first focus() and after
// blur().
TEST_F(TextInputTest, UnfocusedInputIgnoresKeys) {
    TextInput input;
    keys(input, {"a"});
    input.update(PasteMsg{"pasted"});
    EXPECT_EQ(input.value(), "");
    input.focus();
    keys(input, {"a"});
    input.blur();
    keys(input, {"b", "backspace"});
    EXPECT_EQ(input.value(), "a");
}

TEST_F(TextInputTest, PasteInsertsTextWithoutControls) {
    TextInput input;
    input.focus();
    keys(input, {"[", "]", "left"});
    // The cursor sits between the brackets, so the cleaned text must land inside them. The
    // expected value shows which pasted bytes are removed and which stray byte is replaced.
    input.update(PasteMsg{"m=\x1b[31mATT\nITUDE\t\xc2\x9b\xff"});
    EXPECT_EQ(input.value(), "[m=[31mATTITUDE\xEF\xBF\xBD]");
}

// The limit counts characters, so two wide characters plus two ASCII letters fill it. A paste into
// a full input adds nothing, and setValue cuts the value and puts the cursor at its end.
TEST_F(TextInputTest, CharLimitCountsCharacters) {
    TextInput input;
    input.setCharLimit(4);
    input.focus();
    keys(input, {"日", "本", "a", "b", "c"});
    EXPECT_EQ(input.value(), "日本ab");
    input.update(PasteMsg{"xyz"});
    EXPECT_EQ(input.value(), "日本ab");
    input.setValue("123456");
    EXPECT_EQ(input.value(), "1234");
    EXPECT_EQ(input.cursor(), 4u);
}

// Unfocused, the placeholder is shown in its own style with no cursor. Focused, the cursor cell
// gets its own escape pair: over the first placeholder character, over a space past the end of the
// text, or over the character it stands on.
TEST_F(TextInputTest, ViewShowsCursorAndPlaceholder) {
    TextInput input;
    input.setPlaceholder("type");
    EXPECT_EQ(input.view(), "> \x1b[38;5;240mtype\x1b[0m");
    input.focus();
    EXPECT_EQ(input.view(), "> \x1b[7mt\x1b[0m\x1b[38;5;240mype\x1b[0m");
    keys(input, {"a", "b"});
    EXPECT_EQ(input.view(), "> ab\x1b[7m \x1b[0m");
    keys(input, {"left"});
    EXPECT_EQ(input.view(), "> a\x1b[7mb\x1b[0m");
    input.blur();
    EXPECT_EQ(input.view(), "> ab");
    input.setPrompt("$ ");
    EXPECT_EQ(input.view(), "$ ab");
}

}  // namespace
}  // namespace kelvo::term
