#include "packet/packet.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// A recorded log keeps its times only if every microsecond count survives the
// trip through Time, the ends of the range and times before 1970 included.
TEST(Time, MicrosRoundTripExactly) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t us : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1},
                            std::int64_t{999'999}, std::int64_t{-999'999},
                            std::int64_t{1'000'000}, std::int64_t{-1'000'001},
                            std::int64_t{1'745'123'456'789'456}, std::int64_t{-86'400'000'001},
                            kMax, kMax - 1, kMax - 999'999, kMin, kMin + 1, kMin + 999'999}) {
        const Time t = Time::FromMicros(us);
        EXPECT_GE(t.Nsec, 0) << us;
        EXPECT_LT(t.Nsec, 1'000'000'000) << us;
        EXPECT_EQ(t.Micros(), us) << us;
    }
}

TEST(Time, MicrosSaturatesBeyondTheRange) {
    Time late{std::numeric_limits<std::int64_t>::max() / 1000, 0, true};
    Time early{std::numeric_limits<std::int64_t>::min() / 1000, 0, true};
    EXPECT_EQ(late.Micros(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(early.Micros(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ((Time{1, 999'999'999, true}).Micros(), 1'999'999);  // below a microsecond dropped
}

}  // namespace
}  // namespace kelvo
