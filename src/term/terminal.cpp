#include "term/terminal.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace kelvo::term {

namespace {

constexpr int kResizeSignals[] = {SIGWINCH};
constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// What the signal handlers need; written before `active` is set.
struct Session {
    int inputFd = -1;
    int outputFd = -1;
    termios saved{};
    int pipe[2] = {-1, -1};
    struct sigaction previous[NSIG]{};
};
Session session;
// Set while the terminal is in raw mode; whoever clears it restores the terminal.
std::atomic<bool> active{false};
std::atomic<int> pendingTermination{0};

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Async-signal-safe: one write of a fixed sequence and tcsetattr.
void restoreFromSignal() {
    if (!active.exchange(false)) return;
    [[maybe_unused]] ssize_t n =
        ::write(session.outputFd, kLeaveSequence, sizeof kLeaveSequence - 1);
    ::tcsetattr(session.inputFd, TCSANOW, &session.saved);
}

void notify(char code) {
    const int savedErrno = errno;
    [[maybe_unused]] ssize_t n = ::write(session.pipe[1], &code, 1);
    errno = savedErrno;
}

void onResize(int) { notify('W'); }

void onTermination(int signal) {
    // The loop restores the terminal and exits; if it has not managed by the
    // second signal, do it here.
    if (pendingTermination.exchange(signal) != 0) {
        restoreFromSignal();
        ::signal(signal, SIG_DFL);
        ::raise(signal);  // delivered as soon as this handler returns
        return;
    }
    notify(static_cast<char>(signal));
}

void onCrash(int signal) {
    restoreFromSignal();
    // Hand the signal on to what was there before (a default core dump, or a
    // sanitizer's report); SA_NODEFER lets the raise through at once.
    ::sigaction(signal, &session.previous[signal], nullptr);
    ::raise(signal);
}

void install(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(signal, &action, &session.previous[signal]);
}

void installHandlers() {
    for (int s : kResizeSignals) install(s, onResize, SA_RESTART);
    for (int s : kTerminationSignals) install(s, onTermination, SA_RESTART);
    for (int s : kCrashSignals) install(s, onCrash, SA_NODEFER);
}

void restoreHandlers() {
    for (int s : kResizeSignals) ::sigaction(s, &session.previous[s], nullptr);
    for (int s : kTerminationSignals) ::sigaction(s, &session.previous[s], nullptr);
    for (int s : kCrashSignals) ::sigaction(s, &session.previous[s], nullptr);
}

Error systemError(const char* what) { return errnoError(what); }

}  // namespace

Error errnoError(std::string_view what) {
    // Lower case like every other error text of ours ("no such device").
    std::string text = std::strerror(errno);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return Error(std::string(what) + ": " + text);
}

Error enterTerminal(int inputFd, int outputFd) {
    if (active.load()) return Error("the terminal is already in use");
    termios saved{};
    if (::tcgetattr(inputFd, &saved) != 0) return systemError("reading terminal settings");
    if (::pipe2(session.pipe, O_CLOEXEC | O_NONBLOCK) != 0) return systemError("signal pipe");
    session.inputFd = inputFd;
    session.outputFd = outputFd;
    session.saved = saved;
    pendingTermination.store(0);

    termios raw = saved;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    installHandlers();
    active.store(true);
    if (::tcsetattr(inputFd, TCSANOW, &raw) != 0) {
        const Error err = systemError("setting raw mode");
        leaveTerminal();
        return err;
    }
    writeAll(outputFd, kEnterSequence, sizeof kEnterSequence - 1);
    return {};
}

void leaveTerminal() {
    if (active.exchange(false)) {
        writeAll(session.outputFd, kLeaveSequence, sizeof kLeaveSequence - 1);
        ::tcsetattr(session.inputFd, TCSANOW, &session.saved);
    }
    if (session.pipe[0] >= 0) {
        restoreHandlers();
        ::close(session.pipe[0]);
        ::close(session.pipe[1]);
        session.pipe[0] = session.pipe[1] = -1;
    }
}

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
