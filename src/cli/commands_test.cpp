/*
 * Drives executeCommandLine through the real command tree with a Recorder whose actions log, as
 * one string, which source was opened and which loop ran with what options. Table-driven cases
 * compare three results at once: the text appended to out, the returned error message and that
 * log; the help strings below are complete expected outputs, so a change to any help text or flag
 * table must be mirrored here. Separate tests cover --version and --color, dialect files that fail
 * to load, how open and loop errors surface, completion scripts and how -j reaches the loops.
 * Colour is a process-wide setting, so tests that touch it put it back on.
 */
#include "cli/commands.hpp"

#include <unistd.h>

#include <bitset>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/version.hpp"
#include "output/write.hpp"
#include "source/parallel.hpp"

namespace kelvo {
namespace {

// Expected root help: the long text, then Usage with a source form and a command form, the
// subcommands, and the flags sorted by long name with -h added; flags that take a value show their
// kind (string, int, count, stringArray) or the valueName from the table, such as FILE and SIZE,
// while Bool flags show none.
const std::string rootHelp = R"(kelvo — fast MAVLink inspector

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
  kelvo --dialect mine.xml flight.tlog # decode your own messages too

Usage:
  kelvo [source] [flags]
  kelvo [command]

Available Commands:
  completion  Generate the autocompletion script for the specified shell
  docs        List known messages and their field layouts
  help        Help about any command
  stats       Link statistics: packets, loss and rates per sender

Flags:
      --color string          color hex dump and docs: always, never or auto (default: always unless NO_COLOR)
  -n, --count int             stop after N packets (0 = unlimited)
      --dialect stringArray   load MAVLink message definitions from an XML file (repeatable)
  -f, --filter string         filter packets, e.g. s=1,c=1,m=HEARTBEAT
  -h, --help                  help for kelvo
      --hexdump               hexdump each packet with color-coded field annotations
      --include               include packet header fields in output
  -j, --jobs int              threads reading a file (0 = one per available CPU)
  -q, --quiet                 print nothing on standard output (to record or cut a log)
      --reconnect             serial and TCP: wait for a lost link to come back instead of ending
      --record FILE           write the packets that pass the filter to FILE, a new telemetry log
      --record-max SIZE       split the recording into parts of at most SIZE (e.g. 100M, 2G; 1K = 1024)
      --tui                   live TUI: stream view and bandwidth timeline
      --unix                  display timestamps as Unix epoch seconds (e.g. 1745123456.789456s)
      --utc                   display timestamps in UTC (default: local wall time)
  -v, --verbose count         increase verbosity: -v shows enum names; -vv adds field units
      --version               print the version and the dialect

Use "kelvo [command] --help" for more information about a command.
)";

// docs sets no longText, so its help opens with the shortText line; its flags are color, dialect
// and the added help flag.
const std::string docsHelp = R"(List known messages and their field layouts

Usage:
  kelvo docs [MESSAGE] [flags]

Flags:
      --color string          color hex dump and docs: always, never or auto (default: always unless NO_COLOR)
      --dialect stringArray   load MAVLink message definitions from an XML file (repeatable)
  -h, --help                  help for docs
)";

// Stats help carries its own long text and its own --filter wording, and lists only the flags
// stats declares.
const std::string statsHelp = R"(Link statistics of a source: per sender (system id, component id) the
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
  kelvo stats --record link.tlog udp:14550 # keep what was counted

Usage:
  kelvo stats SOURCE [flags]

Flags:
  -n, --count int             stop after N packets (0 = unlimited)
      --dialect stringArray   load MAVLink message definitions from an XML file (repeatable)
  -f, --filter string         show only matching links and messages, e.g. s=1,c=1,m=HEARTBEAT
  -h, --help                  help for stats
  -j, --jobs int              threads reading a file (0 = one per available CPU)
      --json                  print NDJSON objects (stream, link, message) instead of tables
      --reconnect             serial and TCP: wait for a lost link to come back instead of ending
      --record FILE           write the packets that pass the filter to FILE, a new telemetry log
      --record-max SIZE       split the recording into parts of at most SIZE (e.g. 100M, 2G; 1K = 1024)
      --unix                  display timestamps as Unix epoch seconds (e.g. 1745123456.789456s)
      --utc                   display timestamps in UTC (default: local wall time)
)";

