// Fuzzes the timestamp formatter in its three modes against the C library's
// calendar and plain integer arithmetic: the text must be exactly the time
// given, for any second count and any (even out-of-range) nanoseconds, and
// the per-second cache must never hand out another second's text.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "output/timestamp.hpp"
#include "source/fuzz_input.hpp"

namespace {

using kelvo::Time;
using kelvo::TimestampMode;

// "YYYY-MM-DD HH:MM:SS.mmm" from a broken-down time.
std::string civilText(const std::tm& tm, std::int32_t nsec) {
    const long long year = static_cast<long long>(tm.tm_year) + 1900;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%04lld-%02d-%02d %02d:%02d:%02d.%03d", year < 0 ? "-" : "",
                  year < 0 ? -year : year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                  tm.tm_sec, nsec / 1'000'000);
    return buf;
}

void check(const Time& t, TimestampMode mode) {
    const std::string text = kelvo::formatTimestamp(t, mode);
    if (!t.Set) {
        if (!text.empty()) std::abort();
        return;
    }
    const std::int32_t nsec = std::clamp(t.Nsec, 0, 999'999'999);
    const std::time_t secs = static_cast<std::time_t>(t.Sec);
    std::tm tm{};
    switch (mode) {
    case TimestampMode::UTC:
        if (gmtime_r(&secs, &tm) != nullptr && text != civilText(tm, nsec) + " UTC") std::abort();
        if (text.size() < 27 || text.compare(text.size() - 4, 4, " UTC") != 0) std::abort();
        break;
    case TimestampMode::Local:
        // Beyond the C library's years the local text is the UTC one.
        if (localtime_r(&secs, &tm) != nullptr) {
            if (text != civilText(tm, nsec)) std::abort();
        } else if (kelvo::formatTimestamp(t, TimestampMode::UTC) != text + " UTC") {
            std::abort();
        }
        break;
    case TimestampMode::Unix: {
        if (text.size() < 9 || text.back() != 's' || text[text.size() - 8] != '.') std::abort();
        if (t.Sec > -(std::int64_t{1} << 33) && t.Sec < (std::int64_t{1} << 33)) {
            // Until the year 2242 exact: whole microseconds, cut rather than rounded.
            const std::int64_t us = t.Sec * 1'000'000 + nsec / 1000;
            const std::uint64_t mag = us < 0 ? 0 - static_cast<std::uint64_t>(us)
                                             : static_cast<std::uint64_t>(us);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%s%llu.%06llus", us < 0 ? "-" : "",
                          static_cast<unsigned long long>(mag / 1'000'000),
                          static_cast<unsigned long long>(mag % 1'000'000));
            if (text != buf) std::abort();
        } else {
            // Far off: as near as a double gets.
            const double want = static_cast<double>(t.Sec) + nsec / 1e9;
            const double got = std::strtod(text.c_str(), nullptr);
            if (!(std::fabs(got - want) <= std::fabs(want) * 1e-15 + 1e-6)) std::abort();
        }
        break;
    }
    }
}

std::int64_t be64(const std::uint8_t* b) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | b[i];
    return static_cast<std::int64_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A zone with daylight saving, written out so no zone file is needed.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    kelvo::timeZoneChanged();
    return 0;
}

// Records of 13 bytes: 8 of time, 4 of nanoseconds, 1 choosing the mode and
// the kind of time. Most times are those of a log (microseconds near now),
// some any second count with any nanoseconds, a few unset.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; at + 13 <= size; at += 13) {
        const std::uint8_t* r = data + at;
        const std::uint8_t how = r[12];
        const auto mode = static_cast<TimestampMode>(how % 3);
        Time t;
        if ((how >> 2) % 4 == 3) {
            t.Sec = be64(r);
            std::memcpy(&t.Nsec, r + 8, 4);
            t.Set = (how >> 4) != 15;
        } else {
            t = Time::FromMicros(kelvo::fuzzing::timeFrom(r, 8));
        }
        check(t, mode);
        // The cache holds one second per mode: a neighbour second in between
        // must not leak into the text of the first.
        Time next = t;
        next.Sec = t.Sec == INT64_MAX ? t.Sec - 1 : t.Sec + 1;
        check(next, mode);
        check(t, mode);
    }
    return 0;
}
