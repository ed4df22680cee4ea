/*
 * Checks size parsing, part naming and the Recorder against logs built by the record_testing
 * helpers. It covers exact bytes with and without write-through, extreme times, rotation limits,
 * refusal of existing files, and discard. Each Recorder test works in its own TempDir and creates
 * the recorder through the local create helper. It then adds records, closes, and reads the files
 * back to compare them with the expected bytes or records.
 */
#include "record/recorder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record/test_logs.hpp"

namespace kelvo {
namespace {

using namespace record_testing;

// Makes a fresh directory under /tmp, named by mkdtemp from the template, and removes it with all
// its contents when the test ends.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/kelvo-record-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    // dir / "a.tlog" gives that file's path inside the directory.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The recorder, or null with the error in `err`.
std::unique_ptr<Recorder> create(const RecorderOptions& opts, Error& err) {
    Result<std::unique_ptr<Recorder>> r = Recorder::create(opts);
    err = r.error();
    // Moves the unique_ptr out of the Result, so the caller owns the recorder.
    return r.ok() ? std::move(r).value() : nullptr;
}

TEST(RecordSize, ParsesBytesAndPowersOf1024) {
    struct Case {
        const char* text;
        std::uint64_t want;
    } ok[] = {{"0", 0},           {"1", 1},           {"1048576", 1048576},
              {"64K", 65536},     {"64k", 65536},     {"100M", 100ull << 20},
              {"2G", 2ull << 30}, {"2g", 2ull << 30}, {"007m", 7ull << 20},
              {"17179869183G", 17179869183ull << 30},
              {"18446744073709551615", UINT64_MAX}};
    // Leading zeros are accepted ("007m"). 17179869183G is the largest G count whose product fits
    // in 64 bits, and UINT64_MAX is the largest plain byte count.
    for (const Case& c : ok) {
        const Result<std::uint64_t> got = parseSize(c.text);
        ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message();
        EXPECT_EQ(got.value(), c.want) << c.text;
    }
    // Only bare digits with at most one K, M or G suffix parse. "M" alone leaves no digits, and
    // "2T" or "1e6" hit a non-digit.
    const char* bad[] = {"", "M", "-1", "+5", "1.5G", "2GB", "2 G", " 2G", "2T", "0x10", "1e6"};
    for (const char* text : bad) {
        EXPECT_EQ(parseSize(text).error().message(),
                  "not a size: use bytes, or K, M, G (powers of 1024) as in 64K, 100M, 2G")
            << text;
    }
    // 17179869184G multiplies out to 2^64, and the other two overflow while digits are read, so
    // they report a range error rather than a format error.
    for (const char* text : {"17179869184G", "18446744073709551616", "99999999999999999999999"}) {
        EXPECT_EQ(parseSize(text).error().message(), "size out of range") << text;
    }
}

TEST(RecordPartPath, InsertsThePartBeforeTheExtension) {
    struct Case {
        const char* path;
        int n;
        const char* want;
    } cases[] = {
        {"flight.tlog", 1, "flight.1.tlog"},
        {"flight.tlog", 12, "flight.12.tlog"},
        {"logs/2025-04-20.flight.tlog", 2, "logs/2025-04-20.flight.2.tlog"},
        {"flight", 1, "flight.1"},
        {"logs.d/flight", 3, "logs.d/flight.3"},
        {".tlog", 1, ".tlog.1"},
        {"dir/.tlog", 1, "dir/.tlog.1"},
        {"/abs/a.b", 4, "/abs/a.4.b"},
    };
    // A dot at or before the name's start, as in .tlog or a dotted directory, is not an extension,
    // so the number goes at the end.
    for (const Case& c : cases) EXPECT_EQ(recordPartPath(c.path, c.n), c.want) << c.path;
}

TEST(Recorder, RefusesAnExistingFileAndStandardOutput) {
    TempDir dir;
    const std::string path = dir / "flight.tlog";
    // The file exists before create, so the exclusive open must fail and leave its four bytes
    // unchanged.
    writeFile(path, {'k', 'e', 'e', 'p'});
    Error err;
    EXPECT_FALSE(create({path}, err));
    EXPECT_EQ(err.message(), "record: " + path + ": file exists");
    EXPECT_EQ(readFile(path), (Bytes{'k', 'e', 'e', 'p'}));

    EXPECT_FALSE(create({"-"}, err));
    EXPECT_EQ(err.message(), "record: - is not accepted: name a file to record to");
    EXPECT_FALSE(create({""}, err));
    EXPECT_EQ(err.message(), "record: no file name given");
    // A missing directory surfaces as the open's ENOENT text after the path.
    EXPECT_FALSE(create({dir / "missing/flight.tlog"}, err));
    EXPECT_EQ(err.message(), "record: " + (dir / "missing/flight.tlog") + ": no such file or directory");
}

TEST(Recorder, WritesRecordsByteForByteBufferedOrNot) {
    // Enough records to pass the buffer several times.
    const std::vector<Record> records = variedRecords(40'000);
    const Bytes want = tlogBytes(records);
    // More than three buffers' worth, so the buffered run flushes on a full buffer several times
    // before close.
    ASSERT_GT(want.size(), 3 * Recorder::kBufferSize);
    for (bool writeThrough : {false, true}) {
        TempDir dir;
        Error err;
        auto rec = create({dir / "a.tlog"}, err);
        ASSERT_TRUE(rec) << err.message();
        rec->setWriteThrough(writeThrough);
        std::size_t added = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const Record& r = records[i];
            ASSERT_TRUE(rec->add(r.micros, r.frame).ok());
            added += 8 + r.frame.size();
            // Write-through: each record is in the file as add returns.
            if (writeThrough && i % 97 == 0) {
                struct stat st {};
                ASSERT_EQ(::stat((dir / "a.tlog").c_str(), &st), 0);
                ASSERT_EQ(static_cast<std::size_t>(st.st_size), added);
            }
        }
        EXPECT_TRUE(rec->close().ok());
        EXPECT_TRUE(rec->close().ok());  // once closed, closing again does nothing
        const Bytes got = readFile(dir / "a.tlog");
        EXPECT_EQ(got, want) << "write-through " << writeThrough;
        int damaged = -1;
        std::string end;
        // The file must also read back as the same records, ending cleanly with none damaged.
        EXPECT_EQ(readRecords(got, &damaged, &end), records);
        EXPECT_EQ(damaged, 0);
        EXPECT_EQ(end, "EOF");
    }
}

TEST(Recorder, ExtremeTimesSurvive) {
    TempDir dir;
    Error err;
    auto rec = create({dir / "t.tlog"}, err);
    ASSERT_TRUE(rec) << err.message();
    std::vector<Record> records = variedRecords(4);
    // The smallest time, -1, zero and the largest time check that the sign survives the unsigned
    // cast and the big-endian bytes.
    records[0].micros = INT64_MIN;
    records[1].micros = -1;
    records[2].micros = 0;
    records[3].micros = INT64_MAX;
    for (const Record& r : records) ASSERT_TRUE(rec->add(r.micros, r.frame).ok());
    ASSERT_TRUE(rec->close().ok());
    EXPECT_EQ(readRecords(readFile(dir / "t.tlog")), records);
}

TEST(Recorder, RotationNeverSplitsARecordAndThePartsMakeTheWhole) {
    const std::vector<Record> records = variedRecords(3'000);
    const Bytes whole = tlogBytes(records);
    std::size_t largest = 0;
    // largest is the biggest record counted with its 8-byte time, so one of the limits equals
    // exactly one record.
    for (const Record& r : records) largest = std::max(largest, 8 + r.frame.size());
    // Limits below one record, of about one record, and of many.
    for (std::uint64_t max : {std::uint64_t{10}, std::uint64_t{largest}, std::uint64_t{1000},
                              std::uint64_t{4096}, std::uint64_t{100'000}}) {
        TempDir dir;
        Error err;
        auto rec = create({dir / "flight.tlog", max}, err);
        ASSERT_TRUE(rec) << err.message();
        for (const Record& r : records) ASSERT_TRUE(rec->add(r.micros, r.frame).ok());
        ASSERT_TRUE(rec->close().ok());

        Bytes joined;
        std::size_t recordsSeen = 0;
        // Walks flight.tlog, then flight.1.tlog and on, until the first missing part; the
        // recorder's currentPath must be the last one found.
        for (int part = 0;; ++part) {
            const std::string path = part == 0 ? dir / "flight.tlog"
                                               : recordPartPath(dir / "flight.tlog", part);
            if (!std::filesystem::exists(path)) {
                EXPECT_EQ(rec->currentPath(), recordPartPath(dir / "flight.tlog", part - 1))
                    << max;
                break;
            }
            const Bytes bytes = readFile(path);
            int damaged = -1;
            std::string end;
            const std::vector<Record> inPart = readRecords(bytes, &damaged, &end);
            // Each part is a valid log on its own.
            EXPECT_EQ(damaged, 0) << path;
            EXPECT_EQ(end, "EOF") << path;
            ASSERT_FALSE(inPart.empty()) << path;
            // A part holding one record may exceed the limit, since a too-large record is written
            // alone; a part holding more must fit.
            if (inPart.size() > 1) {
                EXPECT_LE(bytes.size(), max) << path;
            }
            // The next record would not have fitted.
            if (recordsSeen + inPart.size() < records.size()) {
                // Parts are filled greedily: had the next record fitted within the limit, it would
                // have been written here.
                EXPECT_GT(bytes.size() + 8 + records[recordsSeen + inPart.size()].frame.size(), max)
                    << path;
            }
            recordsSeen += inPart.size();
            joined.insert(joined.end(), bytes.begin(), bytes.end());
        }
        // Rotation splits only between records, so the parts joined in order equal the bytes of
        // one unrotated log.
        EXPECT_EQ(joined, whole) << "limit " << max;
    }
}

TEST(Recorder, RotationRefusesAnExistingPart) {
    TempDir dir;
    // flight.1.tlog already exists, so the first rotation under the 100-byte limit fails to open
    // it.
    writeFile(dir / "flight.1.tlog", {'x'});
    Error err;
    auto rec = create({dir / "flight.tlog", 100}, err);
    ASSERT_TRUE(rec) << err.message();
    const std::vector<Record> records = variedRecords(10);
    Error addErr;
    std::size_t added = 0;
    for (const Record& r : records) {
        if (addErr = rec->add(r.micros, r.frame); addErr.failed()) break;
        ++added;
    }
    EXPECT_EQ(addErr.message(), "record: " + (dir / "flight.1.tlog") + ": file exists");
    // The first record always goes into the empty first part, since rotation needs a non-empty
    // part.
    EXPECT_GE(added, 1u);
    // The error sticks, and the first part stays a valid log.
    EXPECT_EQ(rec->add(records[0].micros, records[0].frame).message(), addErr.message());
    EXPECT_EQ(rec->close().message(), addErr.message());
    EXPECT_EQ(readFile(dir / "flight.1.tlog"), Bytes{'x'});
    // The first part holds exactly the records added before the failure, in order.
    EXPECT_EQ(readRecords(readFile(dir / "flight.tlog")),
              std::vector<Record>(records.begin(), records.begin() + static_cast<long>(added)));
}

TEST(Recorder, DiscardRemovesTheNewFile) {
    TempDir dir;
    Error err;
    auto rec = create({dir / "a.tlog"}, err);
    ASSERT_TRUE(rec) << err.message();
    EXPECT_TRUE(std::filesystem::exists(dir / "a.tlog"));
    rec->discard();
    EXPECT_FALSE(std::filesystem::exists(dir / "a.tlog"));
}

}  // namespace
}  // namespace kelvo