// Expected with a single `[command]` Usage line for the non-runnable completion command, where the
// runnable root also has a `[flags]` form.
const std::string completionHelpText = R"(Generate the autocompletion script for kelvo for the specified shell.
See each sub-command's help for details on how to use the generated script.

Usage:
  kelvo completion [command]

Available Commands:
  bash        Generate the autocompletion script for bash
  fish        Generate the autocompletion script for fish
  powershell  Generate the autocompletion script for powershell
  zsh         Generate the autocompletion script for zsh

Flags:
  -h, --help   help for completion

Use "kelvo completion [command] --help" for more information about a command.
)";

// The help command has no subcommands, so no command list and no closing "Use ..." line are
// expected.
const std::string helpHelp = R"(Help provides help for any command in the application.
Simply type kelvo help [path to command] for full details.

Usage:
  kelvo help [command] [flags]

Flags:
  -h, --help   help for help
)";

// A source that reports end of input at once. Close counts into the Recorder and returns an error,
// so every case expecting success also shows that a close error does not become the result.
class FakeSource : public Source {
public:
    // closes points at Recorder::closes; the Recorder is declared before each executeCommandLine
    // call and outlives it.
    explicit FakeSource(int* closes) : closes_(closes) {}
    Result<PacketPtr> Next() override { return errorEOF(); }
    Error Close() override {
        ++*closes_;
        return Error("close errors are ignored");
    }

private:
    int* closes_;
};

// Records which action ran and with what, in a line such as
// "open(x) json(include=0 count=0 mode=0 filter=s=1)".
struct Recorder {
    // Actions append here in call order; help output and refused command lines leave it empty.
    std::string log;
    int closes = 0;
    int jobs = 0;  // -j as the loop got it
    // When failed, openSource returns it after logging, so no FakeSource is made and closes stays
    // 0.
    Error openError;
    // Returned by every loop action; left empty it means success.
    Error loopError;
    Actions actions;

    // The lambdas capture this, so a Recorder must stay where it was built: copying or moving it
    // would leave the actions writing into the old object.
    Recorder() {
        actions.openSource = [this](std::string_view arg,
                                    const SourceOptions& opts) -> Result<SourcePtr> {
            log += "open(" + std::string(arg) + (opts.reconnect ? " reconnect" : "") + ")";
            if (openError.failed()) return openError;
            return SourcePtr(std::make_unique<FakeSource>(&closes));
        };
        // mode is the timestamp mode cast to int; the Dispatch cases pair 0 with the default, 1
        // with --utc and 2 with --unix.
        actions.runJSON = [this](Source&, const Filter* f, const PrintOptions& o) {
            jobs = o.Jobs;
            log += " json(include=" + std::to_string(o.Include) + " count=" +
                   std::to_string(o.Count) + " mode=" + std::to_string(static_cast<int>(o.Mode)) +
                   describe(f) + ")";
            return loopError;
        };
        actions.runHexdump = [this](Source&, const Filter* f, const PrintOptions& o) {
            jobs = o.Jobs;
            log += " hexdump(count=" + std::to_string(o.Count) + " include=" +
                   std::to_string(o.Include) + " mode=" + std::to_string(static_cast<int>(o.Mode)) +
                   " v=" + std::to_string(o.Verbosity) + describe(f) + ")";
            return loopError;
        };
        actions.runTUI = [this](Source&, const Filter* f) {
            log += " tui(" + describe(f) + ")";
            return loopError;
        };
        actions.runStats = [this](Source&, const Filter* f, std::int64_t count, bool json,
                                  TimestampMode mode, int j) {
            jobs = j;
            log += " stats(count=" + std::to_string(count) + " json=" + std::to_string(json) +
                   " mode=" + std::to_string(static_cast<int>(mode)) + describe(f) + ")";
            return loopError;
        };
        // Words are joined with no separator; each case passes at most one word, so nothing is
        // lost.
        actions.runDocs = [this](const std::vector<std::string>& args) {
            log += "docs(";
            for (const auto& a : args) log += a;
            log += ")";
            return Error();
        };
    }

