/*
 * Does the I/O side of the event loop. open enters terminal mode, or takes a fixed size from the
 * options when not on a terminal. draw writes each rendered frame. wait polls input, a wake-up
 * eventfd and the signal pipe, with a timeout set by the nearest deadline. Input goes through
 * KeyDecoder, and an escape timeout flushes cut-off sequences. Signals drive resizes, stops and
 * continues, with suspended_ gating drawing and input. WakeUp lets other code interrupt poll: ring
 * bumps the eventfd counter and drain clears it.
 */
#include "term/program.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/system_error.hpp"
#include "term/terminal.hpp"

namespace kelvo::term::detail {

namespace {

// Retries on EINTR and after partial writes. On EAGAIN it waits up to 100 ms for the fd to become
// writable, then retries. A zero-byte write or any other error fails.
Error writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) return systemError("writing to the terminal", errno);
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

// Non-blocking, so ring and drain never block. If eventfd fails, fd_ is negative and the
// destructor skips close.
WakeUp::WakeUp() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeUp::~WakeUp() {
    if (fd_ >= 0) ::close(fd_);
}

void WakeUp::ring() {
    const std::uint64_t one = 1;
    // The result is ignored; a counter that is already nonzero keeps the fd readable anyway.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

void WakeUp::drain() {
    std::uint64_t count = 0;
    // Without EFD_SEMAPHORE, one read resets the counter to zero however many rings piled up.
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

LoopIO::LoopIO(const ProgramOptions& options) : options_(options) {}

LoopIO::~LoopIO() {
    // The terminal is restored only if open entered it.
    if (entered_) leaveTerminal();
}

Error LoopIO::open() {
    // Without a terminal no mode is entered, so wait never polls the signal pipe.
    if (!options_.terminal) {
        columns_ = options_.columns;
        rows_ = options_.rows;
        return {};
    }
    if (!::isatty(options_.inputFd) || !::isatty(options_.outputFd)) {
        return Error("standard input/output is not a terminal");
    }
    if (Error err = enterTerminal(options_.inputFd, options_.outputFd); err.failed()) return err;
    entered_ = true;
    // Falls back to 80 by 24 when the size cannot be read.
    if (!windowSize(options_.outputFd, columns_, rows_)) columns_ = 80, rows_ = 24;
    return {};
}

Error LoopIO::draw(std::string_view view) {
    // Returns before clearing dirty_, so the frame is still owed once resumed.
    if (suspended_) return {};
    dirty_ = false;
    // frameDue_ spaces frames: wakeAt will not wake for the next frame before this instant.
    frameDue_ = Clock::now() + options_.frameInterval;
    return writeAll(options_.outputFd, renderer_.render(view, columns_, rows_));
}

void LoopIO::readInput(Clock::time_point now, Events& out) {
    char buf[4096];
    const ssize_t n = ::read(options_.inputFd, buf, sizeof buf);
    // An interrupted or empty non-blocking read leaves input open. End of file or any other error
    // marks it closed.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        inputOpen_ = false;
        return;
    }
    keys_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    for (InputEvent& e : keys_.take(false)) out.input.push_back(std::move(e));
    // Bytes that may still form a sequence get a deadline, after which wait flushes them.
    if (keys_.hasPending()) keysDue_ = now + options_.escapeTimeout;
}

void LoopIO::readSignals(Events& out) {
    char buf[64];
    ssize_t n;
    // Drains the pipe completely; each byte is one signal number.
    while ((n = ::read(signalPipeFd(), buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            const int signal = static_cast<unsigned char>(buf[i]);
            switch (signal) {
            case SIGWINCH: {
                int cols = 0;
                int lines = 0;
                if (windowSize(options_.outputFd, cols, lines)) {
                    columns_ = cols;
                    rows_ = lines;
                    out.resized = WindowSizeMsg{cols, lines};
                }
                // Invalidated even when the size query fails, so the next frame redraws in full.
                renderer_.invalidate();
                break;
            }
            case SIGCONT:
                // Our own stop has taken its continue already; this one came
                // after a stop we could not see (SIGSTOP) or for fg after bg.
                if (continueCount() != continuesSeen_) {
                    continuesSeen_ = continueCount();
                    resume();
                }
                break;
            case SIGTSTP:
            case SIGTTIN:
            case SIGTTOU: stop(signal, false); break;
            // Any other signal in the pipe ends the process.
            default: dieBySignal(signal);
            }
        }
    }
}

void LoopIO::suspend() { stop(SIGTSTP, true); }

void LoopIO::stop(int signal, bool groupWide) {
    // Ignored outside terminal mode or when canStop refuses the signal.
    if (!entered_ || !canStop(signal)) return;
    suspended_ = true;
    stopBySignal(signal, groupWide);
    // Taken after stopBySignal returns, so the SIGCONT that ended this stop is later skipped by
    // readSignals.
    continuesSeen_ = continueCount();
    resume();
}

void LoopIO::resume() {
    // Continued in the background (bg): the terminal stays the shell's until
    // fg continues the process again.
    suspended_ = !reclaimTerminal();
    if (suspended_) return;
    // The screen holds whatever the shell wrote meanwhile, and the window may
    // have changed size.
    renderer_.invalidate();
    dirty_ = true;
    frameDue_ = Clock::now();
    int cols = 0;
    int lines = 0;
    // A resize is reported only when the size changed; wait hands out resized_ at its end.
    if (windowSize(options_.outputFd, cols, lines) && (cols != columns_ || lines != rows_)) {
        columns_ = cols;
        rows_ = lines;
        resized_ = WindowSizeMsg{cols, lines};
    }
}

Clock::time_point LoopIO::wakeAt(Clock::time_point until) const {
    // The result is the earliest of the caller's deadline, the frame due time while dirty, and the
    // key flush deadline.
    if (dirty_ && !suspended_) until = std::min(until, frameDue_);
    if (keys_.hasPending()) until = std::min(until, keysDue_);
    return until;
}

Error LoopIO::wait(Clock::time_point until, WakeUp& wake, Events& out) {
    Clock::time_point now = Clock::now();
    const Clock::time_point due = wakeAt(until);
    int timeout = -1;
    // A past deadline polls without waiting, and time_point::max keeps the -1 infinite wait.
    // Otherwise the wait is in whole milliseconds, capped at 60 000: 1.2 ms rounds up to 2.
    if (due <= now) {
        timeout = 0;
    } else if (due != Clock::time_point::max()) {
        // Rounded up so the wake-up is never early.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
        timeout = static_cast<int>(std::min<long long>(wait, 60'000));
    }

    // At most three fds are polled; a slot of -1 marks one that is not polled this time.
    pollfd fds[3];
    nfds_t count = 0;
    // Reading the terminal from the background would stop the process.
    const bool reading = inputOpen_ && !suspended_;
    const int inputSlot = reading ? static_cast<int>(count) : -1;
    if (reading) fds[count++] = {options_.inputFd, POLLIN, 0};
    const int wakeSlot = static_cast<int>(count);
    fds[count++] = {wake.fd(), POLLIN, 0};
    const int signalSlot = entered_ ? static_cast<int>(count) : -1;
    if (entered_) fds[count++] = {signalPipeFd(), POLLIN, 0};

    const int ready = ::poll(fds, count, timeout);
    // EINTR is handled like a timeout: no fd is read, but the key deadline and pending resize are
    // still checked.
    if (ready < 0 && errno != EINTR) {
        return systemError("waiting for events", errno);
    }
    now = Clock::now();
    if (ready > 0) {
        // Signals are read before input, so a stop found here sets suspended_ before input is
        // read.
        if (signalSlot >= 0 && fds[signalSlot].revents != 0) readSignals(out);
        if (fds[wakeSlot].revents != 0) wake.drain();
        if (inputSlot >= 0 && fds[inputSlot].revents != 0) {
            readInput(now, out);
            // Closed input is an error only in terminal mode; otherwise the input just stops being
            // polled.
            if (!inputOpen_ && options_.terminal) return Error("the terminal closed");
        }
    }
    if (keys_.hasPending() && now >= keysDue_) {
        // The escape timeout has passed, so a lone ESC or cut-off sequence is settled now.
        for (InputEvent& e : keys_.take(true)) out.input.push_back(std::move(e));
    }
    // A resize found while resuming, in stop or on SIGCONT, is reported once and then cleared.
    if (resized_) out.resized = *std::exchange(resized_, std::nullopt);
    return {};
}

}  // namespace kelvo::term::detail
