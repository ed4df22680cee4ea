// The terminal UI event loop: a model answers Init, Update and View on the
// loop's one thread; keys, window sizes, timer events and messages posted
// from other threads come to Update in order; the screen is redrawn from View
// at most ~60 times a second. The loop has no threads of its own: it sleeps in
// one poll on the terminal, the signal pipe and a wake-up descriptor that
// post rings.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "term/command.hpp"
#include "term/key_decoder.hpp"
#include "term/message.hpp"
#include "term/screen.hpp"

namespace kelvo::term {

template <class Msg>
class Model {
public:
    using Cmd = term::Cmd<Msg>;
    virtual ~Model() = default;
    // The first command, run as the loop starts.
    virtual Cmd Init() = 0;
    // Handles one event; may change the model and return a command.
    virtual Cmd Update(Msg msg) = 0;
    // The whole screen as text, lines split by '\n'; valid until the model is
    // next called (a model can keep one buffer for every frame).
    virtual std::string_view View() = 0;
};

struct ProgramOptions {
    int inputFd = 0;
    int outputFd = 1;
    // Off: run on plain descriptors (pipes in tests) without touching terminal
    // settings or signals; the window size is then columns x rows.
    bool terminal = true;
    int columns = 80;
    int rows = 24;
    std::chrono::milliseconds frameInterval{16};
    // How long a lone ESC waits for the rest of an escape sequence.
    std::chrono::milliseconds escapeTimeout{50};
    // Posted messages that may wait for the loop before post waits for room.
    std::size_t postCapacity = 512;
};

namespace detail {

using Clock = std::chrono::steady_clock;

// An eventfd that another thread rings to end the loop's poll.
class WakeUp {
public:
    WakeUp();
    ~WakeUp();
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void ring();
    void drain();

private:
    int fd_ = -1;
};

// What the loop does with the outside world, whatever its message type: the
// terminal session, key decoding, signals, frame pacing and drawing.
class LoopIO {
public:
    explicit LoopIO(const ProgramOptions& options);
    // Restores the terminal if open entered it.
    ~LoopIO();
    LoopIO(const LoopIO&) = delete;
    LoopIO& operator=(const LoopIO&) = delete;

    // Enters the terminal (fails when standard input or output is not one)
    // and reads the window size.
    Error open();
    int columns() const { return columns_; }
    int rows() const { return rows_; }

    struct Events {
        std::vector<InputEvent> input;  // keys and pastes in the order typed
        std::optional<WindowSizeMsg> resized;
    };
    // When a wait for `until` would end by itself: never past the next frame
    // due or the end of an escape sequence's wait.
    Clock::time_point wakeAt(Clock::time_point until) const;
    // Sleeps until input, a signal, wake rings or wakeAt(until), then reports
    // what came. A time not later than now only looks without sleeping.
    Error wait(Clock::time_point until, WakeUp& wake, Events& out);

    // The model changed: the next frame is drawn when it is due.
    void markDirty() { dirty_ = true; }
    bool frameDue(Clock::time_point now) const { return dirty_ && !suspended_ && now >= frameDue_; }
    Error draw(std::string_view view);

    // Whether Ctrl-Z is the loop's to handle: raw mode keeps the terminal from
    // stopping the program on it, so the loop does what the terminal would.
    bool handlesSuspendKey() const { return entered_; }
    // Ctrl-Z: gives the terminal back, stops the process group and, once
    // continued in the foreground, takes the terminal again and redraws all.
    void suspend();

private:
    void readInput(Clock::time_point now, Events& out);
    void readSignals(Events& out);
    void stop(int signal, bool groupWide);
    void resume();

    const ProgramOptions& options_;
    bool entered_ = false;
    KeyDecoder keys_;
    Clock::time_point keysDue_{};
    bool inputOpen_ = true;
    FrameRenderer renderer_;
    int columns_ = 0;
    int rows_ = 0;
    bool dirty_ = true;
    Clock::time_point frameDue_{};
    // Stopped or running in the background: the terminal is not read or drawn
    // on until a continue finds the process in the foreground.
    bool suspended_ = false;
    unsigned continuesSeen_ = 0;
    std::optional<WindowSizeMsg> resized_;
};

}  // namespace detail

template <LoopMessage Msg>
class Program {
public:
    explicit Program(Model<Msg>& model, ProgramOptions options = {})
        : model_(model), options_(options) {}

    // Runs once, until a quit command, in the alternate screen, and restores
    // the terminal on the way out. Returns the loop's error: none after a quit.
    // Fails at once when standard input or output is not a terminal.
    // A signal that ends the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, ...)
    // restores the terminal first, and the process ends with the signal's
    // conventional status. Job control works as for any full-screen program:
    // Ctrl-Z (never passed to Update on a terminal), SIGTSTP, SIGTTIN and
    // SIGTTOU give the terminal back and stop; a continue in the foreground
    // takes it again and redraws the whole screen.
    Error run();

    // Thread-safe; not for the loop's own thread. Hands msg to Update on the
    // loop's thread, after the messages posted before it. While the loop waits
    // for a frame that is due soon, posts gather and are handled together at
    // that frame (the screen could not show them sooner); otherwise, or once
    // postCapacity messages wait, the loop wakes at once. Waits while
    // postCapacity messages wait, so a fast producer is held back.
    // May be called before run. Returns false, dropping msg, once the run has
    // ended; a post waiting for room then returns at once.
    bool post(Msg msg);

private:
    struct Timer {
        detail::Clock::time_point due;
        std::uint64_t order;
        std::function<Msg(WallTime)> fn;
        bool operator>(const Timer& other) const {
            return due != other.due ? due > other.due : order > other.order;
        }
    };