    // Renders a filter as the log text after mode: empty for a filter with no parts, which a run
    // without -f receives, and " nofilter" only for a null pointer, which no expected log
    // contains.
    static std::string describe(const Filter* f) {
        if (f == nullptr) return " nofilter";
        std::string s;
        // Lists the set bits of a 256-wide set in ascending order joined by '|': s=1|255 gives "
        // sys=1|255". The check for '=' keeps a separator off the first id.
        auto ids8 = [&](const char* key, const std::optional<std::bitset<256>>& set) {
            if (!set) return;
            s += key;
            for (std::size_t i = 0; i < 256; ++i) {
                if (!(*set)[i]) continue;
                if (s.back() != '=') s += '|';
                s += std::to_string(i);
            }
        };
        ids8(" sys=", f->SysIDs);
        ids8(" comp=", f->CompIDs);
        // The expected logs show a lone numeric m= landing in MsgIDs ("-fm=0" logs msg=0) and
        // lists or names landing in MsgNames, whose numeric ids print as name=N ("m=30|31|GPS"
        // logs name=30 name=31 name=GPS).
        if (f->MsgIDs) {
            for (std::uint32_t id : f->MsgIDs->ids) s += " msg=" + std::to_string(id);
        }
        if (f->MsgNames) {
            for (std::uint32_t id : f->MsgNames->ids) s += " name=" + std::to_string(id);
            for (const std::string& n : f->MsgNames->names) {
                // Empty names are left out of the log.
                if (!n.empty()) s += " name=" + n;
            }
        }
        return s;
    }
};

// One table row; its expectations are checked together, so a row pins the output, the error and
// the actions run.
struct Case {
    std::vector<std::string> args;
    std::string out;    // help and scripts
    std::string error;  // empty for success
    std::string log;    // actions that ran
};

// Lets gtest print a failing parameter as a command line; brackets make empty words and words with
// spaces visible.
void PrintTo(const Case& c, std::ostream* os) {
    *os << "kelvo";
    for (const auto& a : c.args) *os << " [" << a << "]";
}

class CommandLine : public testing::TestWithParam<Case> {};

// A fresh Recorder per case, so no log or close count carries over.
TEST_P(CommandLine, Runs) {
    const Case& c = GetParam();
    Recorder rec;
    std::string out;
    Error err = executeCommandLine(c.args, rec.actions, out);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(err.failed(), !c.error.empty());
    EXPECT_EQ(rec.log, c.log);
    // Whatever happened, an opened source was closed exactly once.
    EXPECT_EQ(rec.closes, rec.log.find("open(") != std::string::npos ? 1 : 0);
    setOutputColor(true);  // --color and NO_COLOR set it for the process
}

// The log of a plain run: f.tlog opened without reconnect, then the JSON loop with default options
// and an empty filter.
const std::string json0 = "open(f.tlog) json(include=0 count=0 mode=0)";

