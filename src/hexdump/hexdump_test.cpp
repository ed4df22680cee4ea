/*
 * Tests the single-packet block and runHexdumpTo. dump() renders one block through dumpPacket.
 * run() writes runHexdumpTo's output to a temporary file and reads it back. titles() extracts the
 * "#N" numbers from that text, so tests can check which source positions were printed, and in what
 * order.
 */
#include "hexdump/hexdump.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

#include "output/timestamp.hpp"
#include "testing/fake_source.hpp"

namespace kelvo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::FakeSource;
using testing::makePacket;
using testing::putField;

#define RESET "\033[0m"
#define BOLD "\033[1m"
#define BLUE "\033[34m"

// A HEARTBEAT from the given system with sequence 7, custom_mode 4, type 2 and nine raw payload
// bytes.
Packet heartbeat(std::uint8_t sys = 1) {
    Packet p = makePacket(0, 2, sys);
    p.Seq = 7;
    p.Checksum = 0xE440;
    putField<std::uint32_t>(p, "custom_mode", 4);
    putField<std::uint8_t>(p, "type", 2);
    p.RawLen = 9;
    return p;
}

std::string dump(const Packet& p, std::int64_t number = 1,
                 TimestampMode mode = TimestampMode::Local) {
    PrintOptions opts;
    opts.Mode = mode;
    std::string out;
    dumpPacket(out, p, number, opts);
    return out;
}

PrintOptions unixTimes(std::int64_t count = 0) {
    PrintOptions opts;
    opts.Count = count;
    opts.Mode = TimestampMode::Unix;
    return opts;
}

// Returns text up to and including the first newline. With no newline, npos + 1 wraps to 0 and the
// result is empty.
std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n') + 1); }

TEST(DumpPacketTest, TitleLineWithAndWithoutTime) {
    struct Case {
        bool set;
        TimestampMode mode;
        const char* timeText;
    };
    // An unset timestamp prints nothing in any mode; a set one is followed by two spaces before
    // the name.
    const Case cases[] = {
        {false, TimestampMode::Local, ""},  // no time: nothing, not the epoch
        {false, TimestampMode::Unix, ""},
        {true, TimestampMode::Unix, "1745123456.789456s  "},
        {true, TimestampMode::UTC, "2025-04-20 04:30:56.789 UTC  "},
    };
    for (const auto& c : cases) {
        Packet p = heartbeat();
        // 1745123456789456 microseconds, which Unix mode prints as seconds with six decimals.
        if (c.set) p.Timestamp = Time::FromMicros(1745123456789456);
        EXPECT_EQ(firstLine(dump(p, 1, c.mode)), std::string(BOLD "#1   " RESET "  ") +
                                                     c.timeText +
                                                     "\033[93mHEARTBEAT" RESET
                                                     "  sys=1 comp=1  v2\n")
            << "mode " << static_cast<int>(c.mode) << " set " << c.set;
    }
}

// Offset 16 starts the second row; a 32-byte frame has no third, empty one.
TEST(DumpPacketTest, ThirtyTwoByteFrameHasTwoRows) {
    Packet p = makePacket(30);  // ATTITUDE, 28 bytes in full
    // 10 + 20 + 2 = 32 bytes fill exactly two rows, so no row labelled 32 appears.
    p.RawLen = 20;              // 10 + 20 + 2 = 32 bytes
    p.Checksum = 0xBBAA;
    const std::string out = dump(p);
    EXPECT_THAT(out, HasSubstr("  " BOLD "   0" RESET "  \033[31mFD" RESET " "));
    EXPECT_THAT(out, HasSubstr("  " BOLD "  16" RESET "  "));
    EXPECT_THAT(out, Not(HasSubstr(BOLD "  32" RESET)));
    // The second row ends with the checksum, then the field tree's blank line.
    EXPECT_THAT(out, HasSubstr("\033[38;5;75mAA" RESET " \033[38;5;75mBB" RESET " \n\n"));
}

TEST(DumpPacketTest, WideMessageIdInThreeLittleEndianBytes) {
    Packet p = makePacket(300);  // PROTOCOL_VERSION
    ASSERT_NE(p.Def, nullptr);
    const std::string out = dump(p);
    // Offsets 7 to 9, header blue, right before the first payload byte.
    EXPECT_THAT(out, HasSubstr(BLUE "01" RESET " " BLUE "01" RESET " " BLUE "2C" RESET " " BLUE
                               "01" RESET " " BLUE "00" RESET " \033[9"));
    EXPECT_THAT(firstLine(out), HasSubstr("PROTOCOL_VERSION"));
}

// Runs runHexdumpTo into a temporary file and returns what it wrote.
struct RunResult {
    Error err;
    std::string out;
};

