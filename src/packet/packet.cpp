#include "packet/packet.hpp"

#include <chrono>
#include <charconv>
#include <cstring>

namespace kelvo {

Time Time::Now() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    Time t;
    t.Sec = ns / 1'000'000'000;
    t.Nsec = static_cast<std::int32_t>(ns % 1'000'000'000);
    if (t.Nsec < 0) {
        t.Nsec += 1'000'000'000;
        t.Sec -= 1;
    }
    t.Set = true;
    return t;
}

std::int64_t Time::Micros() const {
    // Exact for every time FromMicros makes, INT64_MIN and INT64_MAX included
    // (a recorded log must keep its times); saturates only beyond that range.
    const __int128 us = static_cast<__int128>(Sec) * 1'000'000 + Nsec / 1000;
    if (us > INT64_MAX) return INT64_MAX;
    if (us < INT64_MIN) return INT64_MIN;
    return static_cast<std::int64_t>(us);
}

void Packet::SetRawMessage() {
    constexpr std::string_view prefix = "MSG_";
    std::memcpy(rawName_.data(), prefix.data(), prefix.size());
    char* end = std::to_chars(rawName_.data() + prefix.size(), rawName_.data() + rawName_.size(),
                              MsgID).ptr;
    rawNameLen_ = static_cast<std::uint8_t>(end - rawName_.data());
}

}  // namespace kelvo
