/*
 * Builds kelvo's command tree once and turns one command line into one outcome: help text, a
 * completion script, the version, or a call into the run, stats or docs actions.
 * executeCommandLine parses against kelvoCommands(), then goes through a fixed order: the help
 * flag, the positional count, commands that only show help, the colour setting, dialect files,
 * --version, and last a switch on the command's action. Text for standard output is appended to
 * the caller's string, which kelvoMain writes before printing any error as "kelvo: <message>" on
 * standard error. The colour choice goes through setOutputColor, a setting shared by the whole
 * process.
 */
#include "cli/commands.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "cli/completion.hpp"
#include "cli/version.hpp"
#include "dialect/dialect.hpp"
#include "output/write.hpp"
#include "packet/text_format.hpp"

namespace kelvo {
namespace {

// Printed above the Usage section of the root help, so `kelvo`, `kelvo -h` and `kelvo help` all
// begin with it; the tests hold this text word for word, so an edit here must be made there too.
constexpr const char* rootLongText = R"(kelvo — fast MAVLink inspector

Sources:
  path/to/file.tlog   read a telemetry log
  path/to/file.bin    read a raw frame file (first byte 0xFD or 0xFE)
  -                   read standard input (either kind of file)
  udp:14550           listen on UDP port (all interfaces)
  udp://host:port     listen on host:port
  tcp://host:port     TCP client
  serial:DEV[:BAUD]   serial port at BAUD (found if left out); append ,rtscts for RTS/CTS

Output is NDJSON by default (one packet per line, fields unpacked at top level).

Examples:
  kelvo flight.tlog
  kelvo --filter s=1,m=ATTITUDE flight.tlog | jq .roll
  kelvo -f 'm=ATTITUDE|GPS_RAW_INT,s=1|255' flight.tlog
  kelvo --hexdump flight.tlog
  kelvo --hexdump -v flight.tlog       # expand enum strings and bitflags
  kelvo --hexdump --include flight.tlog
  kelvo --tui udp:14550
  kelvo serial:/dev/ttyUSB0:57600
  kelvo --reconnect /dev/ttyACM0       # a terminal device is a serial port
  kelvo --tui --record live.tlog udp:14550
  kelvo -q -f s=1,m=ATTITUDE --record attitude.tlog flight.tlog
  kelvo docs                           # list all known messages
  kelvo docs ATTITUDE                  # show ATTITUDE field layout
  kelvo docs 30                        # the same, by message id
  kelvo --dialect mine.xml flight.tlog # decode your own messages too)";

// Shared by the root and docs flag tables so both help listings carry the same line; the three
// words it names are the only values applyColorFlag accepts, compared case-sensitively.
constexpr const char* colorUsage =
    "color hex dump and docs: always, never or auto (default: always unless NO_COLOR)";

constexpr const char* statsLongText = R"(Link statistics of a source: per sender (system id, component id) the
packets, sequence loss, duplicates, late packets, bytes and rates; per message
of a sender its rate and the intervals between its packets; the stream's
frame errors; and RADIO_STATUS figures when there are any.

On a live source (udp:, tcp://, serial:) the tables are redrawn about once a
second while standard output is a terminal; Ctrl-C ends with the final summary.

Examples:
  kelvo stats flight.tlog
  kelvo stats -f m=HEARTBEAT flight.tlog   # senders of heartbeats, their loss
  kelvo stats --json flight.tlog | jq 'select(._type == "link")'
  kelvo stats udp:14550
  kelvo stats --reconnect serial:/dev/ttyUSB0:57600
  kelvo stats --record link.tlog udp:14550 # keep what was counted)";

// Every command that reads the catalogue takes this flag; declaring it is
// all a command needs, as the files are loaded before any command runs.
FlagSpec dialectFlag() {
    // TextList with no shorthand: each --dialect, written "--dialect FILE" or "--dialect=FILE",
    // adds one path in command-line order, and the help shows it with the type word stringArray.
    return {"dialect", 0, FlagKind::TextList,
            "load MAVLink message definitions from an XML file (repeatable)"};
}

// NoArgs makes any further word an unknown-command error, as in `completion bash x`; the name
// doubles as the shell handed to completionScript when the Completion action runs.
CommandSpec completionShellCommand(const std::string& shell) {
    CommandSpec c;
    c.name = shell;
    c.use = shell;
    c.shortText = "Generate the autocompletion script for " + shell;
    c.longText = completionHelp(shell);
    c.argsRule = ArgsRule::NoArgs;
    c.action = CommandAction::Completion;
    return c;
}

// The children are built first because they are moved into the root's subcommands at the end. Flag
// order in a table does not set the help order, since commandFlags sorts by name.
CommandSpec buildCommands() {
    CommandSpec completion;
    completion.name = "completion";
    completion.use = "completion";
    completion.shortText = "Generate the autocompletion script for the specified shell";
    completion.longText =
        "Generate the autocompletion script for kelvo for the specified shell.\n"
        "See each sub-command's help for details on how to use the generated script.\n";
    completion.argsRule = ArgsRule::NoArgs;
    // Not runnable, so `kelvo completion` alone prints this command's help instead of an error.
    completion.runnable = false;
    for (const char* shell : {"bash", "fish", "powershell", "zsh"}) {
        completion.subcommands.push_back(completionShellCommand(shell));
    }

    CommandSpec docs;
    docs.name = "docs";
    docs.use = "docs [MESSAGE]";
    docs.shortText = "List known messages and their field layouts";
    // Range with the default minArgs of 0 and maxArgs of 1: `docs` and `docs NAME` pass, two words
    // fail checkArgs with "accepts between 0 and 1 arg(s), received 2".
    docs.argsRule = ArgsRule::Range;
    docs.maxArgs = 1;
    docs.action = CommandAction::Docs;
    docs.flags = {{"color", 0, FlagKind::Text, colorUsage}, dialectFlag()};

    CommandSpec stats;
    stats.name = "stats";
    stats.use = "stats SOURCE";
    stats.shortText = "Link statistics: packets, loss and rates per sender";
    stats.longText = statsLongText;
    // Zero positionals pass too, so a bare `kelvo stats` reaches runStatsCommand, which is handed
    // this command's help.
    stats.argsRule = ArgsRule::Range;
    stats.maxArgs = 1;
    stats.action = CommandAction::Stats;
    // Only stats declares --json, and it lacks --include, --hexdump, --tui, --verbose, --color,
    // --version and --quiet, so those are unknown flags after `stats`.
    stats.flags = {
        {"filter", 'f', FlagKind::Text,
         "show only matching links and messages, e.g. s=1,c=1,m=HEARTBEAT"},
        {"count", 'n', FlagKind::Int, "stop after N packets (0 = unlimited)"},
        {"json", 0, FlagKind::Bool, "print NDJSON objects (stream, link, message) instead of tables"},
        {"jobs", 'j', FlagKind::Int, "threads reading a file (0 = one per available CPU)"},
        {"utc", 0, FlagKind::Bool, "display timestamps in UTC (default: local wall time)"},
        {"unix", 0, FlagKind::Bool,
         "display timestamps as Unix epoch seconds (e.g. 1745123456.789456s)"},
        {"reconnect", 0, FlagKind::Bool,
         "serial and TCP: wait for a lost link to come back instead of ending"},
        {"record", 0, FlagKind::Text,
         "write the packets that pass the filter to FILE, a new telemetry log", "FILE"},
        {"record-max", 0, FlagKind::Text,
         "split the recording into parts of at most SIZE (e.g. 100M, 2G; 1K = 1024)", "SIZE"},
        dialectFlag(),
    };

    CommandSpec help;
    help.name = "help";
    help.use = "help [command]";
    help.shortText = "Help about any command";
    help.longText = "Help provides help for any command in the application.\n"
                    "Simply type kelvo help [path to command] for full details.";
    // argsRule stays Any, so every topic word reaches findHelpTopic, which names an unresolved
    // word together with the path resolved before it.
    help.action = CommandAction::Help;

    CommandSpec root;
    root.name = "kelvo";
    root.use = "kelvo [source]";
    root.shortText = "Fast MAVLink inspector";
    root.longText = rootLongText;
    // A word that names no subcommand becomes the source, so `kelvo nosuchcommand` hands that word
    // to openSource; `--` or a path such as ./docs reaches a file named like a command.
    root.argsRule = ArgsRule::Range;
    root.maxArgs = 1;
    root.action = CommandAction::Run;
    root.flags = {
        {"include", 0, FlagKind::Bool, "include packet header fields in output"},
        {"hexdump", 0, FlagKind::Bool, "hexdump each packet with color-coded field annotations"},
        {"tui", 0, FlagKind::Bool, "live TUI: stream view and bandwidth timeline"},
        {"filter", 'f', FlagKind::Text, "filter packets, e.g. s=1,c=1,m=HEARTBEAT"},
        {"count", 'n', FlagKind::Int, "stop after N packets (0 = unlimited)"},
        {"jobs", 'j', FlagKind::Int, "threads reading a file (0 = one per available CPU)"},
        {"utc", 0, FlagKind::Bool, "display timestamps in UTC (default: local wall time)"},
        {"unix", 0, FlagKind::Bool,
         "display timestamps as Unix epoch seconds (e.g. 1745123456.789456s)"},
        {"reconnect", 0, FlagKind::Bool,
         "serial and TCP: wait for a lost link to come back instead of ending"},
        {"verbose", 'v', FlagKind::Count,
         "increase verbosity: -v shows enum names; -vv adds field units"},
        {"color", 0, FlagKind::Text, colorUsage},
        dialectFlag(),
        {"version", 0, FlagKind::Bool, "print the version and the dialect"},
        {"quiet", 'q', FlagKind::Bool, "print nothing on standard output (to record or cut a log)"},
        {"record", 0, FlagKind::Text,
         "write the packets that pass the filter to FILE, a new telemetry log", "FILE"},
        {"record-max", 0, FlagKind::Text,
         "split the recording into parts of at most SIZE (e.g. 100M, 2G; 1K = 1024)",
         "SIZE"},
    };
    // Listed by name, as the help shows them.
    root.subcommands = {std::move(completion), std::move(docs), std::move(help), std::move(stats)};
    return root;
}

// Collects what the Run and Stats actions consume, passing values as parsed; limits such as the
// jobs cap of 64, or a negative verbosity arriving as 0, are applied further on, not here.
RunOptions runOptionsOf(const Invocation& inv) {
    RunOptions opts;
    opts.filter = inv.textFlag("filter");
    opts.count = inv.intFlag("count");
    opts.include = inv.boolFlag("include");
    opts.hexdump = inv.boolFlag("hexdump");
    opts.tui = inv.boolFlag("tui");
    opts.utc = inv.boolFlag("utc");
    opts.unixSeconds = inv.boolFlag("unix");
    opts.reconnect = inv.boolFlag("reconnect");
    opts.verbosity = inv.intFlag("verbose");
    opts.json = inv.boolFlag("json");
    opts.jobs = inv.intFlag("jobs");
    opts.quiet = inv.boolFlag("quiet");
    // Set only when typed, so an empty `--record=` still reaches run, which reports "no file name
    // given", instead of looking like no recording at all.
    if (inv.flagGiven("record")) opts.record = inv.textFlag("record");
    if (inv.flagGiven("record-max")) opts.recordMax = inv.textFlag("record-max");
    return opts;
}

// --color=WHEN when given, else NO_COLOR (set and not empty) switches colour
// off for the hex dump and docs.
Error applyColorFlag(const Invocation& inv) {
    // An absent or untouched flag falls back to NO_COLOR, which counts only when set and
    // non-empty; a typed value overrides it either way.
    auto it = inv.flags.find("color");
    bool on = true;
    if (it == inv.flags.end() || !it->second.changed) {
        const char* noColor = std::getenv("NO_COLOR");
        on = noColor == nullptr || noColor[0] == '\0';
    } else if (it->second.text == "always") {
        on = true;
    } else if (it->second.text == "never") {
        on = false;
    } else if (it->second.text == "auto") {
        // auto looks at file descriptor 1 only: colour when standard output is a terminal, none
        // when it is piped.
        on = ::isatty(1) == 1;
    } else {
        // Matching is exact, so "Never" and an empty `--color=` are refused; quoteText escapes the
        // typed text before it enters the message.
        return Error(fmt::format("invalid argument {} for \"--color\": not always, never or auto",
                                 quoteText(it->second.text)));
    }
    // Reached on every non-error path, the default included, which undoes a colour switch left by
    // an earlier run in the same process.
    setOutputColor(on);
    return {};
}

}  // namespace

// Built on first use and kept to program exit, so the CommandSpec pointers an Invocation keeps in
// its path stay valid.
const CommandSpec& kelvoCommands() {
    static const CommandSpec root = buildCommands();
    return root;
}

Error executeCommandLine(const std::vector<std::string>& args, const Actions& actions,
                         std::string& out) {
    const CommandSpec& root = kelvoCommands();
    Result<Invocation> parsed = parseCommandLine(root, args);
    // A refused command line is returned unchanged; nothing is printed or run.
    if (parsed.failed()) return parsed.error();
    const Invocation& inv = parsed.value();
    // Help comes before checkArgs, so `kelvo a b --help` shows the root help instead of the
    // argument-count error.
    if (inv.boolFlag("help")) {
        out += helpText(inv.path);
        return {};
    }
    if (Error err = checkArgs(inv); err.failed()) return err;
    const CommandSpec& cmd = inv.command();
    // Reached only after checkArgs has turned a stray word into an unknown-command error.
    if (!cmd.runnable) {
        out += helpText(inv.path);
        return {};
    }
    // An invalid --color ends the run here, before dialect files load or a source opens.
    if (cmd.action == CommandAction::Run || cmd.action == CommandAction::Docs) {
        if (Error err = applyColorFlag(inv); err.failed()) return err;
    }
    // Loaded once, before any source is opened; a failure ends the run here.
    if (inv.flags.count("dialect") != 0) {
        if (Error err = dialect::useDialects(inv.textListFlag("dialect")); err.failed())
            return err;
    }
    // Only the root has --version; it wins over the other root flags and opens no source, as with
    // `-n 3 --version --tui`.
    if (cmd.action == CommandAction::Run && inv.boolFlag("version")) {
        out += versionText();
        return {};
    }
    switch (cmd.action) {
    case CommandAction::Run:
        // run gets the root help so that a root command with no source can print it; `kelvo` alone
        // and `kelvo --help=false` both end there.
        return run(runOptionsOf(inv), inv.args, actions, helpText({&root}), out);
    case CommandAction::Docs: return actions.runDocs(inv.args);
    case CommandAction::Stats:
        // stats gets its own help, which a bare `kelvo stats` prints.
        return runStatsCommand(runOptionsOf(inv), inv.args, actions, helpText(inv.path), out);
    case CommandAction::Help: {
        // Resolved from the root, so `help` alone yields the root help and `help docs` the docs
        // help.
        const Result<std::vector<const CommandSpec*>> topic = findHelpTopic(root, inv.args);
        if (topic.failed()) return topic.error();
        out += helpText(topic.value());
        return {};
    }
    case CommandAction::Completion: out += completionScript(cmd.name); return {};
    case CommandAction::None: break;
    }
    // A command with no action shows its help.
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
    if (!out.empty()) {
        // A write error replaces only a success, so the command's own error is the one reported.
        Error werr = writeOutput(1, out);
        if (err.ok()) err = werr;
    }
    if (err.failed()) {
        // Whatever is still buffered on stdout comes out ahead of the error message.
        std::fflush(stdout);
        fmt::print(stderr, "kelvo: {}\n", err.message());
        return 1;
    }
    return 0;
}

}  // namespace kelvo