// Help from every route: -h, --help, `help` and help topics. `--help=false` clears the flag and
// leaves no source, so it ends in the root help that run prints; `-h docs` shows the subcommand
// still found after a leading flag; `docs --help x y` shows help coming before the argument count;
// a topic that does not resolve fails with the path reached so far.
INSTANTIATE_TEST_SUITE_P(
    Help, CommandLine,
    testing::Values(Case{{}, rootHelp, "", ""},
                    Case{{"-h"}, rootHelp, "", ""},
                    Case{{"--help"}, rootHelp, "", ""},
                    Case{{"help"}, rootHelp, "", ""},
                    Case{{"f.tlog", "-h"}, rootHelp, "", ""},
                    Case{{"a", "b", "--help"}, rootHelp, "", ""},  // help before the arg check
                    Case{{"--help=false"}, rootHelp, "", ""},      // then no source: help
                    Case{{"help", "docs"}, docsHelp, "", ""},
                    Case{{"docs", "-h"}, docsHelp, "", ""},
                    Case{{"docs", "--help", "x", "y"}, docsHelp, "", ""},
                    Case{{"-h", "docs"}, docsHelp, "", ""},
                    Case{{"completion", "-h"}, completionHelpText, "", ""},
                    Case{{"completion"}, completionHelpText, "", ""},
                    Case{{"help", "completion"}, completionHelpText, "", ""},
                    Case{{"help", "help"}, helpHelp, "", ""},
                    Case{{"stats"}, statsHelp, "", ""},
                    Case{{"stats", "-h"}, statsHelp, "", ""},
                    Case{{"help", "stats"}, statsHelp, "", ""},
                    Case{{"help", "-h"}, helpHelp, "", ""},
                    Case{{"help", "nosuch"}, "", "unknown help topic \"nosuch\" for \"kelvo\"", ""},
                    Case{{"help", "docs", "x"}, "",
                         "unknown help topic \"x\" for \"kelvo docs\"", ""}));

