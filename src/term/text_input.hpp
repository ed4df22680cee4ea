// A single-line text input: prompt, editable text with a cursor, placeholder,
// character limit, focus. UTF-8 aware: the cursor moves by code point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "term/message.hpp"
#include "term/style.hpp"

namespace kelvo::term {

class TextInput {
public:
    // Prompt "> ", no placeholder, no character limit, without focus.
    TextInput() = default;

    void setPrompt(std::string_view prompt) { prompt_ = prompt; }
    void setPlaceholder(std::string_view placeholder) { placeholder_ = placeholder; }
    void setPlaceholderStyle(const Style& style) { placeholderStyle_ = style; }
    // At most this many characters (code points); 0 for no limit. Longer text is cut.
    void setCharLimit(std::size_t limit);

    // Gives the input the keyboard and shows the cursor.
    void focus();
    void blur();
    bool focused() const { return focused_; }

    std::string value() const;
    // Replaces the text (control characters dropped, cut to the limit) and
    // puts the cursor at its end.
    void setValue(std::string_view text);
    // Cursor position in characters from the start.
    std::size_t cursor() const { return cursor_; }

    // Edits while focused; ignores keys and pastes otherwise.
    // Keys: printable characters insert; left/right/home/end, ctrl+b/ctrl+f,
    // ctrl+a/ctrl+e move; backspace (ctrl+h), delete (ctrl+d), ctrl+u (to
    // start), ctrl+k (to end), ctrl+w and alt+backspace (word before) delete.
    void update(const KeyMsg& key);
    // Inserts the pasted text, control characters dropped.
    void update(const PasteMsg& paste);

    // Prompt and text with the cursor as a reverse-video cell when focused;
    // the placeholder, muted, while the text is empty.
    std::string view() const;

private:
    void insert(std::string_view text);
    void handleKey(std::string_view key);

    std::string prompt_ = "> ";
    std::string placeholder_;
    Style placeholderStyle_{.foreground = 240};
    std::size_t limit_ = 0;
    bool focused_ = false;
    std::u32string text_;
    std::size_t cursor_ = 0;
};

}  // namespace kelvo::term
