/*
 * Tests recording during a run. Each test writes a 2,000-record log to a fresh temporary directory
 * and reads it through recordWhile with runQuiet, through quietFile with several threads, or
 * through a RecordingSource directly. The recorded file is then read back and compared with a
 * reference: a plain second pass over the log for the sequential runs, and the one-thread
 * recording for the parallel ones. The last tests cover the stop flag, a failing part file, a
 * source without frames, and how runQuiet treats its count and its ending errors.
 */
#include "record/recording.hpp"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record/test_logs.hpp"
#include "testing/fake_source.hpp"

namespace kelvo {
namespace {

using namespace record_testing;

class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelvo-recording-XXXXXX";
        // mkdtemp rewrites tmpl in place with a unique name, and dir_ takes a copy of it before
        // tmpl goes out of scope.
        dir_ = ::mkdtemp(tmpl);
        records_ = variedRecords(2'000);
        writeFile(path("source.tlog"), tlogBytes(records_));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    SourcePtr openLog() {
        Result<SourcePtr> src = openFile(path("source.tlog"));
        EXPECT_TRUE(src.ok()) << src.error().message();
        return src.ok() ? std::move(src).value() : nullptr;
    }

    std::unique_ptr<Recorder> newRecorder(const std::string& name, std::uint64_t max = 0) {
        Result<std::unique_ptr<Recorder>> rec = Recorder::create({path(name), max});
        EXPECT_TRUE(rec.ok()) << rec.error().message();
        return rec.ok() ? std::move(rec).value() : nullptr;
    }

    // The source's records whose packets the filter accepts, as the file source reads them.
    std::vector<Record> expected(const Filter* filter, std::size_t limit = SIZE_MAX) {
        SourcePtr src = openLog();
        std::vector<Record> out;
        while (out.size() < limit) {
            const Result<PacketPtr> p = src->Next();
            if (p.failed()) break;
            if (!Match(filter, *p.value())) continue;
            auto f = src->LastFrame();
            out.push_back({p.value()->Timestamp.Micros(), Bytes(f.begin(), f.end())});
        }
        return out;
    }

    std::string dir_;
    std::vector<Record> records_;
};

TEST_F(RecordingTest, RecordsWhatTheFilterAcceptsAsTheLoopTakesIt) {
    struct Case {
        const char* filter;
        std::int64_t count;
    } cases[] = {{"", 0}, {"m=ATTITUDE|HEARTBEAT", 0}, {"s=1|255,m=60000|STATUS", 0},
                 {"m=GPS", 25}, {"c=190", 1}, {"m=NOTHING", 0}};
    for (const Case& c : cases) {
        const Result<Filter> parsed = parseFilter(c.filter);
        ASSERT_TRUE(parsed.ok()) << parsed.error().message();
        const Filter& filter = parsed.value();
        SourcePtr src = openLog();
        auto rec = newRecorder("cut.tlog");
        Error err = recordWhile(*rec, *src, &filter, false, [&](Source& s) {
            return runQuiet(s, &filter, c.count);
        });
        EXPECT_TRUE(err.ok()) << err.message();
        // A count of 0 means no limit, as in runQuiet.
        const std::vector<Record> want =
            expected(&filter, c.count > 0 ? static_cast<std::size_t>(c.count) : SIZE_MAX);
        // The empty filter must yield the whole log, which checks the reference itself; every
        // other filter must drop something, so each comparison below tests the filter.
        if (c.filter[0] == '\0') {
            EXPECT_EQ(want, records_);
        } else {
            EXPECT_LT(want.size(), records_.size()) << c.filter;
        }
        if (c.count > 0) {
            EXPECT_EQ(want.size(), static_cast<std::size_t>(c.count));
        }
        // Equality also shows recording stops right after the count-th accepted packet, with
        // nothing read past it recorded.
        EXPECT_EQ(readRecords(readFile(path("cut.tlog"))), want) << c.filter;
        // Removed so the next case's recorder starts with no file at that path.
        std::filesystem::remove(path("cut.tlog"));
    }
}

// -q --record with several threads writes the file one thread writes, on a
// clean and a damaged log, wherever the chunk boundaries fall.
TEST_F(RecordingTest, ParallelQuietRecordsTheSameFile) {
    Bytes damaged = tlogBytes(records_);
    // Starting at byte 100, every 397th byte is flipped, and when the offset is divisible by 3 a
    // byte five further on is also deleted. For example, at 894 byte 894 is flipped and byte 899
    // removed, which shifts every later frame. The `at + 20` bound keeps the edits off the very
    // end.
    for (std::size_t at = 100; at + 20 < damaged.size(); at += 397) {
        damaged[at] ^= 0x5A;
        if (at % 3 == 0) damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(at + 5));
    }
    writeFile(path("damaged.tlog"), damaged);
    struct Case {
        const char* filter;
        std::int64_t count;
    } cases[] = {{"", 0}, {"m=ATTITUDE|HEARTBEAT", 0}, {"s=1|255,m=60000|STATUS", 0}, {"m=GPS", 25}};
    for (const char* log : {"source.tlog", "damaged.tlog"}) {
        for (const Case& c : cases) {
            const Result<Filter> parsed = parseFilter(c.filter);
            ASSERT_TRUE(parsed.ok());
            const Filter& filter = parsed.value();
            Result<SourcePtr> seq = openFile(path(log));
            ASSERT_TRUE(seq.ok());
            auto want = newRecorder("one.tlog");
            // The one-thread run serves as the reference that every parallel run must match byte
            // for byte.
            ASSERT_TRUE(recordWhile(*want, *seq.value(), &filter, false, [&](Source& s) {
                            return runQuiet(s, &filter, c.count);
                        }).ok());
            const Bytes one = readFile(path("one.tlog"));
            ASSERT_FALSE(one.empty());
            for (int jobs : {2, 3, 7}) {
                // A 97-byte chunk makes chunk boundaries fall inside frames; syncBytes follows the
                // chunk size (32 and 333).
                for (std::uint64_t chunk : {97u, 1000u}) {
                    Result<SourcePtr> src = openFile(path(log));
                    ASSERT_TRUE(src.ok());
                    const std::optional<FileAccess> file = src.value()->fileAccess();
                    ASSERT_TRUE(file.has_value());
                    parallel::Options opts;
                    opts.jobs = jobs;
                    opts.chunkBytes = chunk;
                    opts.syncBytes = chunk / 3;
                    auto rec = newRecorder("many.tlog");
                    ASSERT_TRUE(quietFile(rec.get(), *file, &filter, c.count, opts).ok());
                    EXPECT_EQ(readFile(path("many.tlog")), one)
                        << log << " -f '" << c.filter << "' -n " << c.count << " -j " << jobs
                        << " chunk " << chunk;
                    std::filesystem::remove(path("many.tlog"));
                }
            }
            std::filesystem::remove(path("one.tlog"));
        }
    }
}

TEST_F(RecordingTest, AStopRequestEndsTheStreamAsEndOfInput) {
    SourcePtr src = openLog();
    auto rec = newRecorder("cut.tlog");
    std::atomic<int> stop{0};
    // With a null filter every packet is recorded.
    RecordingSource recording(*src, nullptr, *rec, &stop);
    ASSERT_TRUE(recording.Next().ok());
    ASSERT_TRUE(recording.Next().ok());
    // Any nonzero value is a stop request.
    stop = 15;
    EXPECT_EQ(recording.Next().error().message(), "EOF");
    // Closed by hand here, since recordWhile, which would close it, is not used.
    ASSERT_TRUE(rec->close().ok());
    EXPECT_EQ(readRecords(readFile(path("cut.tlog"))),
              std::vector<Record>(records_.begin(), records_.begin() + 2));
}

TEST_F(RecordingTest, ARecordErrorEndsTheRunWithIt) {
    // With a 1000-byte limit the recorder must start a second part; this one-byte file already
    // holds that name, so creating the part fails.
    writeFile(path("cut.1.tlog"), {'x'});  // the second part cannot be created
    SourcePtr src = openLog();
    auto rec = newRecorder("cut.tlog", 1000);
    int shown = 0;
    Error err = recordWhile(*rec, *src, nullptr, false, [&](Source& s) {
        for (;;) {
            const Result<PacketPtr> p = s.Next();
            // The loop treats end of input as success, so any error recordWhile returns comes from
            // the recording.
            if (p.failed()) return isEOF(p.error()) ? Error() : p.error();
            ++shown;
        }
    });
    EXPECT_EQ(err.message(), "record: " + path("cut.1.tlog") + ": file exists");
    const std::vector<Record> first = readRecords(readFile(path("cut.tlog")));
    // The first part holds exactly the packets the loop received, in order; the packet whose
    // recording failed never reached the loop.
    EXPECT_EQ(static_cast<std::size_t>(shown), first.size());
    EXPECT_EQ(first, std::vector<Record>(records_.begin(), records_.begin() + shown));
}

TEST_F(RecordingTest, ASourceWithoutFramesCannotBeRecorded) {
    // A fake-source packet has no frame behind it, so the very first Next fails.
    testing::FakeSource src({std::make_shared<const Packet>(testing::makePacket(0))});
    auto rec = newRecorder("cut.tlog");
    RecordingSource recording(src, nullptr, *rec);
    EXPECT_EQ(recording.Next().error().message(), "record: this source does not keep its frames");
}

TEST_F(RecordingTest, QuietStopsAfterCountMatches) {
    const Filter filter = parseFilter("m=HEARTBEAT").value();
    testing::FakeSource src({std::make_shared<const Packet>(testing::makePacket(30)),
                             std::make_shared<const Packet>(testing::makePacket(0)),
                             std::make_shared<const Packet>(testing::makePacket(30)),
                             std::make_shared<const Packet>(testing::makePacket(0)),
                             std::make_shared<const Packet>(testing::makePacket(0))});
    EXPECT_TRUE(runQuiet(src, &filter, 2).ok());
    // Only the second and fourth packets match, so runQuiet stops after the fourth and never takes
    // the fifth.
    EXPECT_EQ(src.delivered, 4);
    // An error other than end of input is returned unchanged.
    testing::FakeSource failing({}, Error("read tcp x: connection reset by peer"));
    EXPECT_EQ(runQuiet(failing, nullptr, 0).message(), "read tcp x: connection reset by peer");
    // An unexpected end of input ends the quiet loop as normal end of input.
    testing::FakeSource ending({}, errorUnexpectedEOF());
    EXPECT_TRUE(runQuiet(ending, nullptr, 0).ok());
}

}  // namespace
}  // namespace kelvo
