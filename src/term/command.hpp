// Commands: what Init and Update ask the event loop to do next.
#pragma once

#include <chrono>
#include <concepts>
#include <functional>
#include <vector>

#include "term/message.hpp"

namespace kelvo::term {

using WallTime = std::chrono::system_clock::time_point;

struct Cmd {
    enum class Kind { none, task, batch, timer, quit };
    Kind kind = Kind::none;
    // task: run on a worker thread; the message it returns (if any) goes to Update.
    std::function<MsgPtr()> task;
    // batch: commands run side by side.
    std::vector<Cmd> batch;
    // timer: fires once after delay; maps the firing instant to a message.
    std::chrono::nanoseconds delay{0};
    std::function<MsgPtr(WallTime)> timer;

    explicit operator bool() const { return kind != Kind::none; }
};

// A function run on a worker thread of the loop's own; it may block (it
// takes a worker while it does). Its message, unless null, goes to Update.
Cmd task(std::function<MsgPtr()> fn);
// Commands run side by side; empty commands are left out.
Cmd batch(std::vector<Cmd> cmds);
template <class... Cmds>
    requires(std::same_as<std::decay_t<Cmds>, Cmd> && ...)
Cmd batch(Cmds&&... cmds) {
    return batch(std::vector<Cmd>{std::forward<Cmds>(cmds)...});
}
// A one-shot timer: after delay, fn(the firing instant) gives the message.
// fn runs on the loop's thread and should be cheap.
Cmd tick(std::chrono::nanoseconds delay, std::function<MsgPtr(WallTime)> fn);
// Ends the run: no event after the one whose answer it is reaches Update.
Cmd quit();
// The quit event itself, for a task that ends the run with its result.
MsgPtr quitMsg();

// Calls visit for every task, timer and quit command inside cmd, batches opened.
void forEachCommand(const Cmd& cmd, const std::function<void(const Cmd&)>& visit);

}  // namespace kelvo::term
