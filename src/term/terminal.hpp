// The controlling terminal: raw mode, alternate screen, hidden cursor and
// bracketed paste, and their exact undoing on every way out of the program.
#pragma once

#include <string_view>

#include "packet/error.hpp"

namespace kelvo::term {

// Puts the terminal into raw mode (keeping the settings to restore), enters
// the alternate screen, hides the cursor and turns on bracketed paste. Installs
// handlers: SIGWINCH and SIGINT/SIGTERM/SIGHUP are reported through
// signalPipeFd(); crash signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL)
// restore the terminal and then take their previous course. One session at a time.
Error enterTerminal(int inputFd, int outputFd);

// Undoes enterTerminal exactly and puts back the previous signal handlers.
// Does nothing when no session is open.
void leaveTerminal();

// Read end of the pipe the signal handlers write to: 'W' for a resize, or a
// termination signal's number.
int signalPipeFd();

// Leaves the terminal and ends the process by the signal's default action, so
// the exit status is the conventional one for it.
[[noreturn]] void dieBySignal(int signal);

// The window size of the terminal at fd.
bool windowSize(int fd, int& columns, int& rows);

// "what: " and the text of errno, in lower case.
Error errnoError(std::string_view what);

// The exact bytes that undo the escape sequences enterTerminal writes.
inline constexpr char kLeaveSequence[] = "\x1b[0m\x1b[?2004l\x1b[?25h\x1b[?1049l";
inline constexpr char kEnterSequence[] = "\x1b[?1049h\x1b[?25l\x1b[?2004h\x1b[H\x1b[2J";

}  // namespace kelvo::term
