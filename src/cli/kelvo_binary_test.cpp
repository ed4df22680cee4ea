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

namespace kelvo {
namespace {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class KelvoBinary : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kelvo_binary_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs argv with stdout and stderr in files, in the test's empty directory.
    // `stdoutTo` sends standard output elsewhere (out is then empty).
    Result exec(const std::vector<std::string>& argv, const std::string& stdoutTo = "") {
        std::filesystem::path outPath = dir_ / "stdout", errPath = dir_ / "stderr";
        std::filesystem::remove(outPath);
        pid_t pid = fork();
        if (pid == 0) {
            const char* to = stdoutTo.empty() ? outPath.c_str() : stdoutTo.c_str();
            if (!freopen(to, "w", stdout) || !freopen(errPath.c_str(), "w", stderr) ||
                chdir(dir_.c_str()) != 0) {
                _exit(127);
            }
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        Result r;
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = readFile(outPath);
        r.err = readFile(errPath);
        return r;
    }

    Result kelvo(std::vector<std::string> args, const std::string& stdoutTo = "") {
        args.insert(args.begin(), kelvoPath);
        return exec(args, stdoutTo);
    }

    // Runs a bash script with $KELVO set to the binary.
    Result bash(const std::string& script) {
        return exec({"/bin/bash", "-c", "KELVO='" + kelvoPath + "'\n" + script});
    }

    const std::string kelvoPath = KELVO_BINARY_DIR "/kelvo";
    const std::string sampleLog = KELVO_SOURCE_DIR "/samples/sample.tlog";
    std::filesystem::path dir_;
};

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
              "[flags]\n\nFlags:\n      --color string   color hex dump and docs: always, never or "
              "auto (default: always unless NO_COLOR)\n  -h, --help           help for docs\n");
}

TEST_F(KelvoBinary, UsageErrorsGoToStderrWithStatus1) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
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
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "141\n");  // 128 + SIGPIPE
}

TEST_F(KelvoBinary, FailedWritesAreErrors) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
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
        Result r = kelvo(args, "/dev/full");
        std::string what = args.empty() ? "(no arguments)" : args[0] + " ...";
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, "kelvo: write: no space left on device\n") << what;
    }
}

TEST_F(KelvoBinary, StandardInputIsASource) {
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
    Result raw = bash("cat raw.bin raw.bin | \"$KELVO\" - | grep -c '\"_type\":\"HEARTBEAT\"'");
    EXPECT_EQ(raw.out, "2\n") << raw.err;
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
            Result r = bash(std::string("env -u NO_COLOR ") + c.env + " \"$KELVO\" " + c.flag +
                            " " + cmd);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out.find('\033') != std::string::npos, c.colour)
                << c.env << " " << c.flag << " " << cmd;
        }
    }
    // Without colour the text is the same, less its escapes.
    Result plain = bash("\"$KELVO\" --color=never --hexdump -n 5 -vv --include '" + sampleLog + "'");
    Result coloured = bash("\"$KELVO\" --hexdump -n 5 -vv --include '" + sampleLog + "'");
    EXPECT_EQ(plain.out, std::regex_replace(coloured.out, std::regex("\033\\[[0-9;]*m"), ""));
    EXPECT_NE(plain.out.find("HEARTBEAT"), std::string::npos);

    Result bad = kelvo({"docs", "--color=sometimes"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err,
              "kelvo: invalid argument \"sometimes\" for \"--color\": not always, never or auto\n");
}

TEST_F(KelvoBinary, VersionNamesTheBuildAndTheDialect) {
    Result r = kelvo({"--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        r.out, m, std::regex("kelvo ([0-9.]+)( \\(([0-9a-f]{7,})\\))?\nardupilotmega dialect, 321 "
                             "messages\n")))
        << r.out;
    EXPECT_EQ(m[1].str(), KELVO_VERSION);
    // A build from a git checkout names its commit.
    if (std::filesystem::exists(KELVO_SOURCE_DIR "/.git")) {
        EXPECT_TRUE(m[3].matched) << r.out;
    }
    EXPECT_EQ(kelvo({"--version", "flight.tlog"}).out, r.out);  // no source is opened
}

TEST_F(KelvoBinary, BashCompletionLoadsAndCompletes) {
    // A stand-in for "kelvo docs", so message names come from a known listing.
    std::ofstream fake(dir_ / "fake-kelvo");
    fake << "#!/bin/bash\n"
            "printf '\\033[1mID      Message\\033[0m\\n'\n"
            "printf '0       HEARTBEAT\\n30      ATTITUDE\\n31      ATTITUDE_QUATERNION\\n'\n"
            "printf '\\n3 messages in ardupilotmega dialect\\n'\n";
    fake.close();
    std::filesystem::permissions(dir_ / "fake-kelvo", std::filesystem::perms::owner_all);
    std::ofstream(dir_ / "flight.tlog") << "x";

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
)");
    EXPECT_EQ(r.status, 0) << r.err;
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
              "kelvo stats --record-max : \n");
}

}  // namespace
}  // namespace kelvo
