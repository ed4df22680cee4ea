// Drives a Model without a terminal or threads, for tests: events go to Update
// one by one, commands are kept until the test runs them, View is called on demand.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

#include "term/command.hpp"
#include "term/message.hpp"
#include "term/program.hpp"

namespace kelvo::term {

class HeadlessDriver {
public:
    explicit HeadlessDriver(Model& model) : model_(model) {}

    // Calls Init and keeps its command.
    void init();
    // Passes an event to Update (as the loop does: a quit event ends the run
    // instead, and nothing reaches Update after it).
    void send(MsgPtr msg);
    void key(std::string_view name) { send(makeMsg<KeyMsg>(std::string(name))); }
    void paste(std::string_view text) { send(makeMsg<PasteMsg>(std::string(text))); }
    void resize(int columns, int rows) { send(makeMsg<WindowSizeMsg>(columns, rows)); }
    std::string view() { return model_.View(); }

    bool quit() const { return quit_; }
    std::size_t pendingTasks() const { return tasks_.size(); }
    std::size_t pendingTimers() const { return timers_.size(); }
    // Delay of the oldest timer not fired yet; zero when there is none.
    std::chrono::nanoseconds nextTimerDelay() const;

    // Runs the oldest kept task here and sends its message; false when none.
    bool runTask();
    // Fires the oldest kept timer with the given instant; false when none.
    bool fireTimer(WallTime now = std::chrono::system_clock::now());

private:
    void keep(const Cmd& cmd);

    Model& model_;
    std::deque<Cmd> tasks_;
    std::deque<Cmd> timers_;
    bool quit_ = false;
};

}  // namespace kelvo::term
