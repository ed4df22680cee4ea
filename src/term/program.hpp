// The terminal UI event loop: a model answers Init, Update and View on the
// loop's one thread; keys, window sizes and the results of commands come to
// Update in order; the screen is redrawn from View at most ~60 times a second.
#pragma once

#include <chrono>
#include <string>

#include "base/error.hpp"
#include "term/command.hpp"
#include "term/message.hpp"

namespace kelvo::term {

class Model {
public:
    virtual ~Model() = default;
    // The first command, run as the loop starts.
    virtual Cmd Init() = 0;
    // Handles one event; may change the model and return a command.
    virtual Cmd Update(const MsgPtr& msg) = 0;
    // The whole screen as text, lines split by '\n'.
    virtual std::string View() = 0;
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
};

class Program {
public:
    explicit Program(Model& model, ProgramOptions options = {});

    // Runs until a quit command, in the alternate screen, and restores the
    // terminal on the way out. Returns the loop's error: none after a quit.
    // Fails at once when standard input or output is not a terminal.
    // SIGINT, SIGTERM and SIGHUP restore the terminal and end the process
    // with the signal's conventional status.
    // Commands still running when it returns are not waited for: what they
    // use must outlive the run (hold it by shared_ptr).
    Error run();

private:
    Model& model_;
    ProgramOptions options_;
};

}  // namespace kelvo::term
