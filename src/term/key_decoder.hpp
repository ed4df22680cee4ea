// Turns the bytes a terminal sends into named keys and pasted texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::term {

struct InputEvent {
    enum class Kind { key, paste };
    Kind kind = Kind::key;
    // Key: its name ("q", "é", "enter", "ctrl+c", "up", "alt+left", "f5").
    // ESC before a printable key is "esc" and that key, never Alt with it.
    // Paste: the pasted bytes as they came.
    std::string text;

    bool operator==(const InputEvent&) const = default;
};

// Decodes the whole keys at the front of the bytes. An escape sequence or
// UTF-8 character cut off by the end is left unconsumed for the next read,
// unless flush is set (no more bytes came within a short wait): then a lone
// ESC is the "esc" key and other unfinished sequences are dropped. Sequences
// it does not know are skipped.
struct DecodedInput {
    std::vector<InputEvent> events;
    std::size_t consumed = 0;
};
DecodedInput decodeKeys(std::string_view bytes, bool flush);

// The stateful side: keeps unconsumed bytes and whether a bracketed paste is
// open, so a paste split over several reads still arrives as pasted text.
class KeyDecoder {
public:
    void feed(std::string_view bytes);
    // Events decoded so far; with flush, unfinished sequences are settled.
    std::vector<InputEvent> take(bool flush);
    // Whether bytes wait for more input (the caller then flushes after a short wait).
    bool hasPending() const { return !pending_.empty() || (inPaste_ && !paste_.empty()); }

private:
    std::string pending_;
    bool inPaste_ = false;
    std::string paste_;
};

}  // namespace kelvo::term
