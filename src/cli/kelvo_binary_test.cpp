// End-to-end checks of the built kelvo binary: exit status, standard output
// and standard error of the command line, and the bash completion script.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/test_frames.hpp"
#include "dialect/dialect.hpp"

namespace kelvo {
namespace {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Used for the rule lines of the hex dump and the docs table, whose character "─" takes several
// bytes in UTF-8, so it is repeated as a string and not as a single char.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Reads the whole file as bytes; a file that does not exist gives an empty string, which is what
// `out` holds when standard output was sent elsewhere.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class KelvoBinary : public testing::Test {
protected:
    // The directory name carries the process id, so test processes running at the same time do not
    // share files; tests within one process reuse the name, and TearDown empties it between them.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kelvo_binary_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    // Removes everything a test wrote, including logs, the stdout and stderr files and any
    // scripts.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs argv with stdout and stderr in files, in the test's empty directory.
    // `stdoutTo` sends standard output elsewhere (out is then empty).
    Result exec(const std::vector<std::string>& argv, const std::string& stdoutTo = "") {
        std::filesystem::path outPath = dir_ / "stdout", errPath = dir_ / "stderr";
        // Without this removal, a run whose standard output goes to `stdoutTo` would read back the
        // stdout file of an earlier run; stderr needs no removal because it is always reopened for
        // writing.
        std::filesystem::remove(outPath);
        pid_t pid = fork();
        if (pid == 0) {
            const char* to = stdoutTo.empty() ? outPath.c_str() : stdoutTo.c_str();
            // Both streams are redirected before the chdir, and any failure ends the child with
            // 127 before it can exec.
            if (!freopen(to, "w", stdout) || !freopen(errPath.c_str(), "w", stderr) ||
                chdir(dir_.c_str()) != 0) {
                // _exit skips atexit handlers and stdio flushing, so the child does not flush
                // buffers it copied from the test process.
                _exit(127);
            }
            std::vector<char*> args;
            // execv takes non-const char pointers; the strings stay alive because `argv` outlives
            // the call.
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            // execv does not search PATH, so args[0] must be a path, as "/bin/bash" and kelvoPath
            // are.
            execv(args[0], args.data());
            // Reached only when execv failed; 127 is the status a shell gives for a command it
            // cannot run.
            _exit(127);
        }
        Result r;
        int status = 0;
        waitpid(pid, &status, 0);
        // A normal exit keeps its code; a killed child maps to 128 plus the signal, so SIGPIPE
        // (13) gives 141, the same number bash reports.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // The files are read only after waitpid, when the child has finished writing them.
        r.out = readFile(outPath);
        r.err = readFile(errPath);
        return r;
    }

    // `args` is taken by value, so inserting the binary path in front leaves the caller's vector
    // untouched.
    Result kelvo(std::vector<std::string> args, const std::string& stdoutTo = "") {
        args.insert(args.begin(), kelvoPath);
        return exec(args, stdoutTo);
    }

    // Runs a bash script with $KELVO set to the binary.
    Result bash(const std::string& script) {
        // The path is put in single quotes, so it must not itself contain a single quote; the
        // script runs in the test directory like every other exec.
        return exec({"/bin/bash", "-c", "KELVO='" + kelvoPath + "'\n" + script});
    }

    const std::string kelvoPath = KELVO_BINARY_DIR "/kelvo";
    const std::string sampleLog = KELVO_SOURCE_DIR "/samples/sample.tlog";
    std::filesystem::path dir_;
};

// With no arguments, "-h" and "help", the same help text goes to stdout and nothing goes to
// stderr.
TEST_F(KelvoBinary, HelpGoesToStdoutWithStatus0) {
    Result none = kelvo({});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.err, "");
    EXPECT_TRUE(none.out.starts_with("kelvo — fast MAVLink inspector\n\nSources:\n")) << none.out;
    EXPECT_TRUE(none.out.ends_with(
        "\n\nUse \"kelvo [command] --help\" for more information about a command.\n"));
    for (const auto& args : std::vector<std::vector<std::string>>{{"-h"}, {"help"}}) {
        Result r = kelvo(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, none.out);
    }
    Result docs = kelvo({"docs", "-h"});
    EXPECT_EQ(docs.out,
              "List known messages and their field layouts\n\nUsage:\n  kelvo docs [MESSAGE] "
              "[flags]\n\nFlags:\n      --color string          color hex dump and docs: always, "
              "never or auto (default: always unless NO_COLOR)\n      --dialect stringArray   load "
              "MAVLink message definitions from an XML file (repeatable)\n  -h, --help              "
              "    help for docs\n");
}

