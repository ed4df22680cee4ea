#include "output/timestamp.hpp"

#include <atomic>
#include <ctime>

#include <fmt/format.h>

namespace kelvo {
namespace {

struct CivilTime {
    std::int64_t year;
    int month, day, hour, minute, second;
};

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Proleptic Gregorian calendar date of a count of seconds since 1970-01-01 UTC.
// Works for every 64-bit second count (no tm year limit, no library call).
CivilTime civilFromSeconds(std::int64_t sec) {
    std::int64_t days = floorDiv(sec, 86400);
    std::int64_t secOfDay = sec % 86400;  // not sec - days * 86400: that overflows near the ends
    if (secOfDay < 0) secOfDay += 86400;
    // Days from 0000-03-01, in 400-year eras of 146097 days.
    std::int64_t z = days + 719468;
    std::int64_t era = floorDiv(z, 146097);
    std::int64_t dayOfEra = z - era * 146097;
    std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    CivilTime t;
    t.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    t.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    t.year = yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0);
    t.hour = static_cast<int>(secOfDay / 3600);
    t.minute = static_cast<int>(secOfDay / 60 % 60);
    t.second = static_cast<int>(secOfDay % 60);
    return t;
}

// Local wall time from the system zone; false when the C library cannot
// represent the instant (the caller then shows UTC).
bool localCivil(std::int64_t sec, CivilTime& out) {
    static_assert(sizeof(std::time_t) >= sizeof(std::int64_t), "needs a 64-bit time_t");
    std::time_t t = static_cast<std::time_t>(sec);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return false;
    out.year = std::int64_t{tm.tm_year} + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    return true;
}

// Years 0 to 9999 in four digits; later years in as many digits as they
// need, years before 0 (astronomical numbering) with a minus sign.
void appendDateTime(std::string& out, const CivilTime& t) {
    if (t.year < 0) {
        // The magnitude as unsigned: the year of the earliest second is far
        // from INT64_MIN, but stay exact anyway.
        fmt::format_to(std::back_inserter(out), "-{:04}", 0 - static_cast<std::uint64_t>(t.year));
    } else {
        fmt::format_to(std::back_inserter(out), "{:04}", t.year);
    }
    fmt::format_to(std::back_inserter(out), "-{:02}-{:02} {:02}:{:02}:{:02}", t.month, t.day,
                   t.hour, t.minute, t.second);
}

// Whole microseconds since the epoch, or false when they overflow 64 bits.
bool wholeMicros(const Time& t, std::int64_t& out) {
    std::int64_t us = 0;
    if (__builtin_mul_overflow(t.Sec, std::int64_t{1'000'000}, &us)) return false;
    return !__builtin_add_overflow(us, std::int64_t{t.Nsec / 1000}, &out);
}


// The date-and-time text up to the seconds changes once a second while a
// log is read, and the local-time conversion is the costly part: keep the
// last second's text per mode.
std::atomic<unsigned> zoneGeneration{0};

struct SecondCache {
    bool valid = false;
    unsigned generation = 0;
    std::int64_t sec = 0;
    std::string text;  // "YYYY-MM-DD HH:MM:SS"
};

void appendSeconds(std::string& out, std::int64_t sec, TimestampMode mode) {
    thread_local SecondCache cache[2];
    SecondCache& c = cache[mode == TimestampMode::UTC ? 1 : 0];
    unsigned gen = zoneGeneration.load(std::memory_order_relaxed);
    if (!c.valid || c.sec != sec || c.generation != gen) {
        CivilTime civil;
        if (mode == TimestampMode::UTC || !localCivil(sec, civil)) civil = civilFromSeconds(sec);
        c.text.clear();
        appendDateTime(c.text, civil);
        c.sec = sec;
        c.generation = gen;
        c.valid = true;
    }
    out += c.text;
}

// Digits of v (>= 0), at least `width` of them with leading zeros.
void appendPaddedDigits(std::string& out, std::uint64_t v, int width) {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n < width) buf[n++] = '0';
    while (n > 0) out += buf[--n];
}

}  // namespace

void timeZoneChanged() { zoneGeneration.fetch_add(1, std::memory_order_relaxed); }

void appendTimestamp(std::string& out, const Time& t, TimestampMode mode) {
    if (!t.Set) return;
    // A well-formed Time has nsec below one second; clamp anything else.
    std::int32_t nsec = t.Nsec < 0 ? 0 : (t.Nsec > 999'999'999 ? 999'999'999 : t.Nsec);

    if (mode == TimestampMode::Unix) {
        std::int64_t us = 0;
        bool exact = wholeMicros(Time{t.Sec, nsec, true}, us);
        // Below 2^33 seconds dividing by 1e6 as a double and rounding to six
        // places gives back exactly the integer digits: print those directly.
        constexpr std::int64_t kExactLimit = (std::int64_t{1} << 33) * 1'000'000;
        if (exact && us > -kExactLimit && us < kExactLimit) {
            std::uint64_t mag = us < 0 ? 0 - static_cast<std::uint64_t>(us)
                                       : static_cast<std::uint64_t>(us);
            if (us < 0) out += '-';
            appendPaddedDigits(out, mag / 1'000'000, 1);
            out += '.';
            appendPaddedDigits(out, mag % 1'000'000, 6);
            out += 's';
            return;
        }
        double seconds = exact ? static_cast<double>(us) / 1e6
                               : static_cast<double>(t.Sec) + nsec / 1e9;
        fmt::format_to(std::back_inserter(out), "{:.6f}s", seconds);
        return;
    }
    appendSeconds(out, t.Sec, mode);
    out += '.';
    appendPaddedDigits(out, static_cast<std::uint64_t>(nsec / 1'000'000), 3);  // cut, never rounded
    if (mode == TimestampMode::UTC) out += " UTC";
}

std::string formatTimestamp(const Time& t, TimestampMode mode) {
    std::string out;
    appendTimestamp(out, t, mode);
    return out;
}

}  // namespace kelvo
