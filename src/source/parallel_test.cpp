// Parallel reading (-j) against the sequential reader: the same output on
// clean and damaged input wherever the chunk boundaries fall, early stops,
// errors at the same point, and header-only filtering.
#include "source/parallel.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codec/test_frames.hpp"
#include "codec/tlog_reader.hpp"
#include "filter/filter.hpp"
#include "hexdump/hexdump.hpp"
#include "output/ndjson.hpp"
#include "source/frame_to_packet.hpp"
#include "source/source.hpp"
#include "stats/run.hpp"

namespace kelvo {
namespace {

using codec::testing::Bytes;

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const Bytes& sampleLog() {
    static const Bytes b = readFile(std::string(KELVO_SOURCE_DIR) + "/samples/sample.tlog");
    return b;
}

// The sample log's frames, as they are on the wire.
std::vector<Bytes> sampleFrames() {
    std::vector<Bytes> frames;
    codec::MemoryReader mem(sampleLog());
    codec::BufferedReader in(mem);
    codec::TlogReader reader(in);
    codec::Frame f;
    Error err;
    std::int64_t us = 0;
    for (;;) {
        const codec::ReadResult r = reader.read(us, f, err);
        if (r == codec::ReadResult::Error) break;
        if (r == codec::ReadResult::Frame) frames.emplace_back(f.bytes.begin(), f.bytes.end());
    }
    return frames;
}

// The sample log with damage every few hundred bytes: bytes overwritten,
// runs of garbage inserted (start bytes among them), bytes deleted.
Bytes damagedLog() {
    Bytes b = sampleLog();
    std::mt19937 rng(1234);
    for (std::size_t at = 150; at + 40 < b.size(); at += 200 + rng() % 300) {
        switch (rng() % 4) {
        case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
        case 1:
            for (std::size_t i = 0; i < 1 + rng() % 20; ++i) b[at + i] = static_cast<std::uint8_t>(rng());
            break;
        case 2: {
            Bytes junk(1 + rng() % 30);
            for (auto& x : junk) x = rng() % 3 == 0 ? 0xFD : static_cast<std::uint8_t>(rng());
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), junk.begin(), junk.end());
            break;
        }
        default:
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                    b.begin() + static_cast<std::ptrdiff_t>(at + 1 + rng() % 9));
        }
    }
    return b;
}

// The sample's frames as a raw stream with garbage between them: stray
// bytes, start bytes, the first half of a frame, a frame with a bad checksum.
Bytes rawWithGarbage() {
    std::mt19937 rng(99);
    Bytes b;
    const std::vector<Bytes> frames = sampleFrames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        codec::testing::append(b, frames[i]);
        switch (rng() % 5) {
        case 0: b.push_back(static_cast<std::uint8_t>(rng())); break;
        case 1: b.push_back(0xFE); break;
        case 2: b.insert(b.end(), frames[(i + 7) % frames.size()].begin(),
                         frames[(i + 7) % frames.size()].begin() + 6);
            break;
        case 3: {
            Bytes bad = frames[(i + 3) % frames.size()];
            bad[bad.size() - 1] ^= 0x5A;
            codec::testing::append(b, bad);
            break;
        }
        default: break;
        }
    }
    return b;
}