TEST_F(KelvoBinary, UsageErrorsGoToStderrWithStatus1) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Every case must exit with 1, write nothing to stdout and write exactly one message line to
    // stderr. The trailing comma in "s=1," leaves an empty pair, and that is rejected before
    // missing.tlog is opened.
    for (const Case& c : std::vector<Case>{
             {{"a", "b"}, "kelvo: accepts between 0 and 1 arg(s), received 2\n"},
             {{"--x"}, "kelvo: unknown flag: --x\n"},
             {{"docs", "-v"}, "kelvo: unknown shorthand flag: 'v' in -v\n"},
             {{"-n", "abc", "f"},
              "kelvo: invalid argument \"abc\" for \"-n, --count\": not a number\n"},
             {{"-f", "s=1,", "missing.tlog"},
              "kelvo: invalid filter: expected key=value, got \"\"\n"},
         }) {
        Result r = kelvo(c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(KelvoBinary, ClosedStdoutPipeEndsQuietly) {
    // The shell ignores SIGPIPE and its children inherit that; kelvo restores
    // the default, so it ends by the signal instead of writing into the void.
    // The reader is gone before kelvo starts writing.
    Result r = bash("trap '' PIPE\n"
                    "{ sleep 0.3; exec \"$KELVO\" completion bash; } | true\n"
                    "echo \"${PIPESTATUS[0]}\"");
    // Ending by the signal leaves stderr empty: no error message is printed.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "141\n");  // 128 + SIGPIPE
}

TEST_F(KelvoBinary, FailedWritesAreErrors) {
    // Every write to /dev/full fails with "no space left on device", which the cases below expect
    // kelvo to report.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The cases cover each way of writing: decoded records, counted records, hex dumps, docs,
    // help, completion, version and subcommand help.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {sampleLog},
             {"-n", "1", sampleLog},
             {"--hexdump", sampleLog},
             {"--hexdump", "-n", "1", sampleLog},
             {"docs"},
             {"docs", "heartbeat"},
             {},
             {"--help"},
             {"completion", "bash"},
             {"completion", "zsh", "--help"},
             {"--version"},
         }) {
        // Only stdout goes to /dev/full; stderr still lands in its file, so the error message can
        // be checked.
        Result r = kelvo(args, "/dev/full");
        std::string what = args.empty() ? "(no arguments)" : args[0] + " ...";
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, "kelvo: write: no space left on device\n") << what;
    }
}

