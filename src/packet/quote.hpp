// Quoting of user-supplied text in error messages: double quotes with
// backslash escapes, so control bytes and invalid UTF-8 stay visible.
#pragma once

#include <string>
#include <string_view>

namespace kelvo {

// "a\tb" for a<TAB>b; printable UTF-8 is kept, other bytes become \xNN or \uNNNN.
std::string quoteText(std::string_view text);

// 'x' for one character (the first UTF-8 sequence of `text`), escaped likewise.
std::string quoteChar(std::string_view text);

// Length of the UTF-8 sequence at the start of `text` (1 for an invalid byte).
std::size_t utf8SequenceLength(std::string_view text);

}  // namespace kelvo
