// Test helper: runs a command in a detached tmux session of a fixed size on a
// private server, sends it keys and reads its screen.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace kelvo::term {

class TmuxSession {
public:
    TmuxSession();
    ~TmuxSession();  // kills the private server and all in it
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Whether tmux can be run here.
    static bool available();

    // Starts the shell command line in a new session of columns x rows.
    Error start(const std::string& shellCommand, int columns = 100, int rows = 30);
    // tmux key names, one key each ("q", "Enter", "Escape", "C-c", "Up").
    Error sendKeys(const std::vector<std::string>& keys);
    // Text typed as it is.
    Error sendText(std::string_view text);
    // Text pasted the way a terminal pastes: bracketed when the program asked for it.
    Error paste(std::string_view text);
    Error resize(int columns, int rows);
    // The visible screen, one line per row, trailing blanks trimmed.
    std::string capture();
    // A tmux format expanded for the pane, such as "#{alternate_on}" (1 while
    // the program is on the alternate screen) or "#{cursor_flag}" (1 while the
    // cursor is visible); empty when tmux fails.
    std::string query(const std::string& format);
    // Waits until the screen holds text; false after timeout.
    bool waitForText(std::string_view text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until the screen no longer holds text (a redraw that removes it
    // may come a frame after the one that showed what was waited for).
    bool waitForGone(std::string_view text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void kill();

private:
    // Polls the screen until `done` holds for it; false after timeout.
    bool waitUntil(const std::function<bool(const std::string&)>& done,
                   std::chrono::milliseconds timeout);
    Error tmux(std::vector<std::string> args, std::string* output = nullptr);

    std::string socket_;
    bool started_ = false;
};

}  // namespace kelvo::term
