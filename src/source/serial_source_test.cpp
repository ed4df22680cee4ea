#include "source/serial_source.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <future>
#include <mutex>
#include <random>

#include "codec/test_frames.hpp"
#include "source/frame_to_packet.hpp"
#include "testing/pty.hpp"
#include "testing/watchdog.hpp"

namespace kelvo {
namespace {

using namespace codec::testing;
using namespace std::chrono_literals;
using kelvo::testing::Pty;
using kelvo::testing::Watchdog;

// What a packet says about its frame, to compare packets byte for byte.
struct Seen {
    int version;
    int seq, sys, comp;
    std::uint32_t msgID;
    std::uint16_t checksum;
    Bytes payload;
    bool operator==(const Seen&) const = default;
};

Seen seen(const Packet& p) {
    return {p.Version, p.Seq, p.SysID, p.CompID, p.MsgID, p.Checksum,
            Bytes(p.RawPayload().begin(), p.RawPayload().end())};
}

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "v" << s.version << " seq=" << s.seq << " id=" << s.msgID << " sum=" << s.checksum;
}

// The packets the same bytes give when read from memory.
std::vector<Seen> decoded(const Bytes& bytes) {
    codec::MemoryReader mem(bytes);
    codec::BufferedReader in(mem);
    codec::FrameReader fr(in);
    std::vector<Seen> out;
    codec::Frame f;
    Error err;
    for (codec::ReadResult r; (r = fr.read(f, err)) != codec::ReadResult::Error;)
        if (r == codec::ReadResult::Frame) out.push_back(seen(*frameToPacket(f, Time::Now())));
    return out;
}

// Frames whose headers, payloads and checksums hold every byte value, among
// them those a terminal in its default settings acts on: CR and LF
// (translated), XON and XOFF (flow control), ^C (a signal), ^D (end of
// file), DEL (erase).
Bytes terminalHostileFrames() {
    Bytes all;
    for (std::uint8_t round = 0; round < 12; ++round) {
        codec::MessageBuilder b(msg("ENCAPSULATED_DATA"));
        b.setUint("seqnr", 0x0A0D);
        for (int i = 0; i < 253; ++i) b.setUint("data", static_cast<std::uint8_t>(round * 253 + i), i);
        append(all, encode(b, 2, round, 0x13, 0x03));
        codec::MessageBuilder hb(msg("HEARTBEAT"));
        hb.setUint("custom_mode", 0x7F040A0Du);
        hb.setUint("type", 0x11);
        append(all, encode(hb, round % 2 ? 1 : 2, 0x0D, 0x13, 0x03));
    }
    return all;
}

// Packets until `count` came or Next failed; the failure goes to `end`.
std::vector<Seen> take(Source& s, std::size_t count, std::string* end = nullptr) {
    std::vector<Seen> out;
    while (out.size() < count) {
        Result<PacketPtr> p = s.Next();
        if (p.failed()) {
            if (end) *end = p.error().message();
            break;
        }
        EXPECT_TRUE(p.value()->Timestamp.Set);
        out.push_back(seen(*p.value()));
    }
    return out;
}

// Opens on a thread of its own: an automatic rate waits for traffic.
std::future<Result<SourcePtr>> openAsync(std::string arg, SourceOptions opts) {
    return std::async(std::launch::async, [arg, opts] { return openSource(arg, opts); });
}

// The source, failing the test when it did not open.
SourcePtr opened(Result<SourcePtr> r, std::string_view what = "") {
    EXPECT_TRUE(r.ok()) << what << ": " << r.error().message();
    return r.ok() ? std::move(r).value() : nullptr;
}

// Collects notices for the user.
struct Notices {
    std::mutex mu;
    std::vector<std::string> lines;
    SourceOptions options(bool reconnect = false) {
        SourceOptions o;
        o.reconnect = reconnect;
        o.notice = [this](std::string_view text) {
            std::lock_guard lock(mu);
            lines.emplace_back(text);
        };
        return o;
    }
    std::vector<std::string> get() {
        std::lock_guard lock(mu);
        return lines;
    }
};

TEST(SerialSource, EveryFrameArrivesIntactAndUnpluggingEndsWithAClearError) {
    const Bytes frames = terminalHostileFrames();
    const std::vector<Seen> want = decoded(frames);
    ASSERT_EQ(want.size(), 24u);
    struct Case {
        std::string prefix, suffix;
        bool probed;
    } cases[] = {
        {"serial:", ":57600", false},
        {"serial:", ":auto", true},
        {"", "", true},  // a terminal device given as a file
    };
    for (const auto& c : cases) {
        Pty pty;
        ASSERT_TRUE(pty.ok());
        const std::string arg = c.prefix + pty.path() + c.suffix;
        Notices notices;
        auto opening = openAsync(arg, notices.options());
        // Written once the port is configured: a probed rate must hand on
        // the frames it read while probing.
        ASSERT_TRUE(pty.waitUntilListening()) << arg;
        ASSERT_TRUE(pty.write(frames));
        SourcePtr s = opened(opening.get(), arg);
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->IsLive());
        Watchdog dog(*s, 10s);
        EXPECT_EQ(take(*s, want.size()), want) << arg;
        // The last frame as it arrived, for recording: the end of what was sent.
        const std::span<const std::uint8_t> last = s->LastFrame();
        ASSERT_FALSE(last.empty()) << arg;
        EXPECT_TRUE(std::equal(last.begin(), last.end(), frames.end() - last.size())) << arg;
        EXPECT_EQ(notices.get(), c.probed ? std::vector<std::string>{"serial " + pty.path() + ": 57600 baud"}
                                          : std::vector<std::string>{})
            << arg;

        // (Closing a pty's master discards what the slave has not read yet,
        // as an unplug loses what is in flight.)
        pty.unplug();
        std::string end;
        EXPECT_TRUE(take(*s, 1, &end).empty()) << arg;
        EXPECT_EQ(end, "serial " + pty.path() + ": device disconnected") << arg;
        EXPECT_FALSE(isEOF(Error(end)));
    }
}

