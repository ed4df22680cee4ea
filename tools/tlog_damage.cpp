// tlog_damage: what damage to a telemetry log costs. Reads a clean log
// (such as one from mksample), then in many random trials damages one
// stretch of it once, reads it back, and counts the intact records (none of
// whose bytes were touched) that did not come out unchanged.
//
//   tlog_damage LOG [--trials N] [--seed S]
//
// Kinds of damage: one byte overwritten, a run of 2 to 16 bytes and one of
// 17 to 300 bytes overwritten with random bytes, 1 to 64 random bytes
// inserted, 1 to 64 bytes deleted. Each trial reads a window of 64 records
// with the damage in its middle part.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codec/tlog_reader.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace kelvo::codec;

struct Rec {
    std::int64_t micros;
    Bytes frame;
};

std::vector<Rec> readLog(const Bytes& data) {
    MemoryReader mem(data);
    BufferedReader in(mem);
    TlogReader tr(in);
    std::vector<Rec> out;
    for (;;) {
        Frame f;
        kelvo::Error err;
        std::int64_t t = 0;
        ReadResult r = tr.read(t, f, err);
        if (r == ReadResult::Frame) out.push_back({t, Bytes(f.bytes.begin(), f.bytes.end())});
        if (r == ReadResult::Error) return out;
    }
}

enum class Kind { Byte, Run, LongRun, Insert, Delete };
constexpr const char* kindNames[] = {"1 byte overwritten", "2-16 bytes overwritten",
                                     "17-300 bytes overwritten", "1-64 bytes inserted",
                                     "1-64 bytes deleted"};

struct Tally {
    long trials = 0;
    long lost = 0;        // intact records that did not come out
    long worst = 0;       // most lost in one trial
    long lossy = 0;       // trials that lost any intact record
    long unmatched = 0;   // records out that were not in the log (damaged ones altered, or made up)
    long damagedRecs = 0; // records touched by the damage
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: tlog_damage LOG [--trials N] [--seed S]\n");
        return 2;
    }
    long trials = 20000;
    std::uint64_t seed = 1;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--trials") trials = std::atol(argv[i + 1]);
        else if (a == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        fmt::print(stderr, "tlog_damage: cannot open {}\n", argv[1]);
        return 1;
    }
    Bytes log;
    std::uint8_t buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) log.insert(log.end(), buf, buf + n);
    std::fclose(f);

    const std::vector<Rec> recs = readLog(log);
    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; const Rec& r : recs) {
        starts.push_back(pos);
        pos += 8 + r.frame.size();
    }
    constexpr std::size_t window = 64, margin = 8;
    if (recs.size() < window + 1) {
        fmt::print(stderr, "tlog_damage: the log needs more than {} records\n", window);
        return 1;
    }
    starts.push_back(log.size());

    std::mt19937_64 rng(seed);
    auto uniform = [&](std::size_t lo, std::size_t hi) {  // lo..hi inclusive
        return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
    };
    Tally tally[5];
    for (long t = 0; t < trials; ++t) {
        const auto kind = static_cast<Kind>(t % 5);
        const std::size_t a = uniform(0, recs.size() - window);
        const std::size_t base = starts[a];
        Bytes w(log.begin() + base, log.begin() + starts[a + window]);
        // Damage starts in the middle records, so the window's edges stay clean.
        const std::size_t lo = starts[a + margin] - base, hi = starts[a + window - margin] - base - 1;
        const std::size_t pos = uniform(lo, hi);
        std::size_t len = 0;
        switch (kind) {
        case Kind::Byte: len = 1; break;
        case Kind::Run: len = uniform(2, 16); break;
        case Kind::LongRun: len = uniform(17, 300); break;
        case Kind::Insert:
        case Kind::Delete: len = uniform(1, 64); break;
        }
        len = std::min(len, w.size() - pos);
        if (kind == Kind::Insert) {
            Bytes junk(len);
            for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
            w.insert(w.begin() + pos, junk.begin(), junk.end());
        } else if (kind == Kind::Delete) {
            w.erase(w.begin() + pos, w.begin() + pos + len);
        } else {
            for (std::size_t i = 0; i < len; ++i) {
                std::uint8_t& b = w[pos + i];
                std::uint8_t v;
                do v = static_cast<std::uint8_t>(rng());
                while (v == b);
                b = v;
            }
        }
        // Records touched: overlapping the overwritten or deleted bytes, or
        // with bytes inserted strictly inside them.
        std::map<std::int64_t, const Bytes*> intact;
        long damaged = 0;
        for (std::size_t r = a; r < a + window; ++r) {
            const std::size_t s = starts[r] - base, e = starts[r + 1] - base;
            const bool touched = kind == Kind::Insert ? (s < pos && pos < e) : (s < pos + len && pos < e);
            if (touched) ++damaged;
            else intact[recs[r].micros] = &recs[r].frame;
        }
        const std::vector<Rec> got = readLog(w);
        long matched = 0, unmatched = 0;
        for (const Rec& r : got) {
            auto it = intact.find(r.micros);
            if (it != intact.end() && *it->second == r.frame) {
                ++matched;
                intact.erase(it);
            } else {
                ++unmatched;
            }
        }
        Tally& tl = tally[t % 5];
        const long lost = static_cast<long>(intact.size());
        ++tl.trials;
        tl.lost += lost;
        tl.worst = std::max(tl.worst, lost);
        tl.lossy += lost > 0;
        tl.unmatched += unmatched;
        tl.damagedRecs += damaged;
    }
    fmt::print("{} records, {} trials, seed {}\n", recs.size(), trials, seed);
    fmt::print("{:<26} {:>7} {:>16} {:>8} {:>14} {:>14} {:>14}\n", "damage", "trials",
               "intact lost/evt", "worst", "events w/ loss", "touched/evt", "not in log/evt");
    for (int k = 0; k < 5; ++k) {
        const Tally& tl = tally[k];
        if (tl.trials == 0) continue;
        const double n = static_cast<double>(tl.trials);
        fmt::print("{:<26} {:>7} {:>16.4f} {:>8} {:>13.2f}% {:>14.2f} {:>14.3f}\n", kindNames[k],
                   tl.trials, tl.lost / n, tl.worst, 100.0 * tl.lossy / n, tl.damagedRecs / n,
                   tl.unmatched / n);
    }
    return 0;
}
