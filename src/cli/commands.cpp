#include "cli/commands.hpp"

#include <csignal>
#include <cstdio>

#include <fmt/format.h>

#include "cli/completion.hpp"

namespace kelvo {
namespace {

enum CommandAction : int {
    ActionNone,
    ActionRun,
    ActionDocs,
    ActionHelp,
    ActionCompletion,  // one of the shells; the command's name says which
};

constexpr const char* rootLongText = R"(kelvo — fast MAVLink inspector

Sources:
  path/to/file.tlog   read a telemetry log
  udp:14550           listen on UDP port (all interfaces)
  udp://host:port     UDP client/server
  tcp://host:port     TCP client

Output is NDJSON by default (one packet per line, fields unpacked at top level).

Examples:
  kelvo flight.tlog
  kelvo --filter s=1,m=ATTITUDE flight.tlog | jq .roll
  kelvo -f 'm=ATTITUDE|GPS_RAW_INT,s=1|255' flight.tlog
  kelvo --hexdump flight.tlog
  kelvo --hexdump -v flight.tlog       # expand enum strings and bitflags
  kelvo --hexdump --include flight.tlog
  kelvo --tui udp:14550
  kelvo --tui --record live.tlog udp:14550
  kelvo -q -f s=1,m=ATTITUDE --record attitude.tlog flight.tlog
  kelvo docs                           # list all known messages
  kelvo docs ATTITUDE                  # show ATTITUDE field layout)";

CommandSpec completionShellCommand(const std::string& shell) {
    CommandSpec c;
    c.name = shell;
    c.use = shell;
    c.shortText = "Generate the autocompletion script for " + shell;
    c.longText = completionHelp(shell);
    c.argsRule = ArgsRule::NoArgs;
    c.action = ActionCompletion;
    return c;
}

CommandSpec buildCommands() {
    CommandSpec completion;
    completion.name = "completion";
    completion.use = "completion";
    completion.shortText = "Generate the autocompletion script for the specified shell";
    completion.longText =
        "Generate the autocompletion script for kelvo for the specified shell.\n"
        "See each sub-command's help for details on how to use the generated script.\n";
    completion.argsRule = ArgsRule::NoArgs;
    completion.runnable = false;
    for (const char* shell : {"bash", "fish", "powershell", "zsh"}) {
        completion.subcommands.push_back(completionShellCommand(shell));
    }

    CommandSpec docs;
    docs.name = "docs";
    docs.use = "docs [MESSAGE]";
    docs.shortText = "List known messages and their field layouts";
    docs.argsRule = ArgsRule::Range;
    docs.maxArgs = 1;
    docs.action = ActionDocs;

    CommandSpec help;
    help.name = "help";
    help.use = "help [command]";
    help.shortText = "Help about any command";
    help.longText = "Help provides help for any command in the application.\n"
                    "Simply type kelvo help [path to command] for full details.";
    help.action = ActionHelp;

    CommandSpec root;
    root.name = "kelvo";
    root.use = "kelvo [source]";
    root.shortText = "Fast MAVLink inspector";
    root.longText = rootLongText;
    root.argsRule = ArgsRule::Range;
    root.maxArgs = 1;
    root.action = ActionRun;
    root.flags = {
        {"include", 0, FlagKind::Bool, "include packet header fields in output"},
        {"hexdump", 0, FlagKind::Bool, "hexdump each packet with color-coded field annotations"},
        {"tui", 0, FlagKind::Bool, "live TUI: stream view and bandwidth timeline"},
        {"filter", 'f', FlagKind::Text, "filter packets, e.g. s=1,c=1,m=HEARTBEAT"},
        {"count", 'n', FlagKind::Int, "stop after N packets (0 = unlimited)"},
        {"utc", 0, FlagKind::Bool, "display timestamps in UTC (default: local wall time)"},
        {"unix", 0, FlagKind::Bool,
         "display timestamps as Unix epoch seconds (e.g. 1745123456.789456s)"},
        {"verbose", 'v', FlagKind::Count,
         "increase verbosity: -v shows enum names; -vv adds descriptions"},
        {"quiet", 'q', FlagKind::Bool, "print nothing on standard output (to record or cut a log)"},
        {"record", 0, FlagKind::Text,
         "write the packets that pass the filter to FILE, a new telemetry log", "FILE"},
        {"record-max", 0, FlagKind::Text,
         "split the recording into parts of at most SIZE (e.g. 100M, 2G; 1K = 1024)",
         "SIZE"},
    };
    // Listed by name, as the help shows them.
    root.subcommands = {std::move(completion), std::move(docs), std::move(help)};
    return root;
}

RunOptions runOptionsOf(const Invocation& inv) {
    RunOptions opts;
    opts.filter = inv.textFlag("filter");
    opts.count = inv.intFlag("count");
    opts.include = inv.boolFlag("include");
    opts.hexdump = inv.boolFlag("hexdump");
    opts.tui = inv.boolFlag("tui");
    opts.utc = inv.boolFlag("utc");
    opts.unixSeconds = inv.boolFlag("unix");
    opts.verbosity = inv.intFlag("verbose");
    opts.quiet = inv.boolFlag("quiet");
    if (inv.flagGiven("record")) opts.record = inv.textFlag("record");
    if (inv.flagGiven("record-max")) opts.recordMax = inv.textFlag("record-max");
    return opts;
}

// fwrite retries short writes; a reader that closed the pipe ends the process
// through SIGPIPE.
void writeStdout(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

const CommandSpec& kelvoCommands() {
    static const CommandSpec root = buildCommands();
    return root;
}

Error executeCommandLine(const std::vector<std::string>& args, const Actions& actions,
                         std::string& out) {
    const CommandSpec& root = kelvoCommands();
    Invocation inv;
    if (Error err = parseCommandLine(root, args, inv)) return err;
    if (inv.boolFlag("help")) {
        out += helpText(inv.path);
        return {};
    }
    if (Error err = checkArgs(inv)) return err;
    const CommandSpec& cmd = inv.command();
    if (!cmd.runnable) {
        out += helpText(inv.path);
        return {};
    }
    switch (cmd.action) {
    case ActionRun: return run(runOptionsOf(inv), inv.args, actions, helpText({&root}), out);
    case ActionDocs: return actions.runDocs(inv.args);
    case ActionHelp: {
        std::vector<const CommandSpec*> topic;
        if (Error err = findHelpTopic(root, inv.args, topic)) return err;
        out += helpText(topic);
        return {};
    }
    case ActionCompletion: out += completionScript(cmd.name); return {};
    default: break;
    }
    out += helpText(inv.path);
    return {};
}

int kelvoMain(int argc, char** argv, const Actions& actions) {
    // A reader that closes our output pipe (head, less) ends us quietly, even
    // if the parent process ignored the signal.
    std::signal(SIGPIPE, SIG_DFL);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    std::string out;
    Error err = executeCommandLine(args, actions, out);
    if (!out.empty()) writeStdout(out);
    if (err) {
        std::fflush(stdout);
        fmt::print(stderr, "kelvo: {}\n", err.message());
        return 1;
    }
    return 0;
}

}  // namespace kelvo
