// Serial ports: telemetry radios on USB serial adapters and autopilots' USB
// ports, opened exclusively and raw, at a given or a probed rate.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include "source/source.hpp"

namespace kelvo {

struct SerialSettings {
    std::string device;
    unsigned baud = 0;  // 0: found by probing the common rates
    bool rtscts = false;
    // How long each rate is listened to while probing: senders send
    // HEARTBEAT at 1 Hz at least, mostly much more.
    std::chrono::milliseconds probeWindow{1500};
};

// Reads "serial:DEVICE[:BAUD][,rtscts]". The last ':' separates the rate
// only when a number or "auto" follows it, so a device path holding ':' is
// written with its rate.
Error parseSerialArg(std::string_view arg, SerialSettings& out);

// Whether the system lists this character device among its terminals
// (serial ports, consoles), whether or not we may open it.
bool isTerminalDevice(dev_t rdev);

// Opens the port; with opts.reconnect the source outlives the device.
Result<SourcePtr> openSerialWith(const SerialSettings& s, const SourceOptions& opts);

}  // namespace kelvo
