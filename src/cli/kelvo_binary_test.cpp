// End-to-end checks of the built kelvo binary: exit status, standard output
// and standard error of the command line, and the bash completion script.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
    Result exec(const std::vector<std::string>& argv) {
        std::filesystem::path outPath = dir_ / "stdout", errPath = dir_ / "stderr";
        pid_t pid = fork();
        if (pid == 0) {
            if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr) ||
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

    Result kelvo(std::vector<std::string> args) {
        args.insert(args.begin(), kelvoPath);
        return exec(args);
    }

    // Runs a bash script with $KELVO set to the binary.
    Result bash(const std::string& script) {
        return exec({"/bin/bash", "-c", "KELVO='" + kelvoPath + "'\n" + script});
    }

    const std::string kelvoPath = KELVO_BINARY_DIR "/kelvo";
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
              "[flags]\n\nFlags:\n  -h, --help   help for docs\n");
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
              "kelvo: invalid argument \"abc\" for \"-n, --count\" flag: strconv.ParseInt: "
              "parsing \"abc\": invalid syntax\n"},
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
try kelvo --rec
try kelvo --record fl
try kelvo --record-max 1
try kelvo -q --record cut.tlog --record-max 2G fl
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
              "kelvo --rec: --record --record-max\n"
              "kelvo --record fl: flight.tlog\n"
              "kelvo --record-max 1: \n"
              "kelvo -q --record cut.tlog --record-max 2G fl: flight.tlog\n");
}

}  // namespace
}  // namespace kelvo
