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
    // Saturate instead of overflowing for seconds no microsecond count can hold.
    constexpr std::int64_t kMaxSec = INT64_MAX / 1'000'000 - 1;
    if (Sec > kMaxSec) return INT64_MAX;
    if (Sec < -kMaxSec) return INT64_MIN;
    return Sec * 1'000'000 + Nsec / 1000;
}

void Packet::SetRawMessage() {
    constexpr std::string_view prefix = "MSG_";
    std::memcpy(rawName_.data(), prefix.data(), prefix.size());
    char* end = std::to_chars(rawName_.data() + prefix.size(), rawName_.data() + rawName_.size(),
                              MsgID).ptr;
    rawNameLen_ = static_cast<std::uint8_t>(end - rawName_.data());
}

}  // namespace kelvo
