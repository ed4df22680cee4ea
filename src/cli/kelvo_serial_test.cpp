// The built kelvo binary on a serial port: a pseudo-terminal whose master
// side the test writes as a device would.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "codec/test_frames.hpp"
#include "testing/pty.hpp"

namespace kelvo {
namespace {

using namespace codec::testing;
using namespace std::chrono_literals;
using kelvo::testing::Pty;

// Result of one child run: status is the exit code, or 128 plus the signal number when a signal
// ended it, so a SIGKILL after the time limit gives 137. out and err hold the whole captured
// files.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Reads the file as raw bytes; a file that cannot be opened gives an empty string, so waitForLines
// can poll before the child has created its output.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class KelvoSerial : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at once from sharing a directory; tests
        // within one process reuse the name, which TearDown removes after each.
        dir_ = std::filesystem::temp_directory_path() / ("kelvo_serial_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs argv in the test's directory; `feed` runs meanwhile, with the path
    // of the growing standard output. The program is killed after 20 s.
    Outcome exec(const std::vector<std::string>& argv,
                 const std::function<void(const std::filesystem::path&)>& feed) {
        const auto outPath = dir_ / "stdout", errPath = dir_ / "stderr";
        pid_t pid = fork();
        // Child: standard output and error go to files in the test directory, and the working
        // directory changes before execv, so relative paths in argv resolve there. execv does not
        // search PATH, so argv[0] must be a path. Exit status 127 means the child failed before or
        // at exec.
        if (pid == 0) {
            if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr) ||
                chdir(dir_.c_str()) != 0)
                _exit(127);
            std::vector<char*> cargs;
            for (const auto& a : argv) cargs.push_back(const_cast<char*>(a.c_str()));
            cargs.push_back(nullptr);
            execv(cargs[0], cargs.data());
            _exit(127);
        }
        // feed runs in the parent while the child runs; it can only see the output through the
        // file at outPath.
        feed(outPath);
        int status = 0;
        auto until = std::chrono::steady_clock::now() + 20s;
        // Polls every 10 ms. After 20 s the child is killed and then reaped with a blocking wait,
        // so status is still filled in.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        Outcome r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = readFile(outPath);
        r.err = readFile(errPath);
        return r;
    }

    Outcome kelvo(const std::vector<std::string>& args,
                  const std::function<void(const std::filesystem::path&)>& feed) {
        // The binary's path is both the file execv runs and the program's argv[0].
        std::vector<std::string> argv{kelvoPath};
        argv.insert(argv.end(), args.begin(), args.end());
        return exec(argv, feed);
    }