TEST(SerialSource, OpeningErrorsNameTheDevice) {
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("kelvo-serial-" + std::to_string(::getpid()));
    std::ofstream(file) << "not a port";
    Pty pty;
    ASSERT_TRUE(pty.ok());
    const std::string p = pty.path();
    struct Case {
        std::string arg, want;
    } cases[] = {
        {"serial:/dev/kelvo-no-such-port:57600", "serial /dev/kelvo-no-such-port: no such file or directory"},
        {"serial:" + file.string(), "serial " + file.string() + ": not a serial device"},
        {"serial:", "serial: missing device, e.g. serial:/dev/ttyUSB0:57600"},
        {"serial::57600", "serial: missing device, e.g. serial:/dev/ttyUSB0:57600"},
        {"serial:" + p + ":0", "serial " + p + ": invalid baud rate \"0\""},
        {"serial:" + p + ":99999999999", "serial " + p + ": invalid baud rate \"99999999999\""},
        {"serial:" + p + ":57600,xonxoff", "serial: unknown option \"xonxoff\" (known: rtscts)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(openSource(c.arg).error().message(), c.want) << c.arg;
    }
    std::filesystem::remove(file);
}

TEST(SerialSource, ArgumentForms) {
    struct Case {
        const char* arg;
        const char* device;
        unsigned baud;
        bool rtscts;
    } cases[] = {
        {"serial:/dev/ttyUSB0", "/dev/ttyUSB0", 0, false},
        {"serial:/dev/ttyUSB0:57600", "/dev/ttyUSB0", 57600, false},
        {"serial:/dev/ttyACM0:auto", "/dev/ttyACM0", 0, false},
        {"serial:/dev/ttyUSB0:921600,rtscts", "/dev/ttyUSB0", 921600, true},
        {"serial:/dev/ttyUSB0,rtscts", "/dev/ttyUSB0", 0, true},
        {"serial:/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0:2000000",
         "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0", 2000000, false},
        // A path holding ':' is whole unless a rate follows its last ':'.
        {"serial:/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", 0, false},
        {"serial:/dev/odd:name:115200", "/dev/odd:name", 115200, false},
    };
    for (const auto& c : cases) {
        SerialSettings s;
        ASSERT_TRUE(parseSerialArg(c.arg, s).ok()) << c.arg;
        EXPECT_EQ(s.device, c.device) << c.arg;
        EXPECT_EQ(s.baud, c.baud) << c.arg;
        EXPECT_EQ(s.rtscts, c.rtscts) << c.arg;
    }
}

// A port that sends only noise (or nothing) at every rate: the error names
// the rates tried and the likely causes, and the port is free again.
TEST(SerialSource, NoRateQualifies) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    std::atomic<bool> stop{false};
    std::thread noise([&] {
        std::mt19937 rng(3);
        while (!stop) {
            Bytes b(512);
            for (auto& x : b) x = static_cast<std::uint8_t>(rng());
            if (pty.waitForRaw(10ms)) pty.write(b);
            std::this_thread::sleep_for(5ms);
        }
    });
    SerialSettings s;
    s.device = pty.path();
    s.probeWindow = 50ms;
    const Result<SourcePtr> noisy = openSerialWith(s, {});
    stop = true;
    noise.join();
    EXPECT_EQ(noisy.error().message(), "serial " + pty.path() +
                                 ": no MAVLink traffic at 57600, 115200, 921600, 460800, 230400, "
                                 "500000, 1500000, 38400, 19200 or 9600 baud (is the device "
                                 "sending? is another program using the port?)");
    s.baud = 57600;
    EXPECT_TRUE(opened(openSerialWith(s, {})));
}

