// The controlling terminal: raw mode, alternate screen, hidden cursor and
// bracketed paste, their exact undoing on every way out of the program, and
// giving the terminal back and taking it again around a job-control stop.
#pragma once

#include "base/error.hpp"

namespace kelvo::term {

// Puts the terminal into raw mode (keeping the settings to restore), enters
// the alternate screen, hides the cursor and turns on bracketed paste.
// Installs handlers for every signal that would end or stop the process,
// except those ignored when the session opens (nohup's SIGHUP stays ignored):
// - SIGWINCH, SIGCONT, the stop signals (SIGTSTP, SIGTTIN, SIGTTOU) and the
//   signals whose default action ends the process without a core dump are
//   reported through signalPipeFd(); a second such ending signal before the
//   loop has acted restores the terminal and ends the process in the handler;
// - the signals that dump core (crashes, SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU,
//   SIGXFSZ) restore the terminal in the handler and take their previous course.
// One session at a time.
Error enterTerminal(int inputFd, int outputFd);

// Undoes enterTerminal exactly and puts back the previous signal handlers.
// Does nothing when no session is open.
void leaveTerminal();

// Read end of the pipe the signal handlers write to: one byte per signal,
// the signal's number.
int signalPipeFd();

// Leaves the terminal and ends the process by the signal's default action, so
// the exit status is the conventional one for it.
[[noreturn]] void dieBySignal(int signal);

// Whether the process may stop on this stop signal: it was not ignored when
// the session opened (a shell without job control ignores SIGTSTP).
bool canStop(int signal);

// Gives the terminal back as it was before the session (settings, normal
// screen, visible cursor), keeping the session's handlers. Nothing is done
// unless the process owns the terminal: a background process cannot set it.
void releaseTerminal();

// Takes the terminal again after releaseTerminal, or after the process was
// stopped without releasing it (SIGSTOP): raw mode, alternate screen, cleared.
// False, touching nothing, when the process is not in the foreground.
bool reclaimTerminal();

// Stops the process as the stop signal's default action does, the terminal
// released first; returns once the process is continued. groupWide sends it
// to the whole process group, as the terminal does for a typed Ctrl-Z. A stop
// the kernel discards (an orphaned process group) returns at once.
void stopBySignal(int signal, bool groupWide);

// How many times the process has been continued (SIGCONT) in this session.
unsigned continueCount();

// The window size of the terminal at fd.
bool windowSize(int fd, int& columns, int& rows);

// The exact bytes that undo the escape sequences enterTerminal writes.
inline constexpr char kLeaveSequence[] = "\x1b[0m\x1b[?2004l\x1b[?25h\x1b[?1049l";
inline constexpr char kEnterSequence[] = "\x1b[?1049h\x1b[?25l\x1b[?2004h\x1b[H\x1b[2J";

}  // namespace kelvo::term
