// End to end: recording and cutting with the built kelvo binary, from files,
// UDP and a pseudo-terminal, with every way a run can end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "filter/filter.hpp"
#include "record/recorder.hpp"
#include "record/test_logs.hpp"
#include "source/source.hpp"
#include "testing/pty.hpp"
#include "testing/tmux_session.hpp"

namespace kelvo {
namespace {

using namespace record_testing;
using namespace std::chrono_literals;

// Both paths come from macros set at build time, so the tests run the freshly built binary against
// the checked-in sample.
const std::string kKelvo = KELVO_BINARY_DIR "/kelvo";
const std::string kSample = KELVO_SOURCE_DIR "/samples/sample.tlog";

struct Outcome {
    int status = -1;  // exit status, or 128 + the signal that ended the process
    // The child's standard output and error, read back from files after it ends.
    std::string out;
    std::string err;
};

// A file that cannot be opened yields an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A process killed by SIGTERM gets 143, the same number a shell reports, which the tmux test waits
// for as "exit=143".
int statusOf(int wstatus) {
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

std::size_t countLines(const std::string& s) {
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

// A kelvo process whose standard output is a pipe we read.
struct Child {
    pid_t pid = -1;
    int out = -1;  // read end of its standard output

    // Reads what comes within `wait`: 1 when something came, 0 when nothing
    // did, -1 at the end of output.
    int read(std::string& into, std::chrono::milliseconds wait) {
        // A timeout and a poll error both return 0 ("nothing came"). A read of 0 bytes means every
        // writer has closed.
        pollfd p{out, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return 0;
        char buf[65536];
        const ssize_t n = ::read(out, buf, sizeof buf);
        if (n <= 0) return -1;
        into.append(buf, static_cast<std::size_t>(n));
        return 1;
    }
    // Reads until `lines` lines have come, the output ends or `limit` has passed.
    void readLines(std::string& into, std::size_t lines, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // Lines are counted over the whole buffer, including what was read before this call.
        while (countLines(into) < lines && std::chrono::steady_clock::now() < end) {
            if (read(into, 100ms) < 0) return;
        }
    }
    // Reads until the output ends, for 10 s at most.
    void readAll(std::string& into) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        // A 0 result (nothing within 100 ms) keeps the loop going; only the end of output or the
        // 10 s limit stops it.
        while (std::chrono::steady_clock::now() < end && read(into, 100ms) >= 0) {
        }
    }
    // The exit status; a process still running after 10 s is killed (status 128 + 9).
    int wait() {
        int ws = 0;
        // 1000 tries of 10 ms come to about 10 s. On the last try the process is killed and reaped
        // with a blocking wait, so the status becomes 128 + 9.
        for (int i = 0; i < 1000 && ::waitpid(pid, &ws, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(10ms);
            if (i == 999) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &ws, 0);
            }
        }
        // The read end may already be closed and set to -1 by the caller, as in the SIGPIPE case.
        if (out >= 0) ::close(out);
        out = -1;
        return statusOf(ws);
    }
};

class RecordBinary : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelvo-record-bin-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, and dir_ keeps the unique directory that every run
        // works in.
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs kelvo with the arguments, in the test's directory, output in files.
    Outcome kelvo(std::vector<std::string> args) {
        args.insert(args.begin(), kKelvo);
        return exec(args);
    }

    // The child sends its standard output and error to files and moves into the test directory, so
    // relative names like "cut.tlog" land there. Any failed setup or exec ends it with 127. The
    // parent blocks until it ends.
    Outcome exec(const std::vector<std::string>& argv) {
        const std::string outPath = path(".stdout"), errPath = path(".stderr");
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Opening with "w" truncates, so each run's capture replaces the previous run's.
            if (!std::freopen(outPath.c_str(), "w", stdout) ||
                !std::freopen(errPath.c_str(), "w", stderr) || ::chdir(dir_.c_str()) != 0) {
                ::_exit(127);
            }
            std::vector<char*> args;
            // execv takes non-const char pointers; the strings stay alive until exec replaces the
            // process.
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        int ws = 0;
        ::waitpid(pid, &ws, 0);
        return {statusOf(ws), readText(outPath), readText(errPath)};
    }

    Outcome bash(const std::string& script) {
        // The script gets the binary and the test directory as shell variables $KELVO and $D.
        return exec({"/bin/bash", "-c",
                     "KELVO='" + kKelvo + "'; D='" + dir_ + "'\n" + script});
    }

    // Starts kelvo with standard output into a pipe.
    Child spawn(std::vector<std::string> args) {
        args.insert(args.begin(), kKelvo);
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        Child c;
        c.pid = ::fork();
        // The child duplicates the pipe's write end onto descriptor 1 and closes both originals,
        // so only its standard output holds the pipe.
        if (c.pid == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            if (::chdir(dir_.c_str()) != 0) ::_exit(127);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent has closed its copy of the write end, so a read sees end of output once the
        // child and its descriptors are gone.
        c.out = fds[0];
        return c;
    }

    // The records of the log whose packets the filter accepts, as kelvo's own
    // file source reads them.
    static std::vector<Record> matching(const std::string& log, const std::string& filterText) {
        // The expected records come from kelvo's own filter parser and file source, so the cut is
        // compared against the same reading kelvo performs.
        const Result<Filter> filter = parseFilter(filterText);
        EXPECT_TRUE(filter.ok()) << filter.error().message();
        Result<SourcePtr> src = openFile(log);
        EXPECT_TRUE(src.ok()) << src.error().message();
        std::vector<Record> out;
        if (filter.failed() || src.failed()) return out;
        for (;;) {
            // The loop ends at the first failure from Next, end of file included.
            const Result<PacketPtr> p = src.value()->Next();
            if (p.failed()) break;
            if (!Match(&filter.value(), *p.value())) continue;
            auto f = src.value()->LastFrame();
            // Each expected record pairs the packet's timestamp in microseconds with the exact
            // bytes of the frame just read.
            out.push_back({p.value()->Timestamp.Micros(), Bytes(f.begin(), f.end())});
        }
        return out;
    }

    // Waits until the log holds `n` whole records; returns what it holds then.
    std::vector<Record> waitForRecords(const std::string& log, std::size_t n,
                                       std::chrono::milliseconds limit) {
        // The file is polled every 20 ms. This returns once n records are parsed, or, after the
        // limit, with whatever the file holds, so the caller's comparison shows what is missing.
        const auto end = std::chrono::steady_clock::now() + limit;
        std::vector<Record> got;
        for (;;) {
            got = readRecords(readFile(log));
            if (got.size() >= n || std::chrono::steady_clock::now() >= end) return got;
            std::this_thread::sleep_for(20ms);
        }
    }

    std::string dir_;
};

// Timestamps are dropped for sources whose receive times the test cannot know in advance.
std::vector<Bytes> framesOf(const std::vector<Record>& records) {
    std::vector<Bytes> out;
    for (const Record& r : records) out.push_back(r.frame);
    return out;
}

// ---------------------------------------------------------------- cutting logs

TEST_F(RecordBinary, ACutWithoutFilterIsTheSourceByteForByte) {
    writeFile(path("varied.tlog"), tlogBytes(variedRecords(30'000)));
    for (const std::string& src : {kSample, path("varied.tlog")}) {
        // With no filter the cut must equal the source byte for byte, which also covers the
        // generated log of 30,000 records.
        Outcome r = kelvo({"-q", "--record", "cut.tlog", src});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readFile(path("cut.tlog")), readFile(src)) << src;
        // The same without -q: the NDJSON is unchanged by recording.
        Outcome shown = kelvo({"--utc", "--record", "shown.tlog", src});
        // Both runs use --utc, so their NDJSON can be compared line for line.
        EXPECT_EQ(shown.out, kelvo({"--utc", src}).out);
        EXPECT_EQ(readFile(path("shown.tlog")), readFile(src)) << src;
        // The cut files are removed, because the next iteration's --record would refuse an
        // existing file.
        std::filesystem::remove(path("cut.tlog"));
        std::filesystem::remove(path("shown.tlog"));
    }
}

TEST_F(RecordBinary, ACutWithAFilterHoldsExactlyTheMatchingRecords) {
    writeFile(path("src.tlog"), tlogBytes(variedRecords(5'000)));
    // The filters mix names, numeric ids and alternatives, and some may match nothing, which the
    // empty-cut branch handles.
    const char* filters[] = {"m=ATTITUDE|HEARTBEAT", "s=1|255,m=60000|STATUS", "c=190,m=GPS|SYS",
                             "m=30|GPS_RAW_INT", "s=3"};
    for (const char* f : filters) {
        Outcome r = kelvo({"-q", "-f", f, "--record", "cut.tlog", "src.tlog"});
        ASSERT_EQ(r.status, 0) << f << ": " << r.err;
        const Bytes cut = readFile(path("cut.tlog"));
        EXPECT_EQ(readRecords(cut), matching(path("src.tlog"), f)) << f;
        // Beyond equal records, the file must be exactly the serialization of those records, with
        // no extra or rewritten bytes.
        EXPECT_EQ(cut, tlogBytes(matching(path("src.tlog"), f))) << f;
        Outcome filtered = kelvo({"--utc", "--include", "-f", f, "src.tlog"});
        // An empty cut cannot be read back, since kelvo reports end of file on opening it, so the
        // filtered run's output is checked to be empty instead.
        if (cut.empty()) {
            // Nothing matched: an empty log (which opens as "source: EOF").
            EXPECT_EQ(filtered.out, "") << f;
        } else {
            Outcome fromCut = kelvo({"--utc", "--include", "cut.tlog"});
            EXPECT_EQ(fromCut.status, 0);
            EXPECT_EQ(fromCut.out, filtered.out) << f;
        }
        std::filesystem::remove(path("cut.tlog"));
    }
    // The sample: its messages of system 1 and the ground station.
    ASSERT_EQ(kelvo({"-q", "-f", "s=1|255,m=ATTITUDE|GPS_RAW_INT|HEARTBEAT", "--record",
                     "sample-cut.tlog", kSample})
                  .status,
              0);
    EXPECT_EQ(kelvo({"sample-cut.tlog"}).out,
              kelvo({"-f", "s=1|255,m=ATTITUDE|GPS_RAW_INT|HEARTBEAT", kSample}).out);
    EXPECT_FALSE(readFile(path("sample-cut.tlog")).empty());
}

// kelvo stats records the packets of its filter while it counts them all;
// recording changes none of its figures (frame errors and times included).
TEST_F(RecordBinary, StatsRecordsItsFilterAndCountsAsWithout) {
    const std::vector<Record> records = variedRecords(500);
    Bytes log = tlogBytes(std::vector<Record>(records.begin(), records.begin() + 250));
    // Five stray bytes between the two halves give stats frame errors to count.
    log.insert(log.end(), {0x00, 0x11, 0x22, 0x33, 0x44});  // bytes outside any record
    const Bytes rest = tlogBytes(std::vector<Record>(records.begin() + 250, records.end()));
    log.insert(log.end(), rest.begin(), rest.end());
    writeFile(path("src.tlog"), log);
    const Outcome plain = kelvo({"stats", "--json", "--utc", "-f", "m=HEARTBEAT", "src.tlog"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Only the first line of the JSON output is inspected.
    const std::string stream = plain.out.substr(0, plain.out.find('\n'));
    EXPECT_NE(stream.find(R"("packets":500,)"), std::string::npos) << stream;
    // The zero-error text must be absent, which proves the stray bytes were counted before the run
    // with --record is compared.
    EXPECT_EQ(stream.find(R"("frame_errors":{"skipped_bytes":0,"bad_checksum":0,)"),
              std::string::npos)
        << stream;
    const Outcome r = kelvo(
        {"stats", "--json", "--utc", "-f", "m=HEARTBEAT", "--record", "cut.tlog", "src.tlog"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The statistics output must be identical with and without recording.
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(readRecords(readFile(path("cut.tlog"))), matching(path("src.tlog"), "m=HEARTBEAT"));
}

TEST_F(RecordBinary, WithACountExactlyThePacketsShownAreRecorded) {
    writeFile(path("src.tlog"), tlogBytes(variedRecords(500)));
    const std::vector<Record> heartbeats = matching(path("src.tlog"), "m=HEARTBEAT");
    // More than seven heartbeats must exist, so -n 7 truly stops the run early.
    ASSERT_GT(heartbeats.size(), 7u);
    const std::vector<Record> want(heartbeats.begin(), heartbeats.begin() + 7);
    struct Case {
        std::vector<std::string> flags;
        std::size_t lines;
    } cases[] = {{{"-n", "7"}, 7}, {{"-q", "-n", "7"}, 0}, {{"--hexdump", "-n", "7"}, 0}};
    for (const Case& c : cases) {
        std::vector<std::string> args = c.flags;
        for (const char* a : {"-f", "m=HEARTBEAT", "--record", "cut.tlog", "src.tlog"}) args.push_back(a);
        Outcome r = kelvo(args);
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.lines) {
            EXPECT_EQ(countLines(r.out), c.lines);
        }
        // In every mode exactly the first seven matching records are recorded, so -n limits
        // recording as it limits display.
        EXPECT_EQ(readRecords(readFile(path("cut.tlog"))), want) << c.flags[0];
        std::filesystem::remove(path("cut.tlog"));
    }
}

TEST_F(RecordBinary, RawFramesAreRecordedWithTheirReceiveTimes) {
    const std::vector<Record> records = variedRecords(300);
    Bytes raw;
    for (const Record& r : records) {
        raw.insert(raw.end(), r.frame.begin(), r.frame.end());
        raw.push_back(0x42);  // a stray byte between frames is not recorded
    }
    writeFile(path("raw.bin"), raw);
    // Raw frames carry no times, so the recorded times must fall between the clock readings taken
    // before and after the run.
    const std::int64_t before = Time::Now().Micros();
    Outcome r = kelvo({"-q", "--record", "cut.tlog", "raw.bin"});
    const std::int64_t after = Time::Now().Micros();
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Record> got = readRecords(readFile(path("cut.tlog")));
    EXPECT_EQ(framesOf(got), framesOf(records));
    for (const Record& g : got) {
        EXPECT_GE(g.micros, before);
        EXPECT_LE(g.micros, after);
    }
}

TEST_F(RecordBinary, RotationSplitsTheCutIntoValidParts) {
    // With a 4K limit each part must stay at or below 4096 bytes.
    Outcome r = kelvo({"-q", "--record-max", "4K", "--record", "cut.tlog", kSample});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes joined;
    int parts = 0;
    // parts ends as the number of files. Base plus parts 1 and 2 existing: after the base parts =
    // 1, after part 1 parts = 2, and the missing part 3 stops the loop with parts = 3.
    for (std::string p = path("cut.tlog"); std::filesystem::exists(p);
         p = recordPartPath(path("cut.tlog"), ++parts)) {
        const Bytes bytes = readFile(p);
        EXPECT_LE(bytes.size(), 4096u) << p;
        int damaged = -1;
        std::string end;
        // Each part holds whole records and ends cleanly, so a record is never split across two
        // files.
        EXPECT_FALSE(readRecords(bytes, &damaged, &end).empty()) << p;
        EXPECT_EQ(damaged, 0) << p;
        EXPECT_EQ(end, "EOF") << p;
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    EXPECT_GE(parts, 4);
    // Joined in order, the parts give back the sample exactly.
    EXPECT_EQ(joined, readFile(kSample));
}

// ----------------------------------------------------------------- refusals

TEST_F(RecordBinary, AnExistingFileIsRefusedBeforeTheSourceIsRead) {
    writeFile(path("flight.tlog"), {'k', 'e', 'e', 'p'});
    // A pipe with no writer: opening it would wait for good.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    // Opening the FIFO would block until timeout ended kelvo with status 124, so a status of 1
    // shows the refusal came before the source was opened.
    Outcome r = bash("timeout 10 \"$KELVO\" --record flight.tlog \"$D/pipe\"");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kelvo: record: flight.tlog: file exists\n");
    // The existing file's contents are left untouched.
    EXPECT_EQ(readFile(path("flight.tlog")), (Bytes{'k', 'e', 'e', 'p'}));

    Outcome dash = kelvo({"--record", "-", kSample});
    EXPECT_EQ(dash.status, 1);
    EXPECT_EQ(dash.out, "");
    EXPECT_EQ(dash.err, "kelvo: record: - is not accepted: name a file to record to\n");
}

TEST_F(RecordBinary, ASourceThatFailsToOpenLeavesNoFile) {
    Outcome r = kelvo({"--record", "cut.tlog", "missing.tlog"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelvo: source: open missing.tlog: no such file or directory\n");
    // A failed source open must not leave an empty recording behind.
    EXPECT_FALSE(std::filesystem::exists(path("cut.tlog")));
}

// ------------------------------------------------------------- write errors

TEST_F(RecordBinary, AFullDiskEndsTheRunWithTheErrorAfterTheOutput) {
    writeFile(path("src.tlog"), tlogBytes(variedRecords(20'000)));
    ASSERT_EQ(::mkdir(path("small").c_str(), 0700), 0);
    // A 64 KiB tmpfs in a mount namespace of its own, gone with the process.
    Outcome r = bash(
        "unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs \"$0\" 2>/dev/null || exit 77; exec "
        "\"$1\" --record \"$0/cut.tlog\" \"$2\"' \"$D/small\" \"$KELVO\" \"$D/src.tlog\" 2>&1 "
        ">\"$D/out\" | head -c 10000; exit ${PIPESTATUS[0]}");
    // Status 77 comes from the inner shell when the mount fails; either that or an unshare
    // complaint means this machine cannot run the test.
    if (r.status == 77 || r.err.find("unshare") != std::string::npos) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << r.out << r.err;
    }
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // The order 2>&1 >out sends kelvo's errors into the pipe, captured here as r.out, and its
    // lines into the file "out". PIPESTATUS passes kelvo's status through head.
    EXPECT_EQ(r.out, "kelvo: record: " + path("small") + "/cut.tlog: no space left on device\n");
    // The lines written before the error stay written.
    EXPECT_GT(countLines(readText(path("out"))), 100u);
}

TEST_F(RecordBinary, AFileSizeLimitEndsTheRunWithTheError) {
    writeFile(path("src.tlog"), tlogBytes(variedRecords(20'000)));
    // The limit signal ignored, so the write fails with its error.
    Outcome r = bash("trap '' XFSZ; ulimit -f 64; exec \"$KELVO\" -q --record cut.tlog src.tlog");
    // bash counts ulimit -f in 1024-byte blocks, so 64 allows 64 KiB. With SIGXFSZ ignored, the
    // write fails with "file too large" instead of killing the process.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kelvo: record: cut.tlog: file too large\n");
    // What was written is the start of the source.
    const Bytes cut = readFile(path("cut.tlog"));
    const Bytes src = readFile(path("src.tlog"));
    ASSERT_GT(cut.size(), 0u);
    EXPECT_LE(cut.size(), 64u * 1024);
    // The truncated cut must be a prefix of the source.
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), src.begin()));
}

// ------------------------------------------------------------ ways to end

// A termination signal in the middle of a cut: the log is whole and holds
// exactly the packets printed, and the process ends by that signal.
TEST_F(RecordBinary, SignalsInTheMiddleOfACutLeaveAWholeLogOfWhatWasPrinted) {
    // 60,000 records keep the run going well past the moment the signal is sent.
    const std::vector<Record> records = variedRecords(60'000);
    writeFile(path("src.tlog"), tlogBytes(records));
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        Child c = spawn({"--record", "cut.tlog", "src.tlog"});
        std::string out;
        // One line proves kelvo is running and printing before the signal.
        c.readLines(out, 1);
        ASSERT_GT(countLines(out), 0u);
        std::this_thread::sleep_for(200ms);  // kelvo fills the pipe and waits
        // SIGPIPE is caused by closing the read end rather than by kill, so kelvo meets it on its
        // next write.
        if (sig == SIGPIPE) {
            ::close(c.out);  // the reader goes away, as `| head` does
            c.out = -1;
        } else {
            ASSERT_EQ(::kill(c.pid, sig), 0);
            // Draining the pipe collects every line printed before the process ended, for
            // comparison with the recorded count.
            c.readAll(out);
        }
        // 128 + sig shows kelvo ended by that signal rather than by exiting.
        EXPECT_EQ(c.wait(), 128 + sig) << strsignal(sig);
        int damaged = -1;
        std::string end;
        const std::vector<Record> got = readRecords(readFile(path("cut.tlog")), &damaged, &end);
        EXPECT_EQ(damaged, 0) << strsignal(sig);
        EXPECT_EQ(end, "EOF") << strsignal(sig);
        ASSERT_LT(got.size(), records.size()) << strsignal(sig);
        // The records must equal the source's first records, timestamps included, so the cut is a
        // clean prefix.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), records.begin())) << strsignal(sig);
        if (sig != SIGPIPE) {
            EXPECT_EQ(got.size(), countLines(out)) << strsignal(sig);
        } else {
            // After the close, lines kelvo printed were never read, so the file may hold more
            // records than were seen.
            EXPECT_GE(got.size(), countLines(out));
        }
        std::filesystem::remove(path("cut.tlog"));
    }
}

int freeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Port 0 lets the kernel choose a free port, which getsockname reads back before the socket is
    // closed.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Whether a UDP socket is bound to 127.0.0.1:port.
bool udpBound(int port) {
    char want[32];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    std::ifstream in("/proc/net/udp");
    for (std::string line; std::getline(in, line);) {
        if (line.find(want) != std::string::npos) return true;
    }
    return false;
}

void sendDatagrams(int port, const std::vector<Record>& records) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Bytes d;
    auto send = [&] {
        ASSERT_EQ(::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(d.size()));
        d.clear();
        std::this_thread::sleep_for(1ms);  // within the socket's buffer
    };
    for (const Record& r : records) {
        // Frames are packed into datagrams of at most 512 bytes, and a frame is never split across
        // two datagrams.
        if (d.size() + r.frame.size() > 512) send();
        d.insert(d.end(), r.frame.begin(), r.frame.end());
    }
    if (!d.empty()) send();
    ::close(fd);
}

TEST_F(RecordBinary, UdpRecordingHoldsEveryPacketPrintedWhenTerminated) {
    const std::vector<Record> sent = variedRecords(200);
    const int port = freeUdpPort();
    const std::int64_t before = Time::Now().Micros();
    Child c = spawn({"--record", "live.tlog", "udp://127.0.0.1:" + std::to_string(port)});
    // Datagrams sent before kelvo binds would be lost, so this waits up to 5 s for the socket to
    // appear.
    for (int i = 0; i < 500 && !udpBound(port); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(udpBound(port));
    sendDatagrams(port, sent);
    std::string out;
    c.readLines(out, sent.size());
    ASSERT_EQ(countLines(out), sent.size());
    // Every packet printed is in the file already, before anything ends.
    EXPECT_EQ(framesOf(readRecords(readFile(path("live.tlog")))), framesOf(sent));
    ASSERT_EQ(::kill(c.pid, SIGTERM), 0);
    c.readAll(out);
    EXPECT_EQ(c.wait(), 128 + SIGTERM);
    // Receive times must fall between kelvo's start and its end.
    const std::int64_t after = Time::Now().Micros();
    int damaged = -1;
    const std::vector<Record> got = readRecords(readFile(path("live.tlog")), &damaged);
    EXPECT_EQ(damaged, 0);
    EXPECT_EQ(framesOf(got), framesOf(sent));
    for (const Record& g : got) {
        EXPECT_GE(g.micros, before);
        EXPECT_LE(g.micros, after);
    }
}

TEST_F(RecordBinary, QuietUdpRecordingReachesTheFileWithinASecond) {
    const std::vector<Record> sent = variedRecords(50);
    const int port = freeUdpPort();
    Child c = spawn({"-q", "-f", "m=HEARTBEAT|60000", "--record", "live.tlog",
                     "udp:127.0.0.1:" + std::to_string(port)});
    for (int i = 0; i < 500 && !udpBound(port); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(udpBound(port));
    sendDatagrams(port, sent);
    std::vector<Bytes> want;
    for (const Record& r : sent) {
        // A first byte of 0xFD marks a MAVLink 2 frame, whose 24-bit message id sits little-endian
        // in bytes 7 to 9. Otherwise the frame is MAVLink 1, with the id in byte 5.
        const std::uint32_t id = r.frame[0] == 0xFD ? r.frame[7] | (r.frame[8] << 8) | (r.frame[9] << 16)
                                                    : r.frame[5];
        // HEARTBEAT has message id 0, so this list matches the filter "m=HEARTBEAT|60000".
        if (id == 0 || id == 60000) want.push_back(r.frame);
    }
    // No more traffic comes: what was received is in the file within a second.
    EXPECT_EQ(framesOf(waitForRecords(path("live.tlog"), want.size(), 1500ms)), want);
    ASSERT_EQ(::kill(c.pid, SIGINT), 0);
    std::string out;
    c.readAll(out);
    // With -q nothing reaches standard output, even after the signal.
    EXPECT_EQ(out, "");
    EXPECT_EQ(c.wait(), 128 + SIGINT);
    EXPECT_EQ(framesOf(readRecords(readFile(path("live.tlog")))), want);
}

// A serial port (here a pseudo-terminal), named as such or as a terminal
// device whose rate is found by probing: every frame sent is recorded.
TEST_F(RecordBinary, SerialRecordingKeepsEveryFrameSent) {
    const std::vector<Record> sent = variedRecords(300);
    Bytes bytes;
    for (const Record& r : sent) bytes.insert(bytes.end(), r.frame.begin(), r.frame.end());
    // The first pass names the port and rate explicitly; the second passes the bare device path so
    // kelvo probes the rate.
    for (bool probed : {false, true}) {
        testing::Pty pty;
        ASSERT_TRUE(pty.ok());
        const std::string arg = probed ? pty.path() : "serial:" + pty.path() + ":57600";
        Child c = spawn({"-q", "--record", "pty.tlog", arg});
        // Writing before kelvo has opened the port could lose bytes.
        ASSERT_TRUE(pty.waitUntilListening()) << arg;
        ASSERT_TRUE(pty.write(bytes));
        EXPECT_EQ(framesOf(waitForRecords(path("pty.tlog"), sent.size(), 5s)), framesOf(sent))
            << arg;
        ASSERT_EQ(::kill(c.pid, SIGTERM), 0);
        EXPECT_EQ(c.wait(), 128 + SIGTERM);
        EXPECT_EQ(framesOf(readRecords(readFile(path("pty.tlog")))), framesOf(sent)) << arg;
        std::filesystem::remove(path("pty.tlog"));
    }
}

// --------------------------------------------------------------- live view

class RecordTui : public RecordBinary {
protected:
    void SetUp() override {
        // tmux is checked before the base SetUp makes the temporary directory.
        if (!term::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        RecordBinary::SetUp();
    }
    // kelvo --tui with the arguments; its pid lands in the file "pid".
    std::string script(const std::string& args) {
        // The shell writes its own pid to the file and then execs kelvo, so that pid is kelvo's.
        // Afterwards the pane prints "exit=" with the status and sleeps, so the status stays on
        // screen to be read.
        return "cd '" + dir_ + "' && sh -c 'echo $$ > pid; exec \"$0\" --tui " + args + "' '" +
               kKelvo + "'; echo \"exit=$?\"; sleep 600";
    }
};

TEST_F(RecordTui, WatchAndRecordThenQuitOrTerminate) {
    for (const char* how : {"q", "SIGTERM"}) {
        term::TmuxSession tmux;  // a server of its own each time
        const int port = freeUdpPort();
        const std::vector<Record> sent = variedRecords(40);
        // The backslash stops the shell from taking the | in the filter as a pipe.
        ASSERT_TRUE(tmux.start(script("--record live.tlog -f m=HEARTBEAT\\|ATTITUDE udp:127.0.0.1:" +
                                       std::to_string(port)),
                                120, 30)
                        .ok());
        // "pkts:0" on screen shows the view has started before any datagram is sent.
        ASSERT_TRUE(tmux.waitForText("pkts:0")) << tmux.capture();
        sendDatagrams(port, sent);
        // The expected records come from writing what was sent as a log and running kelvo's own
        // filter over it.
        const std::vector<Record> want = [&] {
            writeFile(path("sent.tlog"), tlogBytes(sent));
            return matching(path("sent.tlog"), "m=HEARTBEAT|ATTITUDE");
        }();
        // Once the count on screen reaches the number of matching packets, all of them must
        // already be in the file.
        ASSERT_TRUE(tmux.waitForText("pkts:" + std::to_string(want.size()))) << tmux.capture();
        EXPECT_EQ(framesOf(readRecords(readFile(path("live.tlog")))), framesOf(want));
        if (std::string(how) == "q") {
            ASSERT_TRUE(tmux.sendKeys({"q"}).ok());
            ASSERT_TRUE(tmux.waitForText("exit=0")) << tmux.capture();
        } else {
            const pid_t pid = std::stoi(readText(path("pid")));
            ASSERT_EQ(::kill(pid, SIGTERM), 0);
            // 143 is 128 + 15, the status of a process ended by SIGTERM.
            ASSERT_TRUE(tmux.waitForText("exit=143")) << tmux.capture();
        }
        int damaged = -1;
        EXPECT_EQ(framesOf(readRecords(readFile(path("live.tlog")), &damaged)), framesOf(want))
            << how;
        EXPECT_EQ(damaged, 0);
        std::filesystem::remove(path("live.tlog"));
    }
}

}  // namespace
}  // namespace kelvo