    Error loop(detail::LoopIO& io);
    void deliverEvents(detail::LoopIO& io);
    void deliver(Msg&& msg, detail::LoopIO& io);
    void execute(Cmd<Msg>&& cmd);
    void closePosts();

    Model<Msg>& model_;
    ProgramOptions options_;
    detail::WakeUp wake_;

    // Posting, under postMu_.
    std::mutex postMu_;
    std::condition_variable postRoom_;
    std::vector<Msg> posted_;
    std::size_t postWaiters_ = 0;
    bool loopAsleep_ = false;     // in poll: a post may have to ring wake_
    bool ringEachPost_ = false;  // the poll is long: the first post rings
    bool postClosed_ = false;

    // The loop's own, on its thread.
    std::vector<Msg> taken_;
    std::deque<Msg> events_;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
    std::uint64_t timerOrder_ = 0;
    bool quitting_ = false;
};

template <LoopMessage Msg>
bool Program<Msg>::post(Msg msg) {
    bool ring = false;
    {
        std::unique_lock lock(postMu_);
        if (!postClosed_ && posted_.size() >= options_.postCapacity) {
            ++postWaiters_;
            postRoom_.wait(lock,
                           [&] { return postClosed_ || posted_.size() < options_.postCapacity; });
            --postWaiters_;
        }
        if (postClosed_) return false;
        posted_.push_back(std::move(msg));
        ring = loopAsleep_ && (ringEachPost_ || posted_.size() >= options_.postCapacity);
        if (ring) loopAsleep_ = false;
    }
    // Rung once per sleep at most: the loop takes everything posted when it wakes.
    if (ring) wake_.ring();
    return true;
}

template <LoopMessage Msg>
void Program<Msg>::closePosts() {
    std::lock_guard lock(postMu_);
    postClosed_ = true;
    posted_.clear();
    postRoom_.notify_all();
}

template <LoopMessage Msg>
Error Program<Msg>::run() {
    struct ClosePosts {
        Program& program;
        ~ClosePosts() { program.closePosts(); }
    } closer{*this};
    if (!wake_.ok()) return Error("wake-up descriptor: cannot be made");
    detail::LoopIO io(options_);
    if (Error err = io.open(); err.failed()) return err;
    try {
        return loop(io);
    } catch (const std::exception& e) {
        return Error(std::string("terminal UI: ") + e.what());
    } catch (...) {
        return Error("terminal UI: unknown exception");
    }
}

template <LoopMessage Msg>
void Program<Msg>::execute(Cmd<Msg>&& cmd) {
    switch (cmd.kind) {
    case Cmd<Msg>::Kind::timer: {
        const auto delay = std::max(cmd.delay, std::chrono::nanoseconds(0));
        timers_.push({detail::Clock::now() + delay, timerOrder_++, std::move(cmd.fn)});
        break;
    }
    case Cmd<Msg>::Kind::quit: quitting_ = true; break;
    case Cmd<Msg>::Kind::none: break;
    }
}

template <LoopMessage Msg>
void Program<Msg>::deliver(Msg&& msg, detail::LoopIO& io) {
    execute(model_.Update(std::move(msg)));
    io.markDirty();
}

template <LoopMessage Msg>
void Program<Msg>::deliverEvents(detail::LoopIO& io) {
    while (!events_.empty() && !quitting_) {
        Msg msg = std::move(events_.front());
        events_.pop_front();
        deliver(std::move(msg), io);
    }
}

template <LoopMessage Msg>
Error Program<Msg>::loop(detail::LoopIO& io) {
    events_.emplace_back(WindowSizeMsg{io.columns(), io.rows()});
    execute(model_.Init());
    detail::LoopIO::Events came;
    while (true) {
        // The loop's own events first (keys stay quick under a flood of
        // posts), then what was posted, in order.
        deliverEvents(io);
        for (Msg& msg : taken_) {
            if (quitting_) break;
            deliver(std::move(msg), io);
        }
        taken_.clear();
        if (quitting_) return {};

        if (io.frameDue(detail::Clock::now())) {
            if (Error err = io.draw(model_.View()); err.failed()) return err;
        }

        auto until = timers_.empty() ? detail::Clock::time_point::max() : timers_.top().due;
        {
            std::lock_guard lock(postMu_);
            loopAsleep_ = posted_.empty();
            if (loopAsleep_) {
                ringEachPost_ = io.wakeAt(until) > detail::Clock::now() + options_.frameInterval;
            } else {
                until = detail::Clock::time_point::min();
            }
        }
        came.input.clear();
        came.resized.reset();
        const Error err = io.wait(until, wake_, came);
        {
            std::lock_guard lock(postMu_);
            loopAsleep_ = false;
            taken_.swap(posted_);
            if (postWaiters_ > 0) postRoom_.notify_all();
        }
        if (err.failed()) return err;

        if (came.resized) events_.emplace_back(*came.resized);
        for (InputEvent& e : came.input) {
            if (e.kind == InputEvent::Kind::paste) {
                events_.emplace_back(PasteMsg{std::move(e.text)});
            } else if (e.text == "ctrl+z" && io.handlesSuspendKey()) {
                // The keys typed before it count first.
                deliverEvents(io);
                if (quitting_) break;
                io.suspend();
            } else {
                events_.emplace_back(KeyMsg{std::move(e.text)});
            }
        }
        const auto now = detail::Clock::now();
        while (!timers_.empty() && timers_.top().due <= now) {
            Timer timer = timers_.top();
            timers_.pop();
            events_.push_back(timer.fn(std::chrono::system_clock::now()));
        }
    }
}

}  // namespace kelvo::term
