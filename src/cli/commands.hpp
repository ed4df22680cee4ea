// kelvo's command tree and the program entry: root command (a source),
// docs, help and completion.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "cli/command_line.hpp"
#include "cli/run.hpp"

namespace kelvo {

// The command tree, built once.
const CommandSpec& kelvoCommands();

// Parses the arguments (without the program name) and runs what they ask
// for. Help and completion scripts are appended to `out`; the output loops
// and docs write to standard output themselves.
Error executeCommandLine(const std::vector<std::string>& args, const Actions& actions,
                         std::string& out);

// The program entry: runs the command line, writes `out` to standard output
// and any error as "kelvo: <error>" to standard error. Returns the exit status.
int kelvoMain(int argc, char** argv, const Actions& actions);

}  // namespace kelvo
