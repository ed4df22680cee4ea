/*
 * Tests formatTimestamp with a table of cases, each under its own TZ setting. The cases cover
 * zones, milliseconds cut rather than rounded, the exact-Unix limit of 2^33 seconds, dates before
 * year 1 and after 9999, and 64-bit extremes. Separate tests check unset times and, with a fixed
 * pseudo-random sequence, exact Unix microseconds.
 */
#include "output/timestamp.hpp"

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Sets TZ for the test's lifetime and restores the previous setting.
class ScopedTZ {
public:
    // timeZoneChanged is needed because local text is cached per second. Without it, a case at the
    // same second under a new zone could get the previous zone's text.
    explicit ScopedTZ(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
        timeZoneChanged();
    }
    // Puts back the earlier TZ, or removes it if there was none, and invalidates the cache again
    // so later tests see the original zone.
    ~ScopedTZ() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        timeZoneChanged();
    }

private:
    std::optional<std::string> old_;
};

// A Time from whole seconds and nanoseconds, as the sources build them.
Time at(std::int64_t sec, std::int32_t nsec) { return Time{sec, nsec, true}; }

// 2025-04-20 04:30:56.789456 UTC
const Time example = at(1745123456, 789'456'000);

struct Case {
    Time time;
    TimestampMode mode;
    // A POSIX TZ string such as "EST5" or "UTC0", so no zone files are needed.
    const char* zone;
    std::string want;
};

// Lets gtest print a failing parameter readably.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.time.Sec << "s+" << c.time.Nsec << "ns mode " << static_cast<int>(c.mode) << " " << c.zone;
}

class FormatTimestamp : public testing::TestWithParam<Case> {};

TEST_P(FormatTimestamp, Formats) {
    const Case& c = GetParam();
    ScopedTZ tz(c.zone);
    EXPECT_EQ(formatTimestamp(c.time, c.mode), c.want);
}

constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// In the Unix cases at the extremes, the microsecond count 9223372036854775807 is past 2^33
// seconds, so it goes through a double divided by 1e6 and prints ".775391". For int64Max seconds,
// the microseconds overflow, and the double of int64Max is 2^63, which prints as
// 9223372036854775808.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatTimestamp,
    testing::Values(
        Case{example, TimestampMode::UTC, "UTC0", "2025-04-20 04:30:56.789 UTC"},
        Case{example, TimestampMode::Unix, "UTC0", "1745123456.789456s"},
        Case{example, TimestampMode::Local, "EET-2", "2025-04-20 06:30:56.789"},
        Case{example, TimestampMode::Local, "EST5", "2025-04-19 23:30:56.789"},
        // UTC and Unix do not depend on the zone.
        Case{example, TimestampMode::UTC, "EST5", "2025-04-20 04:30:56.789 UTC"},
        Case{example, TimestampMode::Unix, "EST5", "1745123456.789456s"},
        // The epoch is a set time.
        Case{at(0, 0), TimestampMode::Unix, "UTC0", "0.000000s"},
        Case{at(0, 0), TimestampMode::UTC, "UTC0", "1970-01-01 00:00:00.000 UTC"},
        // Milliseconds are cut, never rounded up into the next second.
        Case{at(1745150399, 999'999'999), TimestampMode::UTC, "UTC0", "2025-04-20 11:59:59.999 UTC"},
        Case{at(1745150399, 999'999'999), TimestampMode::Unix, "UTC0", "1745150399.999999s"},
        Case{at(1745150399, 999'900'000), TimestampMode::Local, "UTC0", "2025-04-20 11:59:59.999"},
        // Just below 2^33 seconds the microseconds still come back exactly.
        Case{at(8589934591, 999'999'000), TimestampMode::Unix, "UTC0", "8589934591.999999s"},
        Case{at(8589934591, 999'999'000), TimestampMode::UTC, "UTC0", "2242-03-16 12:56:31.999 UTC"},
        // Before 1970.
        Case{at(-1, 500'000'000), TimestampMode::UTC, "UTC0", "1969-12-31 23:59:59.500 UTC"},
        Case{at(-1, 500'000'000), TimestampMode::Unix, "UTC0", "-0.500000s"},
        Case{at(-62135596800, 0), TimestampMode::UTC, "UTC0", "0001-01-01 00:00:00.000 UTC"},
        Case{at(-62167219200, 0), TimestampMode::UTC, "UTC0", "0000-01-01 00:00:00.000 UTC"},
        Case{at(-62167219201, 0), TimestampMode::UTC, "UTC0", "-0001-12-31 23:59:59.000 UTC"},
        Case{at(253402300800, 0), TimestampMode::UTC, "UTC0", "10000-01-01 00:00:00.000 UTC"},
        Case{at(951782400, 0), TimestampMode::UTC, "UTC0", "2000-02-29 00:00:00.000 UTC"},
        // The extremes of a 64-bit microsecond count, as a telemetry log may hold.
        Case{at(9223372036854, 775'807'000), TimestampMode::UTC, "UTC0",
             "294247-01-10 04:00:54.775 UTC"},
        Case{at(9223372036854, 775'807'000), TimestampMode::Local, "UTC0", "294247-01-10 04:00:54.775"},
        Case{at(9223372036854, 775'807'000), TimestampMode::Unix, "UTC0", "9223372036854.775391s"},
        Case{at(-9223372036855, 224'192'000), TimestampMode::UTC, "UTC0",
             "-290308-12-21 19:59:05.224 UTC"},
        // Seconds beyond any calendar the C library handles: still a date, no crash.
        Case{at(int64Max, 0), TimestampMode::UTC, "UTC0", "292277026596-12-04 15:30:07.000 UTC"},
        Case{at(int64Max, 0), TimestampMode::Local, "UTC0", "292277026596-12-04 15:30:07.000"},
        Case{at(int64Min, 0), TimestampMode::UTC, "UTC0", "-292277022657-01-27 08:29:52.000 UTC"},
        Case{at(int64Max, 0), TimestampMode::Unix, "UTC0", "9223372036854775808.000000s"}));

// An unset Time gives empty text even when its seconds and nanoseconds are filled in.
TEST(FormatTimestampUnset, IsEmptyInEveryMode) {
    for (TimestampMode mode : {TimestampMode::Local, TimestampMode::UTC, TimestampMode::Unix}) {
        EXPECT_EQ(formatTimestamp(Time{}, mode), "") << static_cast<int>(mode);
        EXPECT_EQ(formatTimestamp(Time{12345, 6789, false}, mode), "") << static_cast<int>(mode);
    }
}

// Unix mode shows the exact microseconds for every time up to 2^33 seconds.
TEST(FormatTimestampUnix, MicrosecondsExactUpTo2Pow33) {
    // A fixed seed makes the same 20000 cases run every time.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Seconds stay below 2^33, the range in which Unix mode prints exact digits.
        auto sec = static_cast<std::int64_t>((state >> 20) % (std::uint64_t{1} << 33));
        auto micros = static_cast<std::int32_t>((state >> 3) % 1'000'000);
        std::string want = std::to_string(sec) + "." + std::string(6 - std::to_string(micros).size(), '0') +
                           std::to_string(micros) + "s";
        // The extra 999 ns must be cut away: for example, 123 microseconds plus 999 ns still
        // prints ".000123".
        ASSERT_EQ(formatTimestamp(at(sec, micros * 1000 + 999), TimestampMode::Unix), want);
    }
}

}  // namespace
}  // namespace kelvo
