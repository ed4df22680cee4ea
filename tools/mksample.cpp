// mksample: writes a deterministic sample of autopilot traffic, as a
// telemetry log (default) or as raw frames.
//
//   mksample [--count N] [--out PATH] [--raw]
//
// Two vehicles (system 1 speaks MAVLink 2, system 2 MAVLink 1) with an
// autopilot and a gimbal, and a ground station sending heartbeats; a fixed
// seed and start time make every run write the same bytes.
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "codec/catalogue.hpp"
#include "codec/encoder.hpp"

namespace {

using kelvo::codec::MessageBuilder;

// Each tick advances the clock by 20,000 µs from this fixed start, so 50 ticks make one second of
// traffic.
constexpr std::int64_t startMicros = 1'745'152'496'000'000;  // 2025-04-20 12:34:56 UTC
constexpr double pi = 3.14159265358979323846;

// xorshift64*: the same numbers on every platform.
struct Rng {
    // The state must start nonzero, because the shifts and xors map a zero state to zero forever.
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    // Three xorshift steps update the state, and the multiply scrambles only the returned value,
    // not the stored state.
    std::uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1Dull;
    }
    // The top 53 bits divided by 2^53 give a value in [0, 1); the largest value, 2^53 - 1, lands
    // just under 1.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    // Maps unit() onto [-amp, amp); with amp 30 the result is anywhere from -30 up to just under
    // 30.
    double noise(double amp) { return (unit() * 2 - 1) * amp; }
};

// A linear search by exact name through the catalogue on every call; an unknown name ends the
// program with status 1, so the returned reference always refers to a catalogue entry.
const kelvo::codec::MessageDef& def(std::string_view name) {
    for (const auto& m : kelvo::codec::messages())
        if (m.name == name) return m;
    fmt::print(stderr, "mksample: no message {}\n", name);
    std::exit(1);
}

// Field setters that stop the tool on a misspelt field name.
void need(bool ok, std::string_view field) {
    // Exits with status 1 when a setter reported failure.
    if (!ok) {
        fmt::print(stderr, "mksample: bad field {}\n", field);
        std::exit(1);
    }
}

// Stamps each frame with a sequence number per system and component and, unless raw, an 8-byte
// timestamp prefix, and drops every frame once the limit is reached.
class Writer {
public:
    Writer(std::FILE* out, bool raw, long limit) : out_(out), raw_(raw), limit_(limit) {}

    // The main loop's only stop test; a limit of zero or less is full at once, so nothing is
    // written.
    bool full() const { return written_ >= limit_; }

    void put(MessageBuilder& b, std::int64_t micros, int version, std::uint8_t sys,
             std::uint8_t comp) {
        // Frames past the limit are dropped, so a tick may end part way and the output holds
        // exactly the requested count.
        if (full()) return;
        // A log is written as packets arrive, so its times never go back.
        if (micros < last_ + 150) micros = last_ + 150;
        // Example: last_ 1,000,000 and micros 999,950 become 1,000,150, so each record is at least
        // 150 µs after the one before.
        last_ = micros;
        kelvo::codec::FrameHeader h;
        h.version = version;
        h.sysID = sys;
        h.compID = comp;
        // Post-increment, so each pair starts at 0, and the 8-bit counter wraps from 255 to 0.
        h.seq = seq_[sys][comp]++;
        std::uint8_t frame[kelvo::codec::maxFrameLen];
        // encodeFrame returns the used length n, which is never more than maxFrameLen.
        std::size_t n = kelvo::codec::encodeFrame(h, b.def(), b.data(), frame);
        if (!raw_) {
            std::uint8_t t[8];
            // Big-endian: i = 0 takes bits 56 to 63 and i = 7 the lowest byte, shifted as an
            // unsigned value.
            for (int i = 0; i < 8; ++i) t[i] = static_cast<std::uint8_t>(std::uint64_t(micros) >> (56 - 8 * i));
            std::fwrite(t, 1, 8, out_);
        }
        std::fwrite(frame, 1, n, out_);
        // Counts frames, not bytes.
        ++written_;
    }

private:
    std::FILE* out_;
    bool raw_;
    long limit_;
    long written_ = 0;
    std::int64_t last_ = 0;
    // A 256 by 256 table, 64 KiB, indexed as [system][component].
    std::uint8_t seq_[256][256] = {};
};

struct Vehicle {
    std::uint8_t sys;
    int version;
    double lat0, lon0;  // degrees
    // Shifts the start angle on the circle and the altitude wave, so the two vehicles differ.
    double phase;
};