// Failures with an empty log: none opens a source or runs an action. They arise in parsing, the
// positional count, the filter and the recording options, all before a source is opened. Worked
// through: in `-vx3` v is counted, x is unknown and the message shows the rest, "-x3"; in `-nv` n
// takes "v" as its value; in `f.tlog docs`, after a source, docs is a second positional; in
// `--filter -n f.tlog` the value "-n" goes to the filter.
INSTANTIATE_TEST_SUITE_P(
    Errors, CommandLine,
    testing::Values(
        Case{{"a", "b"}, "", "accepts between 0 and 1 arg(s), received 2", ""},
        Case{{"a", "--", "-b"}, "", "accepts between 0 and 1 arg(s), received 2", ""},
        Case{{"docs", "a", "b"}, "", "accepts between 0 and 1 arg(s), received 2", ""},
        Case{{"f.tlog", "docs"}, "", "accepts between 0 and 1 arg(s), received 2", ""},
        Case{{"--x"}, "", "unknown flag: --x", ""},
        Case{{"--x=1", "f.tlog"}, "", "unknown flag: --x", ""},
        Case{{"-x"}, "", "unknown shorthand flag: 'x' in -x", ""},
        Case{{"-vx3"}, "", "unknown shorthand flag: 'x' in -x3", ""},
        Case{{"-v3"}, "", "unknown shorthand flag: '3' in -3", ""},
        Case{{"-\xc3\xa9"}, "", "unknown shorthand flag: '\xc3\xa9' in -\xc3\xa9", ""},
        Case{{"docs", "-v"}, "", "unknown shorthand flag: 'v' in -v", ""},
        Case{{"docs", "--include"}, "", "unknown flag: --include", ""},
        Case{{"stats", "a", "b"}, "", "accepts between 0 and 1 arg(s), received 2", ""},
        Case{{"stats", "--hexdump", "f.tlog"}, "", "unknown flag: --hexdump", ""},
        Case{{"stats", "-v", "f.tlog"}, "", "unknown shorthand flag: 'v' in -v", ""},
        Case{{"--json", "f.tlog"}, "", "unknown flag: --json", ""},
        Case{{"stats", "-f", "q=1", "f.tlog"}, "",
             "invalid filter: unknown filter key \"q\" (use s/sys, c/comp, m/msg)", ""},
        Case{{"--include", "docs"}, "", "unknown flag: --include", ""},
        Case{{"-n", "5", "docs"}, "", "unknown shorthand flag: 'n' in -n", ""},
        Case{{"---x"}, "", "bad flag syntax: ---x", ""},
        Case{{"--=x"}, "", "bad flag syntax: --=x", ""},
        Case{{"--filter"}, "", "flag needs an argument: --filter", ""},
        // Typed words come back escaped: a control byte or bad UTF-8 in an
        // argument cannot reach the terminal through the message.
        Case{{"--a\x1b[2Jb"}, "", "unknown flag: --a\\x1b[2Jb", ""},
        Case{{"--\xdd\xddx=1"}, "", "unknown flag: --\xef\xbf\xbd\xef\xbf\xbdx", ""},
        Case{{"-v\x07"}, "", "unknown shorthand flag: '\\a' in -\\x07", ""},
        Case{{"---\x1b"}, "", "bad flag syntax: ---\\x1b", ""},
        Case{{"--filter\xc2\x9b"}, "", "unknown flag: --filter\\u009b", ""},
        Case{{"f.tlog", "-f"}, "", "flag needs an argument: 'f' in -f", ""},
        Case{{"-vn"}, "", "flag needs an argument: 'n' in -n", ""},
        Case{{"-n", "abc"}, "", "invalid argument \"abc\" for \"-n, --count\": not a number",
             ""},
        Case{{"--count="}, "", "invalid argument \"\" for \"-n, --count\": not a number", ""},
        Case{{"-n", "9223372036854775808"}, "",
             "invalid argument \"9223372036854775808\" for \"-n, --count\": out of range "
             "(-9223372036854775808 to 9223372036854775807)",
             ""},
        Case{{"-nv"}, "", "invalid argument \"v\" for \"-n, --count\": not a number", ""},
        Case{{"--include=yes"}, "",
             "invalid argument \"yes\" for \"--include\": not true or false", ""},
        Case{{"--verbose=many"}, "",
             "invalid argument \"many\" for \"-v, --verbose\": not a number", ""},
        Case{{"completion", "nosuch"}, "",
             "unknown command \"nosuch\" for \"kelvo completion\"", ""},
        Case{{"completion", "bash", "x"}, "",
             "unknown command \"x\" for \"kelvo completion bash\"", ""},
        // A flag's value may start with "-".
        Case{{"--filter", "-n", "f.tlog"}, "", "invalid filter: expected key=value, got \"-n\"",
             ""},
        // The filter is parsed before the source is opened.
        Case{{"-f", "x=1", "missing.tlog"}, "",
             "invalid filter: unknown filter key \"x\" (use s/sys, c/comp, m/msg)", ""},
        Case{{"-f", "s=256", "f.tlog"}, "",
             "invalid filter: sys \"256\": out of range (0 to 255)", ""},
        Case{{"-f", "m=ATT,s=1|300", "f.tlog"}, "",
             "invalid filter: sys \"300\": out of range (0 to 255)", ""},
        // Recording flags are checked before anything is opened or created.
        Case{{"-q", "--tui", "f.tlog"}, "", "--quiet and --tui cannot be used together", ""},
        Case{{"--record-max", "1M", "f.tlog"}, "", "--record-max needs --record FILE", ""},
        Case{{"--record", "cut.tlog", "--record-max", "10X", "f.tlog"}, "",
             "invalid argument \"10X\" for \"--record-max\" flag: not a size: use bytes, or K, "
             "M, G (powers of 1024) as in 64K, 100M, 2G",
             ""},
        Case{{"--record", "cut.tlog", "--record-max=", "f.tlog"}, "",
             "invalid argument \"\" for \"--record-max\" flag: not a size: use bytes, or K, M, "
             "G (powers of 1024) as in 64K, 100M, 2G",
             ""},
        Case{{"--record", "-", "f.tlog"}, "",
             "record: - is not accepted: name a file to record to", ""},
        Case{{"--record=", "f.tlog"}, "", "record: no file name given", ""},
        Case{{"--record", "-", "-f", "x=1", "f.tlog"}, "",
             "invalid filter: unknown filter key \"x\" (use s/sys, c/comp, m/msg)", ""},
        Case{{"--record"}, "", "flag needs an argument: --record", ""}));

