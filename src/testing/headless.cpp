/*
 * Feeds a model's commands back to it one step at a time. Commands from Init and Update are
 * flattened by keep into FIFO queues of tasks and timers and a quit flag, and the test drains the
 * queues with runTask and fireTimer. Both route each result through send, so any commands it
 * returns queue up behind the existing ones.
 */
#include "testing/headless.hpp"

namespace kelvo::term {

void HeadlessDriver::keep(const Cmd& root) {
    forEachCommand(root, [this](const Cmd& cmd) {
        if (cmd.kind == Cmd::Kind::task) tasks_.push_back(cmd);
        if (cmd.kind == Cmd::Kind::timer) timers_.push_back(cmd);
        if (cmd.kind == Cmd::Kind::quit) quit_ = true;
    });
}

void HeadlessDriver::init() { keep(model_.Init()); }

void HeadlessDriver::send(MsgPtr msg) {
    // After a quit, and for a null message, nothing reaches Update. A QuitMsg sets the flag
    // instead of being delivered.
    if (quit_ || !msg) return;
    if (msgAs<QuitMsg>(msg)) {
        quit_ = true;
        return;
    }
    keep(model_.Update(msg));
}

std::chrono::nanoseconds HeadlessDriver::nextTimerDelay() const {
    return timers_.empty() ? std::chrono::nanoseconds(0) : timers_.front().delay;
}

bool HeadlessDriver::runTask() {
    if (tasks_.empty()) return false;
    // The command is taken off the queue before it runs, so commands queued by send during the run
    // don't disturb the pop.
    Cmd cmd = std::move(tasks_.front());
    tasks_.pop_front();
    send(cmd.task());
    return true;
}

bool HeadlessDriver::fireTimer(WallTime now) {
    if (timers_.empty()) return false;
    Cmd cmd = std::move(timers_.front());
    timers_.pop_front();
    send(cmd.timer(now));
    return true;
}

}  // namespace kelvo::term
