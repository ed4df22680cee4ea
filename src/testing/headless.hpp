// Drives a Model without a terminal or threads, for tests: events go to Update
// one by one, timers are kept until the test fires them, View is called on demand.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

#include "term/command.hpp"
#include "term/message.hpp"
#include "term/program.hpp"

namespace kelvo::term {

template <LoopMessage Msg>
class HeadlessDriver {
public:
    explicit HeadlessDriver(Model<Msg>& model) : model_(model) {}

    // Calls Init and keeps its command.
    void init() { keep(model_.Init()); }
    // Passes an event to Update, as the loop does: nothing reaches Update
    // after a quit command.
    void send(Msg msg) {
        if (quit_) return;
        keep(model_.Update(std::move(msg)));
    }
    void key(std::string_view name) { send(KeyMsg{std::string(name)}); }
    void paste(std::string_view text) { send(PasteMsg{std::string(text)}); }
    void resize(int columns, int rows) { send(WindowSizeMsg{columns, rows}); }
    std::string view() { return std::string(model_.View()); }

    bool quit() const { return quit_; }
    std::size_t pendingTimers() const { return timers_.size(); }
    // Delay of the oldest timer not fired yet; zero when there is none.
    std::chrono::nanoseconds nextTimerDelay() const {
        return timers_.empty() ? std::chrono::nanoseconds(0) : timers_.front().delay;
    }
    // Fires the oldest kept timer with the given instant; false when none.
    bool fireTimer(WallTime now = std::chrono::system_clock::now()) {
        if (timers_.empty()) return false;
        Cmd<Msg> cmd = std::move(timers_.front());
        timers_.pop_front();
        send(cmd.fn(now));
        return true;
    }

private:
    void keep(Cmd<Msg> cmd) {
        if (cmd.kind == Cmd<Msg>::Kind::timer) timers_.push_back(std::move(cmd));
        if (cmd.kind == Cmd<Msg>::Kind::quit) quit_ = true;
    }

    Model<Msg>& model_;
    std::deque<Cmd<Msg>> timers_;
    bool quit_ = false;
};

}  // namespace kelvo::term