// Successful runs and what reached the actions. Worked through: `-n 1 -n 7` keeps the last, 7;
// `--verbose=5 -v` sets 5 then adds one, 6; `--unix --utc` gives mode 2; --tui wins over
// --hexdump; `--` or ./docs make `docs` a source; -q opens the source but runs no loop;
// `--json=false` turns the flag back off.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, CommandLine,
    testing::Values(
        Case{{"f.tlog"}, "", "", json0},
        Case{{"-"}, "", "", "open(-) json(include=0 count=0 mode=0)"},
        Case{{"--", "docs"}, "", "", "open(docs) json(include=0 count=0 mode=0)"},
        Case{{"./docs"}, "", "", "open(./docs) json(include=0 count=0 mode=0)"},
        Case{{"nosuchcommand"}, "", "", "open(nosuchcommand) json(include=0 count=0 mode=0)"},
        Case{{"--include", "-n", "3", "f.tlog"}, "", "",
             "open(f.tlog) json(include=1 count=3 mode=0)"},
        Case{{"f.tlog", "--include=false", "--count=-1"}, "", "",
             "open(f.tlog) json(include=0 count=-1 mode=0)"},
        Case{{"-n3", "f.tlog"}, "", "", "open(f.tlog) json(include=0 count=3 mode=0)"},
        Case{{"-n=3", "f.tlog"}, "", "", "open(f.tlog) json(include=0 count=3 mode=0)"},
        Case{{"-n", "-5", "f.tlog"}, "", "", "open(f.tlog) json(include=0 count=-5 mode=0)"},
        Case{{"-n", "1", "-n", "7", "f.tlog"}, "", "",
             "open(f.tlog) json(include=0 count=7 mode=0)"},
        Case{{"f.tlog", "--utc"}, "", "", "open(f.tlog) json(include=0 count=0 mode=1)"},
        Case{{"f.tlog", "--unix"}, "", "", "open(f.tlog) json(include=0 count=0 mode=2)"},
        Case{{"--unix", "--utc", "f.tlog"}, "", "",
             "open(f.tlog) json(include=0 count=0 mode=2)"},
        Case{{"-f", "s=1,m=ATT", "f.tlog"}, "", "",
             "open(f.tlog) json(include=0 count=0 mode=0 sys=1 name=ATT)"},
        Case{{"--filter=c=2", "f.tlog"}, "", "",
             "open(f.tlog) json(include=0 count=0 mode=0 comp=2)"},
        Case{{"-fm=0", "f.tlog"}, "", "", "open(f.tlog) json(include=0 count=0 mode=0 msg=0)"},
        Case{{"--hexdump", "f.tlog"}, "", "",
             "open(f.tlog) hexdump(count=0 include=0 mode=0 v=0)"},
        Case{{"--hexdump", "-vv", "--include", "-n", "2", "--utc", "f.tlog"}, "", "",
             "open(f.tlog) hexdump(count=2 include=1 mode=1 v=2)"},
        Case{{"--hexdump", "-v", "-v", "--verbose", "f.tlog"}, "", "",
             "open(f.tlog) hexdump(count=0 include=0 mode=0 v=3)"},
        Case{{"--hexdump", "-vvn3", "f.tlog"}, "", "",
             "open(f.tlog) hexdump(count=3 include=0 mode=0 v=2)"},
        Case{{"--hexdump", "--verbose=5", "-v", "f.tlog"}, "", "",
             "open(f.tlog) hexdump(count=0 include=0 mode=0 v=6)"},
        Case{{"--hexdump", "-v=4", "f.tlog"}, "", "",
             "open(f.tlog) hexdump(count=0 include=0 mode=0 v=4)"},
        Case{{"--hexdump", "--verbose=-3", "f.tlog"}, "", "",
             "open(f.tlog) hexdump(count=0 include=0 mode=0 v=0)"},
        Case{{"--tui", "--hexdump", "-f", "s=4", "udp:14550"}, "", "",
             "open(udp:14550) tui( sys=4)"},
        Case{{"stats", "f.tlog"}, "", "", "open(f.tlog) stats(count=0 json=0 mode=0)"},
        Case{{"stats", "--json", "-n", "5", "--unix", "-f", "s=1,m=HEART", "udp:14550"}, "", "",
             "open(udp:14550) stats(count=5 json=1 mode=2 sys=1 name=HEART)"},
        Case{{"stats", "--utc", "f.tlog", "--json=false"}, "", "",
             "open(f.tlog) stats(count=0 json=0 mode=1)"},
        Case{{"serial:/dev/ttyUSB0:57600", "--reconnect"}, "", "",
             "open(serial:/dev/ttyUSB0:57600 reconnect) json(include=0 count=0 mode=0)"},
        Case{{"--reconnect", "--tui", "tcp://h:5760"}, "", "", "open(tcp://h:5760 reconnect) tui()"},
        Case{{"stats", "--reconnect", "serial:/dev/ttyACM0"}, "", "",
             "open(serial:/dev/ttyACM0 reconnect) stats(count=0 json=0 mode=0)"},
        Case{{"-f", "s=1|255,c=0|1,m=30|31|GPS", "f.tlog"}, "", "",
             "open(f.tlog) json(include=0 count=0 mode=0 sys=1|255 comp=0|1 name=30 name=31 "
             "name=GPS)"},
        // Quiet: the source is read by no output loop.
        Case{{"-q", "f.tlog"}, "", "", "open(f.tlog)"},
        Case{{"--quiet", "--hexdump", "-n", "3", "f.tlog"}, "", "", "open(f.tlog)"},
        Case{{"docs"}, "", "", "docs()"},
        Case{{"docs", "attitude"}, "", "", "docs(attitude)"},
        Case{{"docs", "--", "-x"}, "", "", "docs(-x)"}));

