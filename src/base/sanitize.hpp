// Makes text that came off the wire safe to put on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace kelvo {

// Control characters (below 0x20, DEL) become visible escapes such as "\x1b",
// C1 controls (U+0080 to U+009F) escapes such as "\u009b", and every byte of
// invalid UTF-8 becomes U+FFFD. Everything else is kept as it is.
std::string sanitizeForTerminal(std::string_view text);
// The same, appended to out.
void appendSanitized(std::string& out, std::string_view text);

}  // namespace kelvo