class TempFile {
public:
    explicit TempFile(const Bytes& data) {
        char name[] = "/tmp/kelvo-parallel-XXXXXX";
        const int fd = ::mkstemp(name);
        path_ = name;
        FILE* f = ::fdopen(fd, "wb");
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// An input in memory that counts the bytes read and fails every read at or
// past `failAt` (the bytes before it are read as usual).
class MemoryInput : public RandomAccessInput {
public:
    explicit MemoryInput(Bytes data, std::uint64_t failAt = UINT64_MAX)
        : data_(std::move(data)), failAt_(failAt) {}
    Result<std::size_t> readAt(std::uint64_t offset, std::uint8_t* buf, std::size_t cap) override {
        if (offset >= failAt_) return Error("read test: input/output error");
        if (offset >= data_.size()) return std::size_t{0};
        std::size_t n = std::min<std::uint64_t>(cap, data_.size() - offset);
        n = std::min<std::uint64_t>(n, failAt_ - offset);
        std::memcpy(buf, data_.data() + offset, n);
        bytesRead += n;
        return n;
    }
    std::uint64_t size() const override { return data_.size(); }
    std::atomic<std::uint64_t> bytesRead{0};

private:
    Bytes data_;
    std::uint64_t failAt_;
};

enum class Mode { JSON, Hexdump, Stats };

struct LoopRun {
    Mode mode = Mode::JSON;
    std::string filter;
    std::int64_t count = 0;
    bool include = false;
    int verbosity = 0;
};

struct Outcome {
    std::string out;
    std::string err;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "error \"" << o.err << "\", " << o.out.size() << " bytes:\n" << o.out.substr(0, 3000);
}

std::string slurp(FILE* f) {
    std::string s;
    std::rewind(f);
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

// Runs one output loop over `src` with `jobs` threads and the given chunk
// and sync sizes; returns what it wrote and its error.
Outcome runLoop(Source& src, const LoopRun& r, int jobs, std::uint64_t chunk, std::uint64_t sync) {
    const Result<Filter> filter = parseFilter(r.filter);
    EXPECT_TRUE(filter.ok());
    FILE* tmp = std::tmpfile();
    Error err;
    if (r.mode == Mode::Stats) {
        stats::StatsOptions o;
        o.count = r.count;
        o.json = true;
        o.mode = TimestampMode::Unix;
        o.jobs = jobs;
        o.chunkBytes = chunk;
        o.syncBytes = sync;
        stats::StatsOutput out;
        out.fd = fileno(tmp);
        err = stats::runStatsTo(out, src, &filter.value(), o);
    } else {
        PrintOptions o;
        o.Include = r.include;
        o.Count = r.count;
        o.Mode = TimestampMode::Unix;
        o.Verbosity = r.verbosity;
        o.Jobs = jobs;
        o.ChunkBytes = chunk;
        o.SyncBytes = sync;
        err = r.mode == Mode::JSON ? runJSONTo(fileno(tmp), src, &filter.value(), o)
                                   : runHexdumpTo(fileno(tmp), src, &filter.value(), o);
    }
    Outcome res{slurp(tmp), err.failed() ? err.message() : ""};
    std::fclose(tmp);
    return res;
}

Outcome runFile(const std::string& path, const LoopRun& r, int jobs, std::uint64_t chunk = 0,
                std::uint64_t sync = 0) {
    Result<SourcePtr> src = openFile(path);
    EXPECT_TRUE(src.ok());
    if (src.failed()) return {};
    return runLoop(*src.value(), r, jobs, chunk, sync);
}

// The Unix times (digits, ".", six digits, "s") in a text, where they start.
std::vector<std::pair<std::size_t, std::size_t>> unixTimes(const std::string& s) {
    std::vector<std::pair<std::size_t, std::size_t>> found;  // start, length
    auto digit = [&](std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!digit(i) || (i > 0 && digit(i - 1))) continue;
        std::size_t j = i;
        while (digit(j)) ++j;
        if (j >= s.size() || s[j] != '.') continue;
        std::size_t k = j + 1;
        while (digit(k)) ++k;
        if (k - j - 1 == 6 && k < s.size() && s[k] == 's') found.emplace_back(i, k + 1 - i);
    }
    return found;
}

// A raw frame file's packets carry decode times: blank them out.
std::string withoutDecodeTimes(const std::string& s) {
    std::string out;
    std::size_t from = 0;
    for (const auto& [at, len] : unixTimes(s)) {
        out.append(s, from, at - from);
        out += 'T';
        from = at + len;
    }
    out.append(s, from);
    return out;
}

struct Input {
    const char* name;
    std::function<Bytes()> bytes;
    bool raw;  // decode times
};

const std::vector<Input>& inputs() {
    static const std::vector<Input> all = {
        {"sample log", [] { return sampleLog(); }, false},
        {"damaged log", damagedLog, false},
        {"raw frames with garbage", rawWithGarbage, true},
        {"one frame", [] { return codec::testing::heartbeat(2, 7); }, true},
        {"one record", [] { return codec::testing::tlogRecord(1745123456789456, codec::testing::heartbeat(1, 7)); },
         false},
    };
    return all;
}

const std::vector<LoopRun>& runs() {
    static const std::vector<LoopRun> all = {
        {Mode::JSON, "", 0, true},
        {Mode::JSON, "m=ATT", 0},
        {Mode::JSON, "s=2", 37},
        {Mode::Hexdump, "", 0, true, 1},
        {Mode::Hexdump, "m=GPS", 5},
        {Mode::Stats, ""},
        {Mode::Stats, "m=HEARTBEAT", 0},
        {Mode::Stats, "c=1", 50},
    };
    return all;
}

std::string describe(const LoopRun& r) {
    const char* mode = r.mode == Mode::JSON ? "ndjson" : r.mode == Mode::Hexdump ? "hexdump" : "stats";
    return std::string(mode) + " -f '" + r.filter + "' -n " + std::to_string(r.count);
}

// Chunk and sync sizes put the chunk boundaries inside frames, inside the
// time bytes and inside damaged stretches; a sync longer than a chunk makes
// handoffs lie past the next chunk.
struct Sizes {
    std::uint64_t chunk, sync;
};
constexpr Sizes kSizes[] = {{29, 7}, {101, 50}, {1024, 300}, {101, 400}};

TEST(ParallelReading, SameOutputAsOneThreadOnEveryInputAndChunking) {
    for (const Input& in : inputs()) {
        const Bytes data = in.bytes();
        TempFile file(data);
        for (const LoopRun& r : runs()) {
            Outcome want = runFile(file.path(), r, 1);
            if (in.raw) want.out = withoutDecodeTimes(want.out);
            for (int jobs : {2, 3, 7}) {
                for (Sizes s : kSizes) {
                    Outcome got = runFile(file.path(), r, jobs, s.chunk, s.sync);
                    if (in.raw) got.out = withoutDecodeTimes(got.out);
                    ASSERT_EQ(got, want) << in.name << ", " << describe(r) << ", -j " << jobs
                                         << ", chunk " << s.chunk << ", sync " << s.sync;
                }
            }
        }
    }
}

TEST(ParallelReading, RawFrameTimesNeverGoBackInOutputOrder) {
    TempFile file(rawWithGarbage());
    LoopRun r;
    const Outcome got = runFile(file.path(), r, 3, 97, 40);
    std::vector<std::pair<long long, long long>> times;
    for (const auto& [at, len] : unixTimes(got.out)) {
        const std::string t = got.out.substr(at, len);
        times.emplace_back(std::stoll(t.substr(0, len - 8)), std::stoll(t.substr(len - 7, 6)));
    }
    ASSERT_GT(times.size(), 300u);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
}

// A log of many copies of the sample, in memory, its reads counted.
Bytes bigLog(int copies) {
    Bytes b;
    for (int i = 0; i < copies; ++i) codec::testing::append(b, sampleLog());
    return b;
}

TEST(ParallelReading, CountStopsEarlyInReadsNotJustInOutput) {
    const Bytes data = bigLog(400);  // about 6 MB
    for (Mode mode : {Mode::JSON, Mode::Hexdump, Mode::Stats}) {
        auto input = std::make_shared<MemoryInput>(data);
        Result<SourcePtr> src = openInput(input);
        ASSERT_TRUE(src.ok());
        LoopRun r;
        r.mode = mode;
        r.count = 10;
        const Outcome got = runLoop(*src.value(), r, 3, 64 * 1024, 0);
        EXPECT_EQ(got.err, "");
        // At most 4 chunks (3 threads, one ahead) are taken up, each read
        // with its sync and a read buffer's look-ahead: nowhere near the
        // whole input.
        EXPECT_LT(input->bytesRead.load(), 16u * 64 * 1024) << describe(r);
        EXPECT_GT(input->bytesRead.load(), 0u);
    }
}

TEST(ParallelReading, SourceErrorAppearsAtTheSameOutputPoint) {
    const Bytes data = damagedLog();
    for (std::uint64_t failAt : {std::uint64_t{9}, std::uint64_t{3000}, std::uint64_t{7777},
                                 std::uint64_t{data.size() - 10}}) {
        for (const LoopRun& r : runs()) {
            auto seqInput = std::make_shared<MemoryInput>(data, failAt);
            Result<SourcePtr> seq = openInput(seqInput);
            ASSERT_TRUE(seq.ok());
            const Outcome want = runLoop(*seq.value(), r, 1, 0, 0);
            if (r.count == 0) {
                ASSERT_EQ(want.err, "read test: input/output error") << describe(r);
            }
            for (int jobs : {2, 7}) {
                auto input = std::make_shared<MemoryInput>(data, failAt);
                Result<SourcePtr> src = openInput(input);
                ASSERT_TRUE(src.ok());
                EXPECT_EQ(runLoop(*src.value(), r, jobs, 211, 60), want)
                    << describe(r) << ", fail at " << failAt << ", -j " << jobs;
            }
        }
    }
}

// Hides the header-only filtering and the file from the loops: packets
// come one by one as before.
class PlainSource : public Source {
public:
    explicit PlainSource(SourcePtr inner) : inner_(std::move(inner)) {}
    Result<PacketPtr> Next() override { return inner_->Next(); }
    Error Close() override { return inner_->Close(); }
    bool hasRealTimes() const override { return inner_->hasRealTimes(); }
    void setFrameErrorSink(codec::FrameErrorCounts* c) override { inner_->setFrameErrorSink(c); }

private:
    SourcePtr inner_;
};

TEST(HeaderOnlyFilter, RejectedFramesNeverBecomePacketsAndTheOutputStaysTheSame) {
    struct Case {
        LoopRun run;
        std::uint64_t packets;  // made with the filter: the matching ones
    };
    // The sample log: 400 packets, 105 ATTITUDE, 52 GPS_RAW_INT (26 of
    // system 2), none of message id 999.
    const Case cases[] = {
        {{Mode::JSON, "m=ATTITUDE"}, 105},
        {{Mode::JSON, "m=999"}, 0},
        {{Mode::JSON, "m=GPS,s=2"}, 26},
        {{Mode::Hexdump, "m=ATTITUDE", 0, true}, 105},
        {{Mode::Hexdump, "m=GPS,s=2", 3}, 3},
        {{Mode::Stats, "m=ATTITUDE"}, 105},
    };
    TempFile file(sampleLog());
    for (const Case& c : cases) {
        Result<SourcePtr> plain = openFile(file.path());
        ASSERT_TRUE(plain.ok());
        PlainSource before(std::move(plain).value());
        const std::uint64_t p0 = packetsFilledOnThisThread();
        const Outcome want = runLoop(before, c.run, 1, 0, 0);
        const std::uint64_t p1 = packetsFilledOnThisThread();
        if (c.run.count == 0) {
            EXPECT_EQ(p1 - p0, 400u) << describe(c.run);
        }

        Result<SourcePtr> src = openFile(file.path());
        ASSERT_TRUE(src.ok());
        const Outcome got = runLoop(*src.value(), c.run, 1, 0, 0);
        EXPECT_EQ(packetsFilledOnThisThread() - p1, c.packets) << describe(c.run);
        EXPECT_EQ(got, want) << describe(c.run);
        EXPECT_EQ(got.out.empty(), c.packets == 0) << describe(c.run);
    }
}

TEST(AvailableCPUs, AtLeastOneAndNoMoreThanTheAffinityMask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    const int n = parallel::availableCPUs();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, CPU_COUNT(&set));
}

}  // namespace
}  // namespace kelvo
