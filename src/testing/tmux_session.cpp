/*
 * Runs tmux as a child process for each test step, against a private server named per instance so
 * tests never touch another tmux. runProgram spawns with standard input from /dev/null and
 * standard output read through a pipe, then waits for the exit status. start creates the detached
 * session "main", and every other call targets it. The destructor kills the server only when start
 * succeeded.
 */
#include "testing/tmux_session.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/fd.hpp"
#include "base/system_error.hpp"

// Passed to posix_spawnp so the child gets the test process's environment.
extern char** environ;

namespace kelvo::term {

namespace {

// Runs argv[0] found on PATH; collects standard output; returns the exit status.
Error runProgram(const std::vector<std::string>& args, std::string* output) {
    int out[2];
    // O_CLOEXEC keeps both ends out of the child. The dup2 file action gives the child its own
    // standard output copy, which does not carry the flag.
    if (::pipe2(out, O_CLOEXEC) != 0) return systemError("pipe", errno);
    Fd reading(out[0]);
    Fd writing(out[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writing.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or read never sees end of file while
    // this process holds it.
    writing.reset();
    // posix_spawnp returns the error number instead of setting errno.
    if (rc != 0) return systemError(args[0], rc);
    std::string text;
    char buf[4096];
    ssize_t n;
    // Reads until end of file or an error other than EINTR. The child's standard error is not
    // captured.
    while ((n = ::read(reading.get(), buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) text.append(buf, static_cast<std::size_t>(n));
    }
    reading.reset();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) *output = std::move(text);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // args[1] must exist; every caller passes at least two arguments. The status shown is the
        // raw wait status.
        return Error(args[0] + " " + args[1] + " failed with status " + std::to_string(status));
    }
    return {};
}

}  // namespace

TmuxSession::TmuxSession() {
    static std::atomic<int> counter{0};
    // The process id plus a per-process counter gives each session its own socket, even across
    // parallel test processes.
    socket_ = "kelvo-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

TmuxSession::~TmuxSession() { kill(); }

bool TmuxSession::available() {
    std::string version;
    return runProgram({"tmux", "-V"}, &version).ok();
}

Error TmuxSession::tmux(std::vector<std::string> args, std::string* output) {
    // -f /dev/null keeps any user configuration from changing key handling or screen size.
    args.insert(args.begin(), {"tmux", "-f", "/dev/null", "-L", socket_});
    return runProgram(args, output);
}

Error TmuxSession::start(const std::string& shellCommand, int columns, int rows) {
    Error err = tmux({"new-session", "-d", "-s", "main", "-x", std::to_string(columns), "-y",
                      std::to_string(rows), shellCommand});
    // Only a successful start arms kill(), so destroying an unstarted session runs no tmux.
    if (err.ok()) started_ = true;
    return err;
}

Error TmuxSession::sendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "main"};
    args.insert(args.end(), keys.begin(), keys.end());
    return tmux(args);
}

Error TmuxSession::sendText(std::string_view text) {
    return tmux({"send-keys", "-t", "main", "-l", std::string(text)});
}

Error TmuxSession::paste(std::string_view text) {
    Error err = tmux({"set-buffer", "-b", "pasted", std::string(text)});
    if (err.failed()) return err;
    // -p pastes bracketed only when the program asked for bracketed paste, and -d deletes the
    // buffer afterwards.
    return tmux({"paste-buffer", "-p", "-d", "-b", "pasted", "-t", "main"});
}

Error TmuxSession::resize(int columns, int rows) {
    return tmux({"resize-window", "-t", "main", "-x", std::to_string(columns), "-y",
                 std::to_string(rows)});
}

std::string TmuxSession::capture() {
    std::string screen;
    // A failed capture gives the same empty string as a blank screen.
    if (tmux({"capture-pane", "-p", "-t", "main"}, &screen).failed()) return {};
    return screen;
}

std::string TmuxSession::query(const std::string& format) {
    std::string value;
    if (tmux({"display-message", "-p", "-t", "main", format}, &value).failed()) return {};
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

bool TmuxSession::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
    return waitUntil([&](const std::string& screen) { return screen.find(text) != std::string::npos; },
                     timeout);
}

bool TmuxSession::waitForGone(std::string_view text, std::chrono::milliseconds timeout) {
    return waitUntil([&](const std::string& screen) { return screen.find(text) == std::string::npos; },
                     timeout);
}

bool TmuxSession::waitUntil(const std::function<bool(const std::string&)>& done,
                            std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The screen is checked before the deadline test, so even a zero timeout checks once.
        // After that it is polled every 20 ms.
        if (done(capture())) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void TmuxSession::kill() {
    if (!started_) return;
    // Cleared first, so the destructor after an explicit kill() does nothing. Errors from
    // kill-server are ignored.
    started_ = false;
    tmux({"kill-server"});
}

}  // namespace kelvo::term