// Computes one pose per tick on a 120 m circle and emits each message whose tick remainder
// matches; the offsets added to now order the messages within a tick.
void emitVehicle(Writer& w, Rng& rng, const Vehicle& v, long tick, std::int64_t now) {
    const double t = tick * 0.02;                    // seconds since boot
    // The boot clock starts at 15 s; tick 100 gives t = 2 and 17,000 ms.
    const auto bootMs = static_cast<std::uint32_t>(t * 1000 + 15000);
    // 6 degrees per second, so one lap takes 60 s.
    const double heading = std::fmod(t * 6 + v.phase * 57, 360.0);  // slow circle
    const double radius = 120.0;
    const double ang = heading * pi / 180;
    // Metres become degrees; longitude is also divided by the cosine of the centre latitude
    // because meridians converge.
    const double lat = v.lat0 + radius * std::cos(ang) / 111'320.0;
    const double lon = v.lon0 + radius * std::sin(ang) / (111'320.0 * std::cos(v.lat0 * pi / 180));
    // Relative altitude swings between 35 and 45 m.
    const double relAlt = 40 + 5 * std::sin(t / 7 + v.phase);
    const bool armed = t > 2;

    // Once per second, with the gimbal heartbeat 150 µs later.
    if (tick % 50 == 0) {
        MessageBuilder b(def("HEARTBEAT"));
        need(b.setUint("type", 2), "type");              // quadrotor
        need(b.setUint("autopilot", 3), "autopilot");    // ardupilotmega
        need(b.setUint("base_mode", armed ? 209 : 81), "base_mode");
        need(b.setUint("custom_mode", armed ? 5 : 0), "custom_mode");  // LOITER
        need(b.setUint("system_status", armed ? 4 : 3), "system_status");
        need(b.setUint("mavlink_version", 3), "mavlink_version");
        w.put(b, now, v.version, v.sys, 1);
        MessageBuilder g(def("HEARTBEAT"));  // the gimbal
        g.setUint("type", 26);
        g.setUint("autopilot", 8);
        g.setUint("system_status", 4);
        g.setUint("mavlink_version", 3);
        w.put(g, now + 150, v.version, v.sys, 154);
    }
    if (tick % 25 == 5) {
        MessageBuilder b(def("SYS_STATUS"));
        need(b.setUint("onboard_control_sensors_present", 0x1660FC2F), "present");
        b.setUint("onboard_control_sensors_enabled", 0x1620FC2F);
        b.setUint("onboard_control_sensors_health", 0x1660FC2F);
        // A load from 300 to 419.
        b.setUint("load", 300 + rng.next() % 120);
        // Voltage falls 2 per second from 16,400, with ±30 noise, and the cast truncates.
        b.setUint("voltage_battery", static_cast<std::uint64_t>(16'400 - t * 2 + rng.noise(30)));
        b.setInt("current_battery", static_cast<std::int64_t>(armed ? 1800 + rng.noise(200) : 40));
        // Starts at 97 and drops by one every 20 s, so it reads 96 after 20 s.
        b.setInt("battery_remaining", static_cast<std::int64_t>(97 - t / 20));
        w.put(b, now + 300, v.version, v.sys, 1);
    }
    if (tick % 5 == 1) {
        MessageBuilder b(def("ATTITUDE"));
        b.setUint("time_boot_ms", bootMs);
        b.setFloat("roll", 0.05 * std::sin(t * 1.3 + v.phase) + rng.noise(0.004));
        b.setFloat("pitch", -0.03 + 0.02 * std::cos(t * 0.9) + rng.noise(0.004));
        // The heading angle plus a quarter turn, wrapped into [-pi, pi] by remainder.
        b.setFloat("yaw", std::remainder(ang + pi / 2, 2 * pi));
        b.setFloat("rollspeed", rng.noise(0.02));
        b.setFloat("pitchspeed", rng.noise(0.02));
        b.setFloat("yawspeed", 0.1047 + rng.noise(0.01));
        w.put(b, now + 400, v.version, v.sys, 1);
    }
    if (tick % 10 == 3) {
        MessageBuilder b(def("GLOBAL_POSITION_INT"));
        b.setUint("time_boot_ms", bootMs);
        b.setInt("lat", std::llround(lat * 1e7));
        b.setInt("lon", std::llround(lon * 1e7));
        b.setInt("alt", std::llround((488 + relAlt) * 1000));
        b.setInt("relative_alt", std::llround(relAlt * 1000));
        // 1256 matches the lap speed: 2π·120 m ≈ 754 m in 60 s ≈ 12.57 m/s, along the tangent of
        // the circle.
        b.setInt("vx", std::llround(-1256 * std::sin(ang)));
        b.setInt("vy", std::llround(1256 * std::cos(ang)));
        b.setInt("vz", std::llround(rng.noise(20)));
        // heading + 90 is the direction of travel, in hundredths of a degree; heading 300 gives 30
        // and 3000.
        b.setUint("hdg", static_cast<std::uint64_t>(std::fmod(heading + 90, 360) * 100));
        w.put(b, now + 600, v.version, v.sys, 1);
    }
    if (tick % 10 == 7) {
        MessageBuilder b(def("GPS_RAW_INT"));
        b.setUint("time_usec", static_cast<std::uint64_t>(t * 1e6 + 15e6));
        b.setUint("fix_type", 3);
        b.setInt("lat", std::llround((lat + rng.noise(2e-6)) * 1e7));
        b.setInt("lon", std::llround((lon + rng.noise(2e-6)) * 1e7));
        b.setInt("alt", std::llround((488 + relAlt + rng.noise(0.5)) * 1000));
        b.setUint("eph", 71 + rng.next() % 10);
        b.setUint("epv", 118 + rng.next() % 10);
        b.setUint("vel", 1256);
        b.setUint("cog", static_cast<std::uint64_t>(std::fmod(heading + 90, 360) * 100));
        b.setUint("satellites_visible", 14 + rng.next() % 4);
        // These two fields are set only for the vehicle speaking version 2.
        if (v.version == 2) {
            b.setUint("h_acc", 450 + rng.next() % 50);
            b.setUint("v_acc", 800 + rng.next() % 80);
        }
        w.put(b, now + 700, v.version, v.sys, 1);
    }
    if (tick % 12 == 9) {
        MessageBuilder b(def("VFR_HUD"));
        b.setFloat("airspeed", 12.6 + rng.noise(0.4));
        b.setFloat("groundspeed", 12.56 + rng.noise(0.2));
        b.setInt("heading", static_cast<std::int64_t>(std::fmod(heading + 90, 360)));
        b.setUint("throttle", armed ? 46 + rng.next() % 5 : 0);
        b.setFloat("alt", 488 + relAlt);
        // The time derivative of relAlt: d/dt 5·sin(t/7 + phase) = 5/7·cos(t/7 + phase).
        b.setFloat("climb", 5 / 7.0 * std::cos(t / 7 + v.phase));
        w.put(b, now + 800, v.version, v.sys, 1);
    }
    if (tick % 12 == 11) {
        MessageBuilder b(def("RC_CHANNELS"));
        b.setUint("time_boot_ms", bootMs);
        b.setUint("chancount", 16);
        for (int c = 1; c <= 18; ++c) {
            // Channels 1 to 16 sit near 1500 with ±8 noise truncated toward zero, and 17 and 18
            // get 65535.
            std::uint64_t us = c <= 16 ? 1500 + static_cast<std::int64_t>(rng.noise(8)) : 65535;
            if (c == 3) us = armed ? 1460 + rng.next() % 20 : 1000;
            b.setUint(fmt::format("chan{}_raw", c), us);
        }
        b.setUint("rssi", 220 + rng.next() % 30);
        w.put(b, now + 900, v.version, v.sys, 1);
    }
    if (tick % 12 == 2) {
        MessageBuilder b(def("SERVO_OUTPUT_RAW"));
        b.setUint("time_usec", static_cast<std::uint32_t>(t * 1e6));
        // Version 2 frames carry 16 outputs and version 1 frames carry 8.
        for (int c = 1; c <= (v.version == 2 ? 16 : 8); ++c) {
            // Only the first four outputs move, and the rest stay 0.
            std::uint64_t us = c <= 4 ? (armed ? 1550 + rng.next() % 120 : 1000) : 0;
            b.setUint(fmt::format("servo{}_raw", c), us);
        }
        w.put(b, now + 1000, v.version, v.sys, 1);
    }
}

// Seven texts; the last one is sent with severity 2 and the others with severity 6.
const char* const statusTexts[] = {
    "ArduCopter V4.5.7 (2a3dc4b7)", "Frame: QUAD/X", "EKF3 IMU0 is using GPS",
    "EKF3 IMU1 is using GPS",       "Arming motors", "Mode change to LOITER",
    "PreArm: Battery below minimum arming voltage",
};

struct Param {
    const char* id;
    double value;
    int type;  // MAV_PARAM_TYPE
};
// Ten entries, sent one per even tick from tick 4, so the last goes out at tick 22.
const Param params[] = {
    {"SYSID_THISMAV", 1, 2},  {"FRAME_CLASS", 1, 2},     {"FRAME_TYPE", 1, 2},
    {"ATC_RAT_RLL_P", 0.135, 9}, {"ATC_RAT_PIT_P", 0.135, 9}, {"WPNAV_SPEED", 1000, 9},
    {"BATT_CAPACITY", 5200, 6}, {"RTL_ALT", 1500, 6},     {"FENCE_ENABLE", 0, 2},
    {"GPS_TYPE", 1, 2},
};

}  // namespace

int main(int argc, char** argv) {
    long count = 300;
    std::string out = "sample.tlog";
    bool raw = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // A non-numeric count parses as 0, which writes nothing.
        if (a == "--count" && i + 1 < argc) count = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--out" && i + 1 < argc) out = argv[++i];
        else if (a == "--raw") raw = true;
        else {
            fmt::print(stderr, "usage: mksample [--count N] [--out PATH] [--raw]\n");
            return 2;
        }
    }
    // "-" writes to stdout, which is later flushed but not closed.
    std::FILE* f = out == "-" ? stdout : std::fopen(out.c_str(), "wb");
    if (f == nullptr) {
        fmt::print(stderr, "mksample: open {}: {}\n", out, std::strerror(errno));
        return 1;
    }
    // Static, so the buffer outlives every write to the stream.
    static char buf[1 << 16];
    std::setvbuf(f, buf, _IOFBF, sizeof buf);

    // The Writer carries its 64 KiB sequence table and is created on the heap.
    auto w = std::make_unique<Writer>(f, raw, count);
    // The default seed makes every run draw the same numbers.
    Rng rng;
    const Vehicle vehicles[] = {{1, 2, 47.397742, 8.545594, 0.0}, {2, 1, 47.398100, 8.546900, 1.7}};
    std::size_t nextParam = 0;
    for (long tick = 0; !w->full(); ++tick) {
        // Up to 899 µs of jitter per tick; the vehicles then add 37 and 74 µs.
        std::int64_t now = startMicros + tick * 20'000 + static_cast<std::int64_t>(rng.unit() * 900);
        for (const Vehicle& v : vehicles) emitVehicle(*w, rng, v, tick, now + v.sys * 37);
        // Sent as system 255, component 190, half a second away from the vehicle heartbeats.
        if (tick % 50 == 25) {  // the ground station
            MessageBuilder b(def("HEARTBEAT"));
            b.setUint("type", 6);
            b.setUint("autopilot", 8);
            b.setUint("mavlink_version", 3);
            w->put(b, now + 5000, 1, 255, 190);
        }
        if (tick >= 4 && tick % 2 == 0 && nextParam < std::size(params)) {  // a parameter burst
            const Param& p = params[nextParam];
            MessageBuilder b(def("PARAM_VALUE"));
            need(b.setText("param_id", p.id), "param_id");
            b.setFloat("param_value", p.value);
            b.setUint("param_type", static_cast<std::uint64_t>(p.type));
            b.setUint("param_count", 1342);
            b.setUint("param_index", nextParam);
            w->put(b, now + 6000, 2, 1, 1);
            ++nextParam;
        }
        if (tick % 400 == 13) {
            // Cycles through the texts: tick 13 picks 0, tick 413 picks 1, and tick 2813 wraps
            // back to 0.
            std::size_t i = static_cast<std::size_t>(tick / 400) % std::size(statusTexts);
            MessageBuilder b(def("STATUSTEXT"));
            b.setUint("severity", i == 6 ? 2 : 6);
            need(b.setText("text", statusTexts[i]), "text");
            // Tick 13, 813 and so on go out from system 1 over version 2; tick 413, 1213 and so on
            // go out from system 2 over version 1.
            w->put(b, now + 7000, tick % 800 == 13 ? 2 : 1, tick % 800 == 13 ? 1 : 2, 1);
        }
    }
    // Flushing first makes buffered write errors show up here; stdout is flushed but not closed.
    if (std::fflush(f) != 0 || (f != stdout && std::fclose(f) != 0)) {
        fmt::print(stderr, "mksample: write {}: {}\n", out, std::strerror(errno));
        return 1;
    }
    return 0;
}
