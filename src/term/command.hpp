// Commands: what Init and Update ask the event loop to do next.
#pragma once

#include <chrono>
#include <functional>

namespace kelvo::term {

using WallTime = std::chrono::system_clock::time_point;

template <class Msg>
struct Cmd {
    enum class Kind { none, timer, quit };
    Kind kind = Kind::none;
    // timer: fires once after delay; fn maps the firing instant to a message.
    // It runs on the loop's thread and should be cheap.
    std::chrono::nanoseconds delay{0};
    std::function<Msg(WallTime)> fn;

    // A one-shot timer.
    static Cmd tick(std::chrono::nanoseconds after, std::function<Msg(WallTime)> make) {
        Cmd cmd;
        if (make) {
            cmd.kind = Kind::timer;
            cmd.delay = after;
            cmd.fn = std::move(make);
        }
        return cmd;
    }
    // Ends the run: no event after the one whose answer it is reaches Update.
    static Cmd quit() {
        Cmd cmd;
        cmd.kind = Kind::quit;
        return cmd;
    }

    explicit operator bool() const { return kind != Kind::none; }
};

}  // namespace kelvo::term