TEST(SerialSource, ThePortIsHeldExclusively) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    const std::string arg = "serial:" + pty.path() + ":115200,rtscts";
    SourcePtr first = opened(openSource(arg));
    ASSERT_TRUE(first);
    EXPECT_EQ(openSource(arg).error().message(),
              "serial " + pty.path() + ": busy: another program holds the port");
    first.reset();
    EXPECT_TRUE(opened(openSource(arg)));  // released on close
}

// The user is not in the group that may use the device: the error says which.
TEST(SerialSource, PermissionDeniedNamesTheDevicesGroup) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to hand the device to another group and user";
    group* dialout = ::getgrnam("dialout");
    if (dialout == nullptr) GTEST_SKIP() << "no group dialout";
    Pty pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(::chown(pty.path().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(pty.path().c_str(), 0660), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const Result<SourcePtr> s = openSource("serial:" + pty.path() + ":57600");
        const std::string& msg = s.error().message();
        [[maybe_unused]] ssize_t w = ::write(pipeFds[1], msg.data(), msg.size());
        ::_exit(s.ok() ? 1 : 0);
    }
    ::close(pipeFds[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, "serial " + pty.path() + ": permission denied (add your user to the group \"dialout\")");
}

// With --reconnect a device that comes back under the same path (a symlink
// swapped to the new device, as /dev/serial/by-id does) is read again; the
// frame cut by the unplug is dropped, not glued to the new bytes.
TEST(SerialSource, ReconnectsWhenTheDeviceComesBack) {
    for (const char* rate : {":57600", ""}) {
        const bool probed = *rate == 0;
        std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("kelvo-reconnect-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const std::filesystem::path link = dir / "port";
        auto pointLinkAt = [&](const std::string& target) {
            std::filesystem::remove(dir / "next");
            std::filesystem::create_symlink(target, dir / "next");
            std::filesystem::rename(dir / "next", link);
        };
        Bytes cut = heartbeat(2, 3);
        const Bytes head(cut.begin(), cut.begin() + 9), rest(cut.begin() + 9, cut.end());

        auto first = std::make_unique<Pty>();
        ASSERT_TRUE(first->ok());
        pointLinkAt(first->path());
        Notices notices;
        auto opening = openAsync("serial:" + link.string() + rate, notices.options(true));
        ASSERT_TRUE(first->waitUntilListening());
        Bytes before = heartbeat(2, 1);
        append(before, heartbeat(1, 2));
        append(before, head);
        ASSERT_TRUE(first->write(before));
        SourcePtr s = opened(opening.get());
        ASSERT_TRUE(s);
        Watchdog dog(*s, 20s);
        EXPECT_EQ(take(*s, 2), decoded(Bytes(before.begin(), before.end() - 9)));

        first->unplug();
        auto next = std::async(std::launch::async, [&] { return take(*s, 2); });
        Pty second;
        ASSERT_TRUE(second.ok());
        pointLinkAt(second.path());
        ASSERT_TRUE(second.waitUntilListening());
        Bytes after = rest;
        append(after, heartbeat(2, 4));
        append(after, heartbeat(2, 5));
        ASSERT_TRUE(second.write(after));
        ASSERT_EQ(next.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(next.get(), decoded(Bytes(after.begin() + 12, after.end()))) << rate;
        const std::string found = "serial " + link.string() + ": 57600 baud";
        EXPECT_EQ(notices.get(), (probed ? std::vector<std::string>{found, found} : std::vector<std::string>{}));

        // Gone again and not back: Close from another thread ends the wait.
        second.unplug();
        auto waiting = std::async(std::launch::async, [&] {
            std::string end;
            take(*s, 1, &end);
            return end;
        });
        std::this_thread::sleep_for(300ms);
        s->Close();
        ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(waiting.get(), "serial " + link.string() + ": device disconnected");
        std::filesystem::remove_all(dir);
    }
}

TEST(SerialSource, CloseEndsAWaitingNext) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    SourcePtr s = opened(openSource("serial:" + pty.path() + ":57600"));
    ASSERT_TRUE(s);
    auto waiting = std::async(std::launch::async, [&] { return s->Next().error().message(); });
    std::this_thread::sleep_for(100ms);
    s->Close();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), "EOF");
}

}  // namespace
}  // namespace kelvo
