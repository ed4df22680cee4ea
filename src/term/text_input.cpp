/*
 * A one-line editor that keeps its text as UTF-32, so the cursor, deletion and the character limit
 * all count code points. Keys and pastes reach it through update, and only while focused. Every
 * insertion goes through insert, which drops control characters, turns bad bytes into U+FFFD and
 * applies the limit. view converts the text back to UTF-8 and marks the cursor cell in reverse
 * video.
 */
#include "term/text_input.hpp"

#include "base/utf8.hpp"
#include "term/width.hpp"

namespace kelvo::term {

namespace {

// C0 controls, DEL and the C1 range 0x80 to 0x9F.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string toUtf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) appendUtf8(out, c);
    return out;
}

// The one character a key name stands for, or 0 when it names another key.
char32_t printableKey(std::string_view name) {
    if (name.empty()) return 0;
    const Utf8Char ch = decodeUtf8(name, 0);
    // The name must be exactly one code point: "a" gives 'a', while "left" decodes 'l' with length
    // 1, not 4, and gives 0.
    if (!ch.valid || ch.length != name.size() || isControl(ch.codePoint)) return 0;
    return ch.codePoint;
}

// The ideographic space counts as a word separator as well.
bool isSpace(char32_t c) { return c == ' ' || c == 0x3000; }

}  // namespace

void TextInput::setCharLimit(std::size_t limit) {
    limit_ = limit;
    // Clamping the cursor keeps it inside the shortened text.
    if (limit_ > 0 && text_.size() > limit_) {
        text_.resize(limit_);
        cursor_ = std::min(cursor_, text_.size());
    }
}

void TextInput::focus() { focused_ = true; }

void TextInput::blur() { focused_ = false; }

std::string TextInput::value() const { return toUtf8(text_); }

void TextInput::setValue(std::string_view text) {
    text_.clear();
    cursor_ = 0;
    // With the cursor at 0, insert leaves it at the end of the filtered text.
    insert(text);
}

void TextInput::insert(std::string_view text) {
    std::u32string add;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char ch = decodeUtf8(text, i);
        i += ch.length;
        // An undecodable sequence becomes one U+FFFD, and decoding goes on after it.
        if (!ch.valid) {
            add += U'\uFFFD';
        } else if (!isControl(ch.codePoint)) {
            add += ch.codePoint;
        }
    }
    if (limit_ > 0) {
        // For example, with limit 5 and 3 characters held, a paste of "abcd" keeps only "ab".
        const std::size_t room = limit_ > text_.size() ? limit_ - text_.size() : 0;
        if (add.size() > room) add.resize(room);
    }
    text_.insert(cursor_, add);
    cursor_ += add.size();
}

void TextInput::handleKey(std::string_view key) {
    // This goes through insert, so the limit also applies to typed characters.
    if (const char32_t c = printableKey(key)) {
        std::string utf8;
        appendUtf8(utf8, c);
        insert(utf8);
    } else if (key == "left" || key == "ctrl+b") {
        if (cursor_ > 0) --cursor_;
    } else if (key == "right" || key == "ctrl+f") {
        if (cursor_ < text_.size()) ++cursor_;
    } else if (key == "home" || key == "ctrl+a") {
        cursor_ = 0;
    } else if (key == "end" || key == "ctrl+e") {
        cursor_ = text_.size();
    } else if (key == "backspace" || key == "ctrl+h") {
        // The pre-decrement makes this delete the character to the left of the cursor.
        if (cursor_ > 0) text_.erase(--cursor_, 1);
    } else if (key == "delete" || key == "ctrl+d") {
        if (cursor_ < text_.size()) text_.erase(cursor_, 1);
    } else if (key == "ctrl+u") {
        text_.erase(0, cursor_);
        cursor_ = 0;
    } else if (key == "ctrl+k") {
        text_.erase(cursor_);
    } else if (key == "ctrl+w" || key == "alt+backspace") {
        // First the spaces before the cursor are skipped, then the word: "foo bar  " with the
        // cursor at the end keeps "foo ".
        std::size_t start = cursor_;
        while (start > 0 && isSpace(text_[start - 1])) --start;
        while (start > 0 && !isSpace(text_[start - 1])) --start;
        text_.erase(start, cursor_ - start);
        cursor_ = start;
    }
}

void TextInput::update(const KeyMsg& key) {
    if (focused_) handleKey(key.key);
}

void TextInput::update(const PasteMsg& paste) {
    if (focused_) insert(paste.text);
}

std::string TextInput::view() const {
    static const Style cursorStyle{.reverse = true};
    std::string out = prompt_;
    if (text_.empty() && !placeholder_.empty()) {
        // An empty input with no focus shows only the muted placeholder.
        if (!focused_) return out + placeholderStyle_.render(placeholder_);
        const Utf8Char first = decodeUtf8(placeholder_, 0);
        // While focused, the first code point of the placeholder becomes the reverse-video cursor
        // cell.
        out += cursorStyle.render(std::string_view(placeholder_).substr(0, first.length));
        out += placeholderStyle_.render(std::string_view(placeholder_).substr(first.length));
        return out;
    }
    out += toUtf8(std::u32string_view(text_).substr(0, cursor_));
    if (!focused_) return out + toUtf8(std::u32string_view(text_).substr(cursor_));
    const std::u32string_view under =
        cursor_ < text_.size() ? std::u32string_view(text_).substr(cursor_, 1) : U" ";
    out += cursorStyle.render(toUtf8(under));
    if (cursor_ < text_.size()) out += toUtf8(std::u32string_view(text_).substr(cursor_ + 1));
    return out;
}

}  // namespace kelvo::term
