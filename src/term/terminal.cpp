#include "term/terminal.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "base/system_error.hpp"

namespace kelvo::term {

namespace {

// Reported to the loop, which redraws or stops.
constexpr int kNotifiedSignals[] = {SIGWINCH, SIGCONT};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// Default action: end the process. The loop restores the terminal and ends it;
// the real-time signals (SIGRTMIN to SIGRTMAX) join these.
constexpr int kTerminationSignals[] = {
    SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// Default action: end with a core dump. Handled at once, so a core shows the
// program where the signal found it.
constexpr int kCoreSignals[] = {SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ};
// Faults of the program itself: handled even when ignored, since the kernel
// ends the process for them all the same.
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// What the signal handlers need; written before `active` is set.
struct Session {
    int inputFd = -1;
    int outputFd = -1;
    termios saved{};
    termios raw{};
    int pipe[2] = {-1, -1};
    bool installed[NSIG]{};
    struct sigaction previous[NSIG]{};
    struct sigaction ours[NSIG]{};
};
Session session;
// Set while the terminal is in raw mode; whoever clears it restores the terminal.
std::atomic<bool> active{false};
std::atomic<int> pendingTermination{0};
std::atomic<unsigned> continues{0};

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Only the terminal's foreground process group may set it; from the
// background, tcsetattr would raise SIGTTOU, which our handler turns into an
// endless restart. (tcgetpgrp and getpgrp are async-signal-safe.)
bool foreground() { return ::tcgetpgrp(session.inputFd) == ::getpgrp(); }

// Async-signal-safe: one write of a fixed sequence and tcsetattr.
void restoreFromSignal() {
    if (!active.exchange(false) || !foreground()) return;
    [[maybe_unused]] ssize_t n =
        ::write(session.outputFd, kLeaveSequence, sizeof kLeaveSequence - 1);
    ::tcsetattr(session.inputFd, TCSANOW, &session.saved);
}

void notify(int signal) {
    const int savedErrno = errno;
    const char code = static_cast<char>(signal);
    [[maybe_unused]] ssize_t n = ::write(session.pipe[1], &code, 1);
    errno = savedErrno;
}

void onNotify(int signal) {
    if (signal == SIGCONT) continues.fetch_add(1);
    notify(signal);
}

void onTermination(int signal) {
    // The loop restores the terminal and exits; if it has not managed by the
    // second signal, do it here.
    if (pendingTermination.exchange(signal) != 0) {
        restoreFromSignal();
        ::signal(signal, SIG_DFL);
        ::raise(signal);  // delivered as soon as this handler returns
        return;
    }
    notify(signal);
}

void onFatal(int signal) {
    restoreFromSignal();
    // Hand the signal on to what was there before (a default core dump, or a
    // sanitizer's report); SA_NODEFER lets the raise through at once.
    ::sigaction(signal, &session.previous[signal], nullptr);
    ::raise(signal);
}

// Installs handler unless the signal is ignored and evenIfIgnored is off.
void install(int signal, void (*handler)(int), int flags, bool evenIfIgnored = false) {
    struct sigaction& previous = session.previous[signal];
    if (::sigaction(signal, nullptr, &previous) != 0) return;
    const bool ignored = !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN;
    if (ignored && !evenIfIgnored) return;
    struct sigaction& action = session.ours[signal];
    action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    session.installed[signal] = ::sigaction(signal, &action, nullptr) == 0;
}

void installHandlers() {
    for (int s : kNotifiedSignals) install(s, onNotify, SA_RESTART, true);
    for (int s : kTerminationSignals) install(s, onTermination, SA_RESTART);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) install(s, onTermination, SA_RESTART);
    for (int s : kCoreSignals) install(s, onFatal, SA_NODEFER);
    for (int s : kCrashSignals) install(s, onFatal, SA_NODEFER, true);
}

void restoreHandlers() {
    for (int s = 1; s < NSIG; ++s) {
        if (session.installed[s]) ::sigaction(s, &session.previous[s], nullptr);
        session.installed[s] = false;
    }
}

}  // namespace

Error enterTerminal(int inputFd, int outputFd) {
    if (active.load()) return Error("the terminal is already in use");
    termios saved{};
    if (::tcgetattr(inputFd, &saved) != 0) return systemError("reading terminal settings", errno);
    if (::pipe2(session.pipe, O_CLOEXEC | O_NONBLOCK) != 0) return systemError("signal pipe", errno);
    session.inputFd = inputFd;
    session.outputFd = outputFd;
    session.saved = saved;
    pendingTermination.store(0);
    continues.store(0);

    termios raw = saved;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    session.raw = raw;
    installHandlers();
    active.store(true);
    // Started in the background, this stops on SIGTTOU's default action until
    // the shell brings the process to the foreground; so the stop signals get
    // their handlers only afterwards.
    if (::tcsetattr(inputFd, TCSANOW, &raw) != 0) {
        const Error err = systemError("setting raw mode", errno);
        leaveTerminal();
        return err;
    }
    for (int s : kStopSignals) install(s, onNotify, SA_RESTART);
    writeAll(outputFd, kEnterSequence, sizeof kEnterSequence - 1);
    return {};
}

void leaveTerminal() {
    releaseTerminal();
    if (session.pipe[0] >= 0) {
        restoreHandlers();
        ::close(session.pipe[0]);
        ::close(session.pipe[1]);
        session.pipe[0] = session.pipe[1] = -1;
    }
}

void releaseTerminal() {
    if (active.exchange(false) && foreground()) {
        writeAll(session.outputFd, kLeaveSequence, sizeof kLeaveSequence - 1);
        ::tcsetattr(session.inputFd, TCSANOW, &session.saved);
    }
}

bool reclaimTerminal() {
    if (session.pipe[0] < 0 || !foreground()) return false;
    active.store(true);
    ::tcsetattr(session.inputFd, TCSANOW, &session.raw);
    writeAll(session.outputFd, kEnterSequence, sizeof kEnterSequence - 1);
    return true;
}

bool canStop(int signal) {
    return session.pipe[0] >= 0 && signal > 0 && signal < NSIG && session.installed[signal];
}

void stopBySignal(int signal, bool groupWide) {
    releaseTerminal();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction byDefault = ignore;
    byDefault.sa_handler = SIG_DFL;
    if (groupWide) {
        // The rest of the group stops as on a typed Ctrl-Z; this process
        // ignores that copy and stops below, on this thread, before it goes on.
        ::sigaction(signal, &ignore, nullptr);
        ::kill(0, signal);
    }
    ::sigaction(signal, &byDefault, nullptr);
    sigset_t set;
    sigset_t before;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, &before);
    ::raise(signal);  // stops here until continued
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (session.installed[signal]) ::sigaction(signal, &session.ours[signal], nullptr);
}

unsigned continueCount() { return continues.load(); }

int signalPipeFd() { return session.pipe[0]; }

void dieBySignal(int signal) {
    leaveTerminal();
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

bool windowSize(int fd, int& columns, int& rows) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

}  // namespace kelvo::term
