// The last step of every output: text to a file descriptor. The colour switch
// (--color, NO_COLOR) lives here, so printers write their escapes as always
// and one place drops them.
#pragma once

#include <string>

#include "base/error.hpp"

namespace kelvo {

// Whether escape sequences reach the output. On unless switched off.
bool outputColorEnabled();
void setOutputColor(bool on);

// Removes every escape sequence: ESC "[", parameter and intermediate bytes,
// one final byte. Our printers' text holds no other ESC: text fields reach
// them with control characters already made visible.
void stripEscapes(std::string& text);

// Writes all of `text` to fd, without escapes when colour is off (`text` may
// be changed). A failed write is "write: " and the system's error; a reader
// that closed the pipe ends the process through SIGPIPE before that.
Error writeOutput(int fd, std::string& text);

}  // namespace kelvo