RunResult run(Source& src, const Filter* f, std::int64_t count) {
    // The output goes to a real file, because runHexdumpTo takes a file descriptor.
    FILE* tmp = std::tmpfile();
    RunResult r;
    r.err = runHexdumpTo(fileno(tmp), src, f, unixTimes(count));
    std::rewind(tmp);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) r.out.append(buf, n);
    std::fclose(tmp);
    return r;
}

// Heartbeats from the given systems, in order.
std::deque<PacketPtr> fromSystems(std::initializer_list<std::uint8_t> systems) {
    std::deque<PacketPtr> d;
    for (std::uint8_t sys : systems) d.push_back(std::make_shared<Packet>(heartbeat(sys)));
    return d;
}

// Titles "#N" of the blocks in order.
std::vector<std::string> titles(const std::string& out) {
    std::vector<std::string> found;
    const std::string mark = BOLD "#";
    for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
        const std::size_t begin = at + mark.size();
        // A number ends at the first space or escape after "#".
        found.push_back(out.substr(begin, out.find_first_of(" \033", begin) - begin));
    }
    return found;
}

TEST(RunHexdumpTest, NumbersArePositionsInTheSourceAndCountCountsPrintedBlocks) {
    const Filter sys1 = parseFilter("s=1").value();

    // Sources in order 2, 2, 1, 2, 1, 1: the system 1 packets sit at positions 3, 5 and 6, and
    // those positions are their numbers.
    FakeSource all(fromSystems({2, 2, 1, 2, 1, 1}));
    RunResult r = run(all, &sys1, 0);
    EXPECT_TRUE(r.err.ok());
    EXPECT_EQ(titles(r.out), (std::vector<std::string>{"3", "5", "6"}));
    // Every block ends with an empty line.
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");

    FakeSource limited(fromSystems({2, 2, 1, 2, 1, 1}));
    r = run(limited, &sys1, 2);
    EXPECT_TRUE(r.err.ok());
    EXPECT_EQ(titles(r.out), (std::vector<std::string>{"3", "5"}));
    // With count 2 the loop returns right after #5, so the sixth packet is never requested.
    EXPECT_EQ(limited.delivered, 5);  // stopped right after the second printed block

    // Both 0 and -1 mean no limit, so all three blocks print.
    for (std::int64_t unlimited : {0, -1}) {
        FakeSource src(fromSystems({1, 2, 1}));
        EXPECT_EQ(titles(run(src, nullptr, unlimited).out).size(), 3u);
    }
}

TEST(RunHexdumpTest, EndOfInputIsNoErrorOtherErrorsComeBackUnchanged) {
    // Both messages are expected to count as end of input, so no error is returned.
    for (const char* end : {"EOF", "unexpected EOF"}) {
        FakeSource src(fromSystems({1}), Error(end));
        RunResult r = run(src, nullptr, 0);
        EXPECT_TRUE(r.err.ok()) << end;
        EXPECT_EQ(titles(r.out).size(), 1u);
    }
    for (bool live : {false, true}) {
        // A non-end error comes back unchanged whether the source is live or not, after both
        // blocks before it were written.
        FakeSource src(fromSystems({1, 1}), Error("read tcp: connection reset by peer"), live);
        RunResult r = run(src, nullptr, 0);
        ASSERT_TRUE(r.err.failed());
        EXPECT_EQ(r.err.message(), "read tcp: connection reset by peer");
        EXPECT_EQ(titles(r.out), (std::vector<std::string>{"1", "2"})) << "live " << live;
    }
}

// A live source's block is on the output before the next packet is awaited.
class WatchingSource : public FakeSource {
public:
    WatchingSource(std::deque<PacketPtr> pkts, int fd)
        : FakeSource(std::move(pkts), errorEOF(), true), fd_(fd) {}
    // Records the output file's size each time a packet is requested, before delegating.
    Result<PacketPtr> Next() override {
        struct stat st {};
        fstat(fd_, &st);
        sizesSeen.push_back(st.st_size);
        return FakeSource::Next();
    }
    std::vector<off_t> sizesSeen;

private:
    int fd_;
};

TEST(RunHexdumpTest, LiveSourceBlocksAreWrittenBeforeTheNextPacketIsAwaited) {
    FILE* tmp = std::tmpfile();
    WatchingSource src(fromSystems({1, 1}), fileno(tmp));
    EXPECT_TRUE(runHexdumpTo(fileno(tmp), src, nullptr, unixTimes()).ok());
    std::string one;
    dumpPacket(one, heartbeat(), 1, unixTimes());
    // Three requests: two packets and then end of input. Nothing is written before the first,
    // exactly one block plus its blank line before the second, and more before the third.
    ASSERT_EQ(src.sizesSeen.size(), 3u);
    EXPECT_EQ(src.sizesSeen[0], 0);
    EXPECT_EQ(src.sizesSeen[1], static_cast<off_t>(one.size() + 1));
    EXPECT_GT(src.sizesSeen[2], src.sizesSeen[1]);
    std::fclose(tmp);
}

}  // namespace
}  // namespace kelvo
