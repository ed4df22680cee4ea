#include "term/program.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <queue>
#include <thread>
#include <unistd.h>

#include "term/key_decoder.hpp"
#include "term/screen.hpp"
#include "term/spin_wait.hpp"
#include "term/task_pool.hpp"
#include "term/terminal.hpp"

namespace kelvo::term {

namespace {

using Clock = std::chrono::steady_clock;

// A task that threw: its text ends the run as an error.
struct TaskFailedMsg final : Msg {
    explicit TaskFailedMsg(std::string what) : text(std::move(what)) {}
    std::string text;
};

// Where command results wait for the loop. Shared with the workers, so a
// command finishing after the run has ended posts into a dead letter box.
class Inbox {
public:
    Inbox() {
        if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe_[0] = wakePipe_[1] = -1;
    }
    ~Inbox() {
        if (wakePipe_[0] >= 0) ::close(wakePipe_[0]);
        if (wakePipe_[1] >= 0) ::close(wakePipe_[1]);
    }
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    bool ok() const { return wakePipe_[0] >= 0; }
    int wakeFd() const { return wakePipe_[0]; }

    void post(MsgPtr msg) {
        {
            std::lock_guard lock(mu_);
            if (closed_) return;
            msgs_.push_back(std::move(msg));
            waiting_.store(msgs_.size());
        }
        // Wake the loop only when it sleeps in poll, once per batch: it takes
        // all waiting messages at once.
        if (loopAsleep_.load() && !wakePending_.exchange(true)) {
            const char byte = 1;
            [[maybe_unused]] ssize_t n = ::write(wakePipe_[1], &byte, 1);
        }
    }

    bool hasMessages() const { return waiting_.load() > 0; }

    // Tasks handed to workers and not finished yet, whatever their result.
    void taskStarted() { running_.fetch_add(1); }
    void taskFinished() { running_.fetch_sub(1); }
    bool tasksRunning() const { return running_.load() > 0; }

    // The loop calls this before it may sleep in poll; true when it may
    // sleep, false when messages came (then it must not).
    bool prepareToSleep() {
        loopAsleep_.store(true);
        if (hasMessages()) {
            loopAsleep_.store(false);
            return false;
        }
        return true;
    }
    void awake() { loopAsleep_.store(false); }

    // Moves every waiting message to out.
    void takeAll(std::deque<MsgPtr>& out) {
        if (wakePending_.exchange(false)) {
            char buf[256];
            while (::read(wakePipe_[0], buf, sizeof buf) > 0) {
            }
        }
        std::vector<MsgPtr> taken;
        {
            std::lock_guard lock(mu_);
            taken.swap(msgs_);
            waiting_.store(0);
        }
        for (MsgPtr& m : taken) out.push_back(std::move(m));
    }

    void close() {
        std::lock_guard lock(mu_);
        closed_ = true;
        msgs_.clear();
    }

private:
    std::mutex mu_;
    std::vector<MsgPtr> msgs_;
    bool closed_ = false;
    std::atomic<bool> wakePending_{false};
    std::atomic<bool> loopAsleep_{false};
    std::atomic<std::size_t> waiting_{0};
    std::atomic<long> running_{0};
    int wakePipe_[2] = {-1, -1};
};

struct Timer {
    Clock::time_point due;
    std::uint64_t order;
    std::function<MsgPtr(WallTime)> fn;
    bool operator>(const Timer& other) const {
        return due != other.due ? due > other.due : order > other.order;
    }
};

Error writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) return errnoError("writing to the terminal");
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

class Loop {
public:
    Loop(Model& model, const ProgramOptions& options)
        : model_(model), options_(options), inbox_(std::make_shared<Inbox>()) {}
    ~Loop() { inbox_->close(); }

    Error run();

private:
    void execute(const Cmd& cmd);
    // Handles queued events until the queue is empty or a quit arrives.
    Error dispatch();
    Error draw();
    void readInput(Clock::time_point now);
    void flushKeys(bool flush);
    Error readSignals();
    int pollTimeout(Clock::time_point now) const;

