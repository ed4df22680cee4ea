// Makes text that came off the wire safe to put on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace kelvo {

// Characters a terminal would act on or hide rather than show: C0 and C1
// controls, DEL, and the invisible format characters (soft hyphen,
// zero-width characters and direction marks, line and paragraph separators,
// bidirectional embeddings, overrides and isolates, word joiner and
// invisible operators, byte-order mark, interlinear annotation marks,
// non-characters U+FFFE and U+FFFF).
bool isHiddenOrControl(char32_t c);

// Control characters below 0x20 and DEL become visible escapes such as
// "\x1b", the other characters of isHiddenOrControl escapes such as "\u009b"
// or "\u202e", and every byte of invalid UTF-8 becomes U+FFFD. The backslash
// itself becomes "\\", so that the text "\x1b" on the wire reads "\\x1b" and
// never looks like an escaped ESC. Everything else is kept as it is.
std::string sanitizeForTerminal(std::string_view text);
// The same, appended to out.
void appendSanitized(std::string& out, std::string_view text);

}  // namespace kelvo