// --version prints only the version text and opens nothing, even beside a source or --tui.
TEST(CommandLine, VersionAndColourFlags) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"--version", "f.tlog"}, {"-n", "3", "--version", "--tui"}}) {
        Recorder rec;
        std::string out;
        EXPECT_TRUE(executeCommandLine(args, rec.actions, out).ok());
        EXPECT_EQ(out, versionText());
        EXPECT_EQ(rec.log, "");  // no source opened
    }
    struct Case {
        std::vector<std::string> args;
        bool colour;
        std::string error;
    };
    // Each case starts with colour on, so the expected value shows what that run alone set; a
    // refused --color value leaves it on.
    const Case cases[] = {
        {{"--color=never", "f.tlog"}, false, ""},
        {{"--color", "always", "--hexdump", "f.tlog"}, true, ""},
        {{"docs", "--color=never"}, false, ""},
        {{"--color=auto", "docs"}, ::isatty(1) == 1, ""},
        {{"--color=Never", "f.tlog"}, true,
         "invalid argument \"Never\" for \"--color\": not always, never or auto"},
        {{"--color=", "f.tlog"}, true,
         "invalid argument \"\" for \"--color\": not always, never or auto"},
    };
    for (const auto& c : cases) {
        Recorder rec;
        std::string out;
        setOutputColor(true);
        Error err = executeCommandLine(c.args, rec.actions, out);
        EXPECT_EQ(err.message(), c.error) << c.args[0];
        EXPECT_EQ(outputColorEnabled(), c.colour) << c.args[0];
    }
    // Put back for later tests, since the setting outlives this test.
    setOutputColor(true);
}

// --dialect repeats, in order; a file that does not load ends the run before
// the source is opened or docs run. (A load that succeeds would change the
// catalogue of this whole test process: the binary's tests cover it.)
TEST(CommandLine, DialectFilesLoadFirst) {
    // Parse only: both spellings of --dialect add to one list in order, and the word after them
    // stays a positional.
    Result<Invocation> inv =
        parseCommandLine(kelvoCommands(), {"docs", "--dialect", "a.xml", "--dialect=b.xml", "x"});
    ASSERT_TRUE(inv.ok()) << inv.error().message();
    EXPECT_EQ(inv.value().textListFlag("dialect"), (std::vector<std::string>{"a.xml", "b.xml"}));
    EXPECT_EQ(inv.value().args, std::vector<std::string>{"x"});
    // A file that does not load fails in useDialects, with nothing logged or printed, for the root
    // with a source, for a flag given after the source, and for docs.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--dialect", "/nonexistent/a.xml", "f.tlog"},
             {"--tui", "f.tlog", "--dialect=/nonexistent/a.xml"},
             {"docs", "--dialect", "/nonexistent/a.xml", "heartbeat"}}) {
        Recorder rec;
        std::string out;
        Error err = executeCommandLine(args, rec.actions, out);
        EXPECT_EQ(err.message(), "dialect /nonexistent/a.xml: no such file or directory");
        EXPECT_EQ(rec.log, "");
        EXPECT_EQ(out, "");
    }
}

