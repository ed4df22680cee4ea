// tui_view_bench: the time of one View of each tab at 200x60 with a full
// packet ring and 50 bandwidth groups with ten minutes of history. Prints the
// median over many calls per tab; fails when either is 2 ms or more.
//
//   tui_view_bench [--calls N]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "term/style.hpp"
#include "testing/fake_source.hpp"
#include "tui/model.hpp"

namespace {

using kelvo::Packet;
using kelvo::testing::makePacket;
using kelvo::testing::putField;
using kelvo::testing::putText;

// Packets like a flight's: attitude, position, heartbeats and status texts
// from 50 origins.
Packet samplePacket(int i) {
    const auto sys = static_cast<std::uint8_t>(1 + i % 50);
    Packet p;
    switch (i % 4) {
    case 0:
        p = makePacket(30, 2, sys, 1);
        putField<float>(p, "roll", 0.0123f * static_cast<float>(i % 97));
        putField<float>(p, "pitch", -0.0456f);
        putField<float>(p, "yaw", 1.8032742f);
        break;
    case 1:
        p = makePacket(33, 2, sys, 1);
        putField<std::int32_t>(p, "lat", 473987899 + i);
        putField<std::int32_t>(p, "lon", 85459674);
        putField<std::int32_t>(p, "alt", 529586);
        break;
    case 2: p = makePacket(0, 2, sys, 1); break;
    default:
        p = makePacket(253, 2, sys, 1);
        putText(p, "text", "PreArm: Compass not calibrated");
        break;
    }
    p.Timestamp = kelvo::Time::FromMicros(1'700'000'000'000'000 + std::int64_t{i} * 1000);
    return p;
}

double medianMs(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int calls = 500;
    if (argc >= 3 && std::string(argv[1]) == "--calls") calls = std::max(1, std::atoi(argv[2]));
    kelvo::term::setColorEnabled(true);

    auto now = std::chrono::system_clock::now();
    kelvo::tuiModel model([&now] { return now; });
    auto key = [&](const char* name) { model.Update(kelvo::term::KeyMsg{name}); };
    auto feed = [&](int i) {
        model.Update(kelvo::packetMsg{std::make_shared<const Packet>(samplePacket(i))});
    };
    model.Update(kelvo::term::WindowSizeMsg{200, 60});
    // Grouped by origin: 50 groups, every bucket of the ten minutes filled.
    key("2");
    key("g");
    key("g");
    for (int second = 0; second < kelvo::kBwBuckets; ++second) {
        for (int i = 0; i < 100; ++i) feed(i);
        now += std::chrono::seconds(1);
        model.Update(kelvo::tickMsg{now});
    }
    for (int i = 0; i < 1000; ++i) feed(i);
    if (model.bandwidth().groups().size() != 50 ||
        model.packets().count() != kelvo::PacketRing::kSize) {
        fmt::print(stderr, "tui_view_bench: set-up failed\n");
        return 1;
    }

    std::size_t bytes = 0;
    auto timeViews = [&](int tab) {
        key(tab == 0 ? "1" : "2");
        std::vector<double> ms;
        for (int c = 0; c < calls; ++c) {
            const auto start = std::chrono::steady_clock::now();
            bytes += model.View().size();
            ms.push_back(std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - start)
                             .count());
        }
        return medianMs(ms);
    };
    const double stream = timeViews(0);
    const double bandwidth = timeViews(1);
    fmt::print("View at 200x60, median of {} calls: stream {:.3f} ms, bandwidth {:.3f} ms "
               "({} bytes drawn)\n",
               calls, stream, bandwidth, bytes);
    if (stream >= 2 || bandwidth >= 2) {
        fmt::print("FAIL: a View took 2 ms or more\n");
        return 1;
    }
    fmt::print("OK: both under 2 ms\n");
    return 0;
}