    Model& model_;
    const ProgramOptions& options_;
    std::shared_ptr<Inbox> inbox_;
    TaskPool pool_;
    std::deque<MsgPtr> queue_;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
    std::uint64_t timerOrder_ = 0;
    KeyDecoder keys_;
    Clock::time_point keysDue_{};
    bool inputOpen_ = true;
    FrameRenderer renderer_;
    int columns_ = 0;
    int rows_ = 0;
    bool dirty_ = true;
    Clock::time_point frameDue_{};
    bool quitting_ = false;
};

void Loop::execute(const Cmd& root) {
    forEachCommand(root, [this](const Cmd& cmd) {
        switch (cmd.kind) {
        case Cmd::Kind::task:
            inbox_->taskStarted();
            pool_.submit([fn = cmd.task, inbox = inbox_] {
                MsgPtr msg;
                try {
                    msg = fn();
                } catch (const std::exception& e) {
                    msg = makeMsg<TaskFailedMsg>(e.what());
                } catch (...) {
                    msg = makeMsg<TaskFailedMsg>("unknown exception");
                }
                if (msg) inbox->post(std::move(msg));
                inbox->taskFinished();
            });
            break;
        case Cmd::Kind::timer: {
            const auto delay = std::max(cmd.delay, std::chrono::nanoseconds(0));
            timers_.push({Clock::now() + delay, timerOrder_++, cmd.timer});
            break;
        }
        case Cmd::Kind::quit: quitting_ = true; break;
        default: break;
        }
    });
}

Error Loop::dispatch() {
    while (!quitting_ && !queue_.empty()) {
        MsgPtr msg = std::move(queue_.front());
        queue_.pop_front();
        if (msgAs<QuitMsg>(msg)) {
            quitting_ = true;
            return {};
        }
        if (const auto* failed = msgAs<TaskFailedMsg>(msg)) {
            return Error("command failed: " + failed->text);
        }
        if (const auto* size = msgAs<WindowSizeMsg>(msg)) {
            columns_ = size->columns;
            rows_ = size->rows;
        }
        execute(model_.Update(msg));
        dirty_ = true;
        if (quitting_) return {};
    }
    return {};
}

Error Loop::draw() {
    dirty_ = false;
    frameDue_ = Clock::now() + options_.frameInterval;
    const std::string bytes = renderer_.render(model_.View(), columns_, rows_);
    return writeAll(options_.outputFd, bytes);
}

void Loop::flushKeys(bool flush) {
    for (InputEvent& e : keys_.take(flush)) {
        if (e.kind == InputEvent::Kind::paste) {
            queue_.push_back(makeMsg<PasteMsg>(std::move(e.text)));
        } else {
            queue_.push_back(makeMsg<KeyMsg>(std::move(e.text)));
        }
    }
}

void Loop::readInput(Clock::time_point now) {
    char buf[4096];
    const ssize_t n = ::read(options_.inputFd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        inputOpen_ = false;
        return;
    }
    keys_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    flushKeys(false);
    if (keys_.hasPending()) keysDue_ = now + options_.escapeTimeout;
}

Error Loop::readSignals() {
    char buf[64];
    ssize_t n;
    while ((n = ::read(signalPipeFd(), buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == 'W') {
                int cols = 0;
                int lines = 0;
                if (windowSize(options_.outputFd, cols, lines)) {
                    queue_.push_back(makeMsg<WindowSizeMsg>(cols, lines));
                }
                renderer_.invalidate();
            } else {
                dieBySignal(static_cast<unsigned char>(buf[i]));
            }
        }
    }
    return {};
}

int Loop::pollTimeout(Clock::time_point now) const {
    if (!queue_.empty()) return 0;
    Clock::time_point due = Clock::time_point::max();
    if (dirty_) due = frameDue_;
    if (keys_.hasPending()) due = std::min(due, keysDue_);
    if (!timers_.empty()) due = std::min(due, timers_.top().due);
    if (due == Clock::time_point::max()) return -1;
    if (due <= now) return 0;
    // Round up so the wake-up is never early.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    return static_cast<int>(std::min<long long>(wait, 60'000));
}

Error Loop::run() {
    if (!inbox_->ok()) return errnoError("wake-up pipe");
    if (options_.terminal) {
        int cols = 0;
        int lines = 0;
        if (!windowSize(options_.outputFd, cols, lines)) cols = 80, lines = 24;
        queue_.push_back(makeMsg<WindowSizeMsg>(cols, lines));
    } else {
        queue_.push_back(makeMsg<WindowSizeMsg>(options_.columns, options_.rows));
    }
    execute(model_.Init());

    while (true) {
        if (Error err = dispatch(); err || quitting_) return err;
        Clock::time_point now = Clock::now();
        if (dirty_ && now >= frameDue_) {
            if (Error err = draw()) return err;
        }

        pollfd fds[3];
        nfds_t count = 0;
        const int inputSlot = inputOpen_ ? static_cast<int>(count) : -1;
        if (inputOpen_) fds[count++] = {options_.inputFd, POLLIN, 0};
        const int wakeSlot = static_cast<int>(count);
        fds[count++] = {inbox_->wakeFd(), POLLIN, 0};
        const int signalSlot = options_.terminal ? static_cast<int>(count) : -1;
        if (options_.terminal) fds[count++] = {signalPipeFd(), POLLIN, 0};

        int timeout = pollTimeout(now);
        if (timeout != 0 && inbox_->tasksRunning()) {
            // A command's result usually follows within microseconds at high
            // rates; looking for it briefly saves a sleep and a wake-up.
            if (spinUntil([&] { return inbox_->hasMessages(); }, std::chrono::microseconds(50))) {
                timeout = 0;
            }
        }
        if (timeout != 0 && !inbox_->prepareToSleep()) timeout = 0;
        const int ready = ::poll(fds, count, timeout);
        inbox_->awake();
        if (ready < 0 && errno != EINTR) {
            return errnoError("waiting for events");
        }
        now = Clock::now();
        if (ready > 0) {
            if (signalSlot >= 0 && fds[signalSlot].revents != 0) {
                if (Error err = readSignals()) return err;
            }
            if (inputSlot >= 0 && fds[inputSlot].revents != 0) {
                readInput(now);
                if (!inputOpen_ && options_.terminal) {
                    return Error("the terminal closed");
                }
            }
        }
        if (fds[wakeSlot].revents != 0 || inbox_->hasMessages()) {
            inbox_->takeAll(queue_);
        }
        if (keys_.hasPending() && now >= keysDue_) flushKeys(true);
        while (!timers_.empty() && timers_.top().due <= now) {
            Timer timer = timers_.top();
            timers_.pop();
            if (MsgPtr msg = timer.fn(std::chrono::system_clock::now())) {
                queue_.push_back(std::move(msg));
            }
        }
    }
}

// Restores the terminal when the run leaves by any path, exceptions included.
struct TerminalGuard {
    bool entered = false;
    ~TerminalGuard() {
        if (entered) leaveTerminal();
    }
};

}  // namespace

Program::Program(Model& model, ProgramOptions options) : model_(model), options_(options) {}

Error Program::run() {
    TerminalGuard guard;
    if (options_.terminal) {
        if (!::isatty(options_.inputFd) || !::isatty(options_.outputFd)) {
            return Error("standard input/output is not a terminal");
        }
        if (Error err = enterTerminal(options_.inputFd, options_.outputFd)) return err;
        guard.entered = true;
    }
    try {
        Loop loop(model_, options_);
        return loop.run();
    } catch (const std::exception& e) {
        return Error(std::string("terminal UI: ") + e.what());
    } catch (...) {
        return Error("terminal UI: unknown exception");
    }
}

}  // namespace kelvo::term