// An open failure comes back prefixed with "source: ", and with no source made there is nothing to
// close.
TEST(CommandLine, SourceErrorIsWrapped) {
    Recorder rec;
    rec.openError = Error("EOF");
    std::string out;
    Error err = executeCommandLine({"short.tlog"}, rec.actions, out);
    EXPECT_EQ(err.message(), "source: EOF");
    EXPECT_EQ(rec.log, "open(short.tlog)");
    EXPECT_EQ(rec.closes, 0);
}

// A loop's own error passes through with no prefix for all four loops, and the source is still
// closed once although FakeSource's Close fails.
TEST(CommandLine, LoopErrorIsReturnedUnchangedAndSourceClosed) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"f.tlog"}, {"--hexdump", "f.tlog"}, {"--tui", "f.tlog"}, {"stats", "f.tlog"}}) {
        Recorder rec;
        rec.loopError = Error("json: unsupported value: NaN");
        std::string out;
        Error err = executeCommandLine(args, rec.actions, out);
        EXPECT_EQ(err.message(), "json: unsupported value: NaN");
        EXPECT_EQ(rec.closes, 1);
        EXPECT_EQ(out, "");
    }
}

// Completion writes a script into out and runs no action; the checks only require it to mention
// the program, a subcommand and a flag.
TEST(CommandLine, CompletionScriptsAreOurs) {
    for (std::string shell : {"bash", "zsh", "fish", "powershell"}) {
        Recorder rec;
        std::string out;
        ASSERT_TRUE(executeCommandLine({"completion", shell}, rec.actions, out).ok()) << shell;
        EXPECT_THAT(out, testing::HasSubstr("kelvo")) << shell;
        EXPECT_THAT(out, testing::HasSubstr("docs")) << shell;
        EXPECT_THAT(out, testing::HasSubstr("hexdump")) << shell;
        EXPECT_EQ(rec.log, "");

        std::string help;
        ASSERT_TRUE(executeCommandLine({"completion", shell, "--help"}, rec.actions, help).ok());
        // The shell's help starts with the long text from completionHelp and, the command being
        // runnable, its Usage line carries [flags].
        EXPECT_THAT(help, testing::StartsWith("Generate the autocompletion script for the " +
                                              shell + " shell.\n"));
        EXPECT_THAT(help, testing::HasSubstr("\nUsage:\n  kelvo completion " + shell +
                                             " [flags]\n\nFlags:\n  -h, --help   help for " +
                                             shell + "\n"));
    }
}

// -j reaches every loop that reads files: as given up to 64, one thread per
// available CPU for 0 (the default) or less.
TEST(CommandLineJobs, ReachTheLoops) {
    // Read at run time so the expectation fits the machine running the test.
    const int cpus = parallel::availableCPUs();
    const struct {
        std::vector<std::string> args;
        int jobs;
    } cases[] = {
        {{"f.tlog"}, cpus},
        {{"-j", "3", "f.tlog"}, 3},
        {{"--jobs=1", "--hexdump", "f.tlog"}, 1},
        {{"f.tlog", "-j0"}, cpus},
        {{"-j", "-2", "f.tlog"}, cpus},
        {{"-j", "1000", "f.tlog"}, 64},
        {{"stats", "-j", "2", "f.tlog"}, 2},
        {{"stats", "f.tlog"}, cpus},
    };
    for (const auto& c : cases) {
        Recorder rec;
        std::string out;
        ASSERT_TRUE(executeCommandLine(c.args, rec.actions, out).ok()) << c.args[0];
        // jobs is overwritten by each loop call; every case runs exactly one loop.
        EXPECT_EQ(rec.jobs, c.jobs) << testing::PrintToString(c.args);
    }
}

}  // namespace
}  // namespace kelvo