TEST_F(KelvoBinary, StandardInputIsASource) {
    // The named file is the baseline; with "-n 40" it must give exactly 40 lines.
    Result file = kelvo({"-n", "40", "--unix", sampleLog});
    ASSERT_EQ(file.status, 0) << file.err;
    ASSERT_EQ(std::count(file.out.begin(), file.out.end(), '\n'), 40);
    // A redirected file and a pipe (which cannot seek) read the same.
    Result redirected = bash("exec \"$KELVO\" -n 40 --unix - < '" + sampleLog + "'");
    Result piped = bash("cat '" + sampleLog + "' | \"$KELVO\" -n 40 --unix -");
    EXPECT_EQ(redirected.out, file.out) << redirected.err;
    EXPECT_EQ(piped.out, file.out) << piped.err;

    // Raw frames come in just the same; a short input is "EOF" as for a file.
    codec::testing::Bytes frame = codec::testing::heartbeat(2, 7);
    std::ofstream(dir_ / "raw.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    // Two copies of the same raw frame must decode to two HEARTBEAT lines; grep -c counts the
    // matching lines.
    Result raw = bash("cat raw.bin raw.bin | \"$KELVO\" - | grep -c '\"_type\":\"HEARTBEAT\"'");
    EXPECT_EQ(raw.out, "2\n") << raw.err;
    // Three bytes are too short for a frame, and the input ends as a file would, with "source:
    // EOF" on stderr.
    Result shortInput = bash("printf 'abc' | \"$KELVO\" -");
    EXPECT_EQ(shortInput.err, "kelvo: source: EOF\n");
}

TEST_F(KelvoBinary, ColourFollowsTheFlagThenNoColor) {
    struct Case {
        const char* env;
        const char* flag;
        bool colour;
    };
    const Case cases[] = {
        {"", "", true},
        {"NO_COLOR=", "", true},  // set but empty: no effect
        {"NO_COLOR=1", "", false},
        {"NO_COLOR=1", "--color=always", true},
        {"", "--color=never", false},
        {"", "--color=auto", false},  // standard output is a file here
        {"NO_COLOR=1", "--color auto", false},
    };
    for (const auto& c : cases) {
        for (const std::string& cmd :
             {std::string("docs heartbeat"), "--hexdump -n 2 -v --include '" + sampleLog + "'"}) {
            // `env -u NO_COLOR` drops any NO_COLOR set in the test's own environment before the
            // case sets its own, and `c.flag` comes before the command words.
            Result r = bash(std::string("env -u NO_COLOR ") + c.env + " \"$KELVO\" " + c.flag +
                            " " + cmd);
            EXPECT_EQ(r.status, 0) << r.err;
            // Any ESC byte in the output counts as colour.
            EXPECT_EQ(r.out.find('\033') != std::string::npos, c.colour)
                << c.env << " " << c.flag << " " << cmd;
        }
    }
    // Without colour the text is the same, less its escapes.
    Result plain = bash("\"$KELVO\" --color=never --hexdump -n 5 -vv --include '" + sampleLog + "'");
    Result coloured = bash("\"$KELVO\" --hexdump -n 5 -vv --include '" + sampleLog + "'");
    // The regex strips every escape of the form ESC [ digits and semicolons m; equality shows that
    // colour only adds escapes and changes no text.
    EXPECT_EQ(plain.out, std::regex_replace(coloured.out, std::regex("\033\\[[0-9;]*m"), ""));
    EXPECT_NE(plain.out.find("HEARTBEAT"), std::string::npos);

    // A value other than always, never or auto is a usage error with status 1.
    Result bad = kelvo({"docs", "--color=sometimes"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err,
              "kelvo: invalid argument \"sometimes\" for \"--color\": not always, never or auto\n");
}

TEST_F(KelvoBinary, VersionNamesTheBuildAndTheDialect) {
    Result r = kelvo({"--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::smatch m;
    // Group 1 is the version number and group 3 the optional hexadecimal commit of at least seven
    // digits inside the parentheses; the second line names the built-in dialect and its 321
    // messages.
    ASSERT_TRUE(std::regex_match(
        r.out, m, std::regex("kelvo ([0-9.]+)( \\(([0-9a-f]{7,})\\))?\nardupilotmega dialect, 321 "
                             "messages\n")))
        << r.out;
    EXPECT_EQ(m[1].str(), KELVO_VERSION);
    // A build from a git checkout names its commit.
    if (std::filesystem::exists(KELVO_SOURCE_DIR "/.git")) {
        EXPECT_TRUE(m[3].matched) << r.out;
    }
    // flight.tlog does not exist, yet the output is the same, so --version prints and stops
    // without opening a source.
    EXPECT_EQ(kelvo({"--version", "flight.tlog"}).out, r.out);  // no source is opened
}

// Frames of the test dialect, built by our encoder from the loaded definition:
// a v2 KV_PAYLOAD_STATUS whose zero tail (part of the text and both
// extension fields) is trimmed, a full one, MEMINFO as the dialect replaces
// it in a v1 frame, and a HEARTBEAT of the included common.xml.
TEST_F(KelvoBinary, LoadedDialectInEveryOutput) {
    const std::string fixture = KELVO_SOURCE_DIR "/src/dialect/testdata/custom.xml";
    // Frames are built from the loaded catalogue, so they follow the fixture's definitions and not
    // the compiled ones.
    auto loaded = dialect::loadDialects({fixture});
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    const codec::Catalogue& dialect = loaded.value()->catalogue();
    using codec::testing::Bytes;
    Bytes log;
    // Each added record advances the clock by 250000 µs, so the five records fall at .000, .250,
    // .500 and .750 seconds and then at 1745123457.000000, the heartbeat's timestamp.
    std::int64_t micros = 1745123456000000;
    // Encodes the builder's message as a v1 or v2 frame, wraps it in a tlog record with the
    // current timestamp and appends it to the log.
    auto add = [&](const codec::MessageBuilder& b, int version) {
        codec::testing::append(log, codec::testing::tlogRecord(micros, codec::testing::encode(b, version)));
        micros += 250000;
    };
    codec::MessageBuilder status(*codec::findMessage(dialect, 45000));
    status.setUint("time_usec", 1234567);
    status.setFloat("position", 1.5, 0);
    status.setFloat("position", -2.25, 1);
    status.setFloat("position", 10, 2);
    status.setInt("temperature", -125);
    status.setUint("flags", 1 | 4 | 0x8000);
    status.setUint("state", 16);
    status.setText("label", "probe-7");
    // The first frame leaves samples and trim at zero; JSON shows them as 0 and [0,0], while the
    // hex tree marks them as not sent.
    add(status, 2);
    // The same builder is reused, so the second frame keeps every earlier field and adds samples
    // and trim, and state 1 turns RUNNING into IDLE.
    status.setUint("samples", 42);
    status.setInt("trim", -3, 0);
    status.setInt("trim", 4, 1);
    status.setUint("state", 1);
    add(status, 2);
    codec::MessageBuilder meminfo(*codec::findMessage(dialect, 152));
    meminfo.setUint("brkval", 0x1234);
    meminfo.setUint("heap_pct", 57);
    meminfo.setUint("freemem32", 100000);
    // One MEMINFO builder is encoded as v1 (record #3) and then as v2 (record #4).
    add(meminfo, 1);
    add(meminfo, 2);
    codec::MessageBuilder hb(*codec::findMessage(dialect, 0));
    hb.setUint("type", 2);
    hb.setUint("base_mode", 81);
    add(hb, 2);
    std::ofstream(dir_ / "custom.tlog", std::ios::binary)
        .write(reinterpret_cast<const char*>(log.data()), static_cast<std::streamsize>(log.size()));

    // Shared by the runs with and without --dialect, because the HEARTBEAT line is identical in
    // both.
    const std::string heartbeat =
        "{\"_type\":\"HEARTBEAT\",\"autopilot\":\"MAV_AUTOPILOT_GENERIC\",\"base_mode\":"
        "\"MAV_MODE_FLAG_MANUAL_INPUT_ENABLED | MAV_MODE_FLAG_STABILIZE_ENABLED | "
        "MAV_MODE_FLAG_CUSTOM_MODE_ENABLED\",\"custom_mode\":0,\"mavlink_version\":0,"
        "\"system_status\":\"MAV_STATE_UNINIT\",\"ts\":\"1745123457.000000s\",\"type\":"
        "\"MAV_TYPE_QUADROTOR\"}\n";
    Result json = kelvo({"--dialect", fixture, "--unix", "custom.tlog"});
    ASSERT_EQ(json.status, 0) << json.err;
    // Keys appear in alphabetical order, with _type first. The flags value 1|4|0x8000 = 0x8005
    // lists only the HEATER and FAN names.
    EXPECT_EQ(json.out,
              "{\"_type\":\"KV_PAYLOAD_STATUS\",\"flags\":\"KV_PAYLOAD_FLAGS_HEATER | "
              "KV_PAYLOAD_FLAGS_FAN\",\"label\":\"probe-7\",\"position\":[1.5,-2.25,10],"
              "\"samples\":0,\"state\":\"KV_PAYLOAD_STATE_RUNNING\",\"temperature\":-125,"
              "\"time_usec\":1234567,\"trim\":[0,0],\"ts\":\"1745123456.000000s\"}\n"
              "{\"_type\":\"KV_PAYLOAD_STATUS\",\"flags\":\"KV_PAYLOAD_FLAGS_HEATER | "
              "KV_PAYLOAD_FLAGS_FAN\",\"label\":\"probe-7\",\"position\":[1.5,-2.25,10],"
              "\"samples\":42,\"state\":\"KV_PAYLOAD_STATE_IDLE\",\"temperature\":-125,"
              "\"time_usec\":1234567,\"trim\":[-3,4],\"ts\":\"1745123456.250000s\"}\n"
              "{\"_type\":\"MEMINFO\",\"brkval\":4660,\"freemem32\":100000,\"heap_pct\":57,"
              "\"ts\":\"1745123456.500000s\"}\n"
              "{\"_type\":\"MEMINFO\",\"brkval\":4660,\"freemem32\":100000,\"heap_pct\":57,"
              "\"ts\":\"1745123456.750000s\"}\n" +
                  heartbeat);

    // "--color=never" keeps the text free of escapes so it can be compared exactly; "--utc" prints
    // the timestamps as UTC dates.
    Result hex = kelvo({"--dialect", fixture, "--utc", "--hexdump", "-vv", "--color=never",
                        "custom.tlog"});
    ASSERT_EQ(hex.status, 0) << hex.err;
    // The rule under the hex columns is 56 characters wide and the rule under the field tree is
    // 72.
    const std::string hexRule = "  " + repeat("─", 56) + "\n";
    const std::string treeRule = "  " + repeat("─", 72) + "\n";
    // The trimmed frame: 32 of 43 bytes, the text cut inside, extensions not sent.
    const std::string trimmed =
        "#1     2025-04-20 04:30:56.000 UTC  KV_PAYLOAD_STATUS  sys=1 comp=1  v2\n\n"
        "  Offs  Hex                                             \n" + hexRule +
        "     0  FD 20 00 00 00 01 01 C8 AF 00 87 D6 12 00 00 00 \n"
        "    16  00 00 00 00 C0 3F 00 00 10 C0 00 00 20 41 83 FF \n"
        "    32  05 80 10 70 72 6F 62 65 2D 37 A2 FF \n\n"
        "     Field                       Type                    Value\n" + treeRule +
        "  ├─ state                       KV_PAYLOAD_STATE (u8)   KV_PAYLOAD_STATE_RUNNING\n"
        "  ├─ label                       str                     probe-7\n"
        "  ├─ temperature                 i16                     -125 cdegC\n"
        "  ├─ position                    [3]f32                  [1.5, -2.25, 10] m\n"
        "  ├─ flags                       KV_PAYLOAD_FLAGS (u16)  0x8005\n"
        "  │   ├─ KV_PAYLOAD_FLAGS_HEATER\n"
        "  │   └─ KV_PAYLOAD_FLAGS_FAN\n"
        "  │\n"
        "  ├─ time_usec                   u64                     1234567 us\n"
        "  ├─ samples                     u32                     [not sent]\n"
        "  └─ trim                        [2]i8                   [not sent]\n\n";
    const std::string v1 =
        "#3     2025-04-20 04:30:56.500 UTC  MEMINFO  sys=1 comp=1  v1\n\n"
        "  Offs  Hex                                             \n" + hexRule +
        "     0  FE 07 00 01 01 98 A0 86 01 00 34 12 39 0C 9F \n\n"
        "     Field                       Type                    Value\n" + treeRule +
        "  ├─ brkval                      u16                     4660\n"
        "  ├─ heap_pct                    u8                      57 %\n"
        "  └─ freemem32                   u32                     100000 bytes\n\n";
    // The trimmed frame must be record #1, at the very start of the output.
    EXPECT_TRUE(hex.out.starts_with(trimmed)) << hex.out;
    EXPECT_NE(hex.out.find(v1), std::string::npos) << hex.out;
    // The second, untrimmed frame has hex rows past offset 48, which the trimmed frame does not
    // reach.
    EXPECT_NE(hex.out.find("    32  05 80 01 70 72 6F 62 65 2D 37 00 00 00 00 00 2A \n"
                           "    48  00 00 00 FD 04 5C D3 \n"),
              std::string::npos);
    // In the full frame, trim shows its values and is no longer marked as not sent.
    EXPECT_NE(hex.out.find("  └─ trim                        [2]i8                   [-3, 4]\n"),
              std::string::npos);

    // The lowercase name finds the message, and the fields keep the order shown in the hex tree.
    // The offsets add up: time_usec 0+8, position 8+12, temperature 20+2, flags 22+2, state 24+1,
    // label 25+12, samples 37+4 and trim 41+2 end at 43, the payload size printed.
    Result docs = kelvo({"docs", "--color=never", "--dialect", fixture, "kv_payload_status"});
    ASSERT_EQ(docs.status, 0) << docs.err;
    EXPECT_EQ(docs.out,
              "KV_PAYLOAD_STATUS  (id=45000)\n\n"
              "   Field                       Type                        Offset  Size\n"
              "   " + repeat("─", 66) + "\n"
              "   ├─ state                     KV_PAYLOAD_STATE (u8)       +24      1\n"
              "   ├─ label                     str                         +25      12\n"
              "   ├─ temperature               i16                         +20      2\n"
              "   ├─ position                  [3]f32                      +8       12\n"
              "   ├─ flags                     KV_PAYLOAD_FLAGS (u16)      +22      2\n"
              "   ├─ time_usec                 u64                         +0       8\n"
              "   ├─ samples                   u32                         +37      4\n"
              "   ├─ trim                      [2]i8                       +41      2\n\n"
              "   Wire payload: 43 bytes (max; MAVLink v2 trims trailing zeros)\n");
    Result listing = kelvo({"docs", "--color=never", "--dialect", fixture});
    EXPECT_NE(listing.out.find("\n45000   KV_PAYLOAD_STATUS\n"), std::string::npos);
    // 322 is the 321 built-in messages of the version line plus the fixture's new id.
    EXPECT_TRUE(listing.out.ends_with("\n322 messages in ardupilotmega dialect\n"));

    // Without the dialect the new id is a raw message and the replaced
    // MEMINFO frames fail the compiled checksum.
    Result plain = kelvo({"--unix", "custom.tlog"});
    // Only the two id-45000 records and the heartbeat appear; the MEMINFO records print no line at
    // all.
    EXPECT_EQ(plain.out, "{\"_type\":\"MSG_45000\",\"ts\":\"1745123456.000000s\"}\n"
                         "{\"_type\":\"MSG_45000\",\"ts\":\"1745123456.250000s\"}\n" +
                             heartbeat);

    // A failed load ends the run before the source is opened.
    Result bad = kelvo({"--dialect", "missing.xml", "nosuch.tlog"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "kelvo: dialect missing.xml: no such file or directory\n");
}

TEST_F(KelvoBinary, BashCompletionLoadsAndCompletes) {
    // A stand-in for "kelvo docs", so message names come from a known listing.
    std::ofstream fake(dir_ / "fake-kelvo");
    // The script prints a header with bold escapes and three messages. It adds KV_PAYLOAD_STATUS
    // only when its second and third arguments are "--dialect mine.xml", which shows whether
    // completion passes the dialect on.
    fake << "#!/bin/bash\n"
            "printf '\\033[1mID      Message\\033[0m\\n'\n"
            "printf '0       HEARTBEAT\\n30      ATTITUDE\\n31      ATTITUDE_QUATERNION\\n'\n"
            "[ \"$2 $3\" = '--dialect mine.xml' ] && printf '45000   KV_PAYLOAD_STATUS\\n'\n"
            "printf '\\n3 messages in ardupilotmega dialect\\n'\n";
    fake.close();
    // owner_all includes the execute bit the completion needs to run the script.
    std::filesystem::permissions(dir_ / "fake-kelvo", std::filesystem::perms::owner_all);
    // These files exist only so their names can be completed; their contents are never read.
    std::ofstream(dir_ / "flight.tlog") << "x";
    std::ofstream(dir_ / "mine.xml") << "x";

    // "exit 9" marks a script that failed to load. `try` sets the words with the cursor on the
    // last one, calls _kelvo with its errors discarded, and prints the words and then the replies.
    Result r = bash(R"(source <("$KELVO" completion bash) || exit 9
complete -p kelvo
try() {
    COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMPREPLY=()
    _kelvo 2>/dev/null
    echo "${COMP_WORDS[*]}: ${COMPREPLY[*]}"
}
try kelvo --hex
try kelvo do
try kelvo --filter do
try kelvo fl
try ./fake-kelvo docs att
try ./fake-kelvo docs ATTITUDE_ ''
try kelvo completion z
try kelvo help d
try kelvo flight.tlog --u
try kelvo sta
try kelvo stats --j
try kelvo stats -f s=1 fl
try kelvo stats -n ''
try kelvo stats flight.tlog ''
try kelvo help s
try kelvo --rec
try kelvo --record fl
try kelvo --record-max 1
try kelvo -q --record cut.tlog --record-max 2G fl
try kelvo --record = fl
try kelvo stats --rec
try kelvo stats --record fl
try kelvo stats --record-max ''
try kelvo --dialect ''
try kelvo --dialect = m
try ./fake-kelvo docs --dialect mine.xml KV
try ./fake-kelvo docs KV
)");
    EXPECT_EQ(r.status, 0) << r.err;
    // Values of --filter, -n and --record-max get no suggestions, and neither does a second docs
    // argument. After --record and --dialect, file names are offered, even when bash splits "="
    // into a word of its own. Without --dialect, KV gets no match, and the escaped header line
    // never appears in the replies.
    EXPECT_EQ(r.out,
              "complete -o default -F _kelvo kelvo\n"
              "kelvo --hex: --hexdump\n"
              "kelvo do: docs\n"
              "kelvo --filter do: \n"
              "kelvo fl: flight.tlog\n"
              "./fake-kelvo docs att: ATTITUDE ATTITUDE_QUATERNION\n"
              "./fake-kelvo docs ATTITUDE_ : \n"
              "kelvo completion z: zsh\n"
              "kelvo help d: docs\n"
              "kelvo flight.tlog --u: --unix --utc\n"
              "kelvo sta: stats\n"
              "kelvo stats --j: --jobs --json\n"
              "kelvo stats -f s=1 fl: flight.tlog\n"
              "kelvo stats -n : \n"
              "kelvo stats flight.tlog : \n"
              "kelvo help s: stats\n"
              "kelvo --rec: --reconnect --record --record-max\n"
              "kelvo --record fl: flight.tlog\n"
              "kelvo --record-max 1: \n"
              "kelvo -q --record cut.tlog --record-max 2G fl: flight.tlog\n"
              "kelvo --record = fl: flight.tlog\n"
              "kelvo stats --rec: --reconnect --record --record-max\n"
              "kelvo stats --record fl: flight.tlog\n"
              "kelvo stats --record-max : \n"
              "kelvo --dialect : mine.xml\n"
              "kelvo --dialect = m: mine.xml\n"
              "./fake-kelvo docs --dialect mine.xml KV: KV_PAYLOAD_STATUS\n"
              "./fake-kelvo docs KV: \n");
}

}  // namespace
}  // namespace kelvo