    // The same output for the same bytes read from a raw frame file.
    Outcome fromFile(const std::vector<std::string>& args, const Bytes& frames) {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before kelvo reads it.
        std::ofstream(dir_ / "frames.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size()));
        std::vector<std::string> a = args;
        a.push_back((dir_ / "frames.bin").string());
        // No feed is needed: the whole input is already in the file.
        return kelvo(a, [](const std::filesystem::path&) {});
    }

    const std::string kelvoPath = KELVO_BINARY_DIR "/kelvo";
    std::filesystem::path dir_;
};

// Bytes a terminal in its default settings would act on, inside frames.
Bytes frames() {
    Bytes all;
    // Six rounds of one ENCAPSULATED_DATA frame and one heartbeat give 12 packets, the count the
    // tests wait for and pass to -n. Shifting by i starts each frame's data at a different entry
    // of the table.
    for (std::uint8_t i = 0; i < 6; ++i) {
        codec::MessageBuilder b(msg("ENCAPSULATED_DATA"));
        b.setUint("seqnr", 0x0A0D);
        const std::uint8_t special[] = {0x0D, 0x0A, 0x11, 0x13, 0x03, 0x04, 0x7F, 0x00, 0xFD, 0xFE};
        // All 253 data entries are filled; with i = 3, entry k = 0 takes special[3] and k = 7
        // wraps to special[0].
        for (int k = 0; k < 253; ++k) b.setUint("data", special[(k + i) % 10], k);
        append(all, encode(b, 2, i, 0x0D, 0x11));
        append(all, heartbeat(i % 2 ? 1 : 2, 0x7F04030Du + i, 0x13));
    }
    return all;
}

// Packet times differ between the runs; all else must not. Drops the NDJSON
// "ts" members and the hex dump titles' "2025-04-20 12:34:56.789" times.
std::string withoutTimes(const std::string& s) {
    // 'd' in the form matches any digit; every other character must match exactly.
    auto isTime = [&](std::size_t i) {
        static constexpr std::string_view form = "dddd-dd-dd dd:dd:dd.ddd";
        if (i + form.size() > s.size()) return false;
        for (std::size_t k = 0; k < form.size(); ++k) {
            const char c = s[i + k];
            if (form[k] == 'd' ? (c < '0' || c > '9') : c != form[k]) return false;
        }
        return true;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        // For {"ts":"x","id":1} the scan jumps past the closing quote of "x" and its comma,
        // leaving {"id":1}.
        if (s.compare(i, 6, "\"ts\":\"") == 0) {
            std::size_t end = s.find('"', i + 6);
            // Without a closing quote nothing is dropped and the characters are copied one by one.
            if (end != std::string::npos) {
                i = end + 1;
                if (i < s.size() && s[i] == ',') ++i;
                continue;
            }
        }
        if (isTime(i)) {
            // 23 is the length of the form, so the whole time is skipped.
            i += 23;
            continue;
        }
        out += s[i++];
    }
    return out;
}

// Whether `lines` lines were written within 10 s: each packet's line is
// written as it arrives.
bool waitForLines(const std::filesystem::path& out, std::size_t lines) {
    auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        std::string s = readFile(out);
        // Counting newlines ignores a last line that is still being written.
        if (static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')) >= lines) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST_F(KelvoSerial, NdjsonThenUnplugEndsWithAnError) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    const Bytes bytes = frames();
    Outcome r = kelvo({"--include", "serial:" + pty.path() + ":57600"}, [&](const std::filesystem::path& out) {
        // A failing ASSERT here returns only from the lambda; the child then keeps running until
        // exec kills it after 20 s, and the test's later checks still run.
        ASSERT_TRUE(pty.waitUntilListening());
        ASSERT_TRUE(pty.write(bytes));
        // Waiting for all 12 lines before unplugging ensures every packet was printed before the
        // disconnect ends the run.
        EXPECT_TRUE(waitForLines(out, 12));
        pty.unplug();
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelvo: serial " + pty.path() + ": device disconnected\n");
    // The file run is the reference: its input ends normally, so it exits with 0 and its output
    // has the same lines.
    Outcome want = fromFile({"--include"}, bytes);
    ASSERT_EQ(want.status, 0);
    EXPECT_EQ(std::count(want.out.begin(), want.out.end(), '\n'), 12);
    EXPECT_EQ(withoutTimes(r.out), withoutTimes(want.out));
}

TEST_F(KelvoSerial, HexdumpOfATerminalDeviceAtAProbedRate) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    const Bytes bytes = frames();
    // The bare device path carries no rate, so the notice on standard error must name the rate
    // found; -n 12 lets the run end on its own with status 0.
    Outcome r = kelvo({"--hexdump", "-n", "12", pty.path()}, [&](const std::filesystem::path&) {
        ASSERT_TRUE(pty.waitUntilListening());
        ASSERT_TRUE(pty.write(bytes));
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kelvo: serial " + pty.path() + ": 57600 baud\n");
    Outcome want = fromFile({"--hexdump"}, bytes);
    ASSERT_EQ(want.status, 0);
    EXPECT_EQ(withoutTimes(r.out), withoutTimes(want.out));
}

// The statistics over a serial port count its frame errors as for any stream.
TEST_F(KelvoSerial, StatsCountPacketsAndFrameErrors) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    Bytes bad = heartbeat(2, 9);
    // Flipping byte 12 of a heartbeat frame is expected to count as one bad checksum, and that
    // frame is not among the 12 packets.
    bad[12] ^= 0xFF;
    Bytes bytes = bad;
    bytes.push_back(0x00);  // two bytes outside any frame
    bytes.push_back(0x55);
    append(bytes, frames());
    Outcome r = kelvo({"stats", "--json", "-n", "12", "serial:" + pty.path() + ":57600"},
                      [&](const std::filesystem::path&) {
                          ASSERT_TRUE(pty.waitUntilListening());
                          ASSERT_TRUE(pty.write(bytes));
                      });
    EXPECT_EQ(r.status, 0) << r.err;
    // The stream's statistics are the first line of the JSON output.
    const std::string stream = r.out.substr(0, r.out.find('\n'));
    EXPECT_NE(stream.find(R"("packets":12,)"), std::string::npos) << stream;
    EXPECT_NE(stream.find(R"("frame_errors":{"skipped_bytes":2,"bad_checksum":1,"cut_short":0,)"),
              std::string::npos)
        << stream;
}

// Bash splits words at ':' too: the ports are matched against the whole word
// and handed back from its last ':' on, which is how bash inserts them.
TEST_F(KelvoSerial, BashCompletionOffersSerialPorts) {
    // The child runs in the test directory, so "kelvo f" completes to this file.
    std::ofstream(dir_ / "flight.tlog") << "x";
    // The script replaces __kelvo_serial_ports after sourcing the completion, so the results do
    // not depend on the ports under /dev. try sets the COMP_ variables as bash would for the typed
    // line, then calls _kelvo. Exit status 9 means sourcing failed.
    Outcome r = exec({"/bin/bash", "-c", "KELVO='" + kelvoPath + "'\n" + R"(
source <("$KELVO" completion bash) || exit 9
# The ports present, as the script finds them under /dev.
__kelvo_serial_ports() {
    printf '%s\n' serial:/dev/ttyUSB0 serial:/dev/ttyACM0 serial:/dev/serial/by-id/usb-ArduPilot_fmuv3-if00
}
try() {  # the line as typed, then its words as bash splits them
    COMP_LINE="$1"; COMP_POINT=${#COMP_LINE}; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMPREPLY=()
    _kelvo 2>/dev/null
    echo "$COMP_LINE: ${COMPREPLY[*]}"
}
try "kelvo ser" kelvo ser
try "kelvo f" kelvo f
try "kelvo serial:" kelvo serial :
try "kelvo serial:/dev/ttyA" kelvo serial : /dev/ttyA
try "kelvo -n 3 serial:/dev/serial/by" kelvo -n 3 serial : /dev/serial/by
try "kelvo --rec" kelvo --rec
try "kelvo stats serial:/dev/ttyU" kelvo stats serial : /dev/ttyU
try "kelvo stats --rec" kelvo stats --rec
)"},
                     [](const std::filesystem::path&) {});
    EXPECT_EQ(r.status, 0) << r.err;
    // For "kelvo serial:/dev/ttyA" bash gives the words serial, :, /dev/ttyA; the match is on
    // serial:/dev/ttyA and the reply is what follows the last ':', /dev/ttyACM0.
    EXPECT_EQ(r.out,
              "kelvo ser: serial:\n"
              "kelvo f: flight.tlog\n"
              "kelvo serial:: /dev/ttyUSB0 /dev/ttyACM0 /dev/serial/by-id/usb-ArduPilot_fmuv3-if00\n"
              "kelvo serial:/dev/ttyA: /dev/ttyACM0\n"
              "kelvo -n 3 serial:/dev/serial/by: /dev/serial/by-id/usb-ArduPilot_fmuv3-if00\n"
              "kelvo --rec: --reconnect --record --record-max\n"
              "kelvo stats serial:/dev/ttyU: /dev/ttyUSB0\n"
              "kelvo stats --rec: --reconnect --record --record-max\n");
}

}  // namespace
}  // namespace kelvo
