#include "packet/packet.hpp"

#include <chrono>
#include <cstdio>

namespace kelvo {

Time Time::now() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    Time t;
    t.sec = ns / 1'000'000'000;
    t.nsec = static_cast<std::int32_t>(ns % 1'000'000'000);
    if (t.nsec < 0) {
        t.nsec += 1'000'000'000;
        t.sec -= 1;
    }
    t.set = true;
    return t;
}

Time Time::fromMicros(std::int64_t us) {
    // Floor division, so times before 1970 keep a non-negative fraction.
    std::int64_t sec = us / 1'000'000;
    std::int64_t rem = us % 1'000'000;
    if (rem < 0) {
        rem += 1'000'000;
        sec -= 1;
    }
    Time t;
    t.sec = sec;
    t.nsec = static_cast<std::int32_t>(rem * 1000);
    t.set = true;
    return t;
}

std::int64_t Time::micros() const {
    // Exact for every time fromMicros makes, INT64_MIN and INT64_MAX included
    // (a recorded log must keep its times); saturates only beyond that range.
    const __int128 us = static_cast<__int128>(sec) * 1'000'000 + nsec / 1000;
    if (us > INT64_MAX) return INT64_MAX;
    if (us < INT64_MIN) return INT64_MIN;
    return static_cast<std::int64_t>(us);
}

std::string_view Packet::MsgName() const {
    if (Def) return Def->name;
    if (!rawMessage) return "UNKNOWN";
    int n = std::snprintf(rawName_, sizeof rawName_, "MSG_%u", static_cast<unsigned>(MsgID));
    return std::string_view(rawName_, static_cast<std::size_t>(n));
}

}  // namespace kelvo
