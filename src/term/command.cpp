/*
 * Builds the commands Init and Update hand back to the loop, and walks them. Each factory starts
 * from a default Cmd and sets a kind only when given a callable, so an empty function yields a
 * no-op. batch keeps only non-empty commands and stays none if nothing is left. forEachCommand
 * flattens nested batches depth-first, in order, and hands each leaf to the visitor.
 */
#include "term/command.hpp"

namespace kelvo::term {

Cmd task(std::function<MsgPtr()> fn) {
    Cmd cmd;
    if (fn) {
        cmd.kind = Cmd::Kind::task;
        cmd.task = std::move(fn);
    }
    return cmd;
}

Cmd batch(std::vector<Cmd> cmds) {
    Cmd cmd;
    for (Cmd& c : cmds) {
        if (c) cmd.batch.push_back(std::move(c));
    }
    if (!cmd.batch.empty()) cmd.kind = Cmd::Kind::batch;
    return cmd;
}

Cmd tick(std::chrono::nanoseconds delay, std::function<MsgPtr(WallTime)> fn) {
    Cmd cmd;
    if (fn) {
        cmd.kind = Cmd::Kind::timer;
        cmd.delay = delay;
        cmd.timer = std::move(fn);
    }
    return cmd;
}

Cmd quit() {
    Cmd cmd;
    cmd.kind = Cmd::Kind::quit;
    return cmd;
}

MsgPtr quitMsg() {
    // Built once on first call; every call returns that same shared message.
    static const MsgPtr quit = std::make_shared<const QuitMsg>();
    return quit;
}

void forEachCommand(const Cmd& cmd, const std::function<void(const Cmd&)>& visit) {
    switch (cmd.kind) {
    case Cmd::Kind::none: return;
    case Cmd::Kind::batch:
        for (const Cmd& c : cmd.batch) forEachCommand(c, visit);
        return;
    default: visit(cmd);
    }
}

}  // namespace kelvo::term
