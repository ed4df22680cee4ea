// Telling whether bytes read from a serial port at some rate are MAVLink:
// at a wrong rate the receiver turns every byte into other bytes, and the
// chance of noise passing a 16-bit checksum twice for one sender is nil.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvo {

// The rates tried, in order, when the rate is not given: the common radio and
// autopilot rates first.
inline constexpr std::array<unsigned, 10> autoBaudRates = {
    57600, 115200, 921600, 460800, 230400, 500000, 1500000, 38400, 19200, 9600};

// Scans the bytes read at one rate, fed in pieces as they arrive. A pure
// function of the bytes: no time, no port.
class BaudProbe {
public:
    // Bytes kept for delivery; past this the scanned ones are dropped, so a
    // port sending noise at a high rate never grows memory.
    static constexpr std::size_t maxKept = 64 * 1024;
    // Frames with a valid checksum of catalogue messages from one sender
    // (system and component id) that make the rate the right one.
    static constexpr int framesNeeded = 2;

    // Adds the next bytes; true once the rate qualifies.
    bool feed(std::span<const std::uint8_t> bytes);
    bool qualified() const { return qualified_; }
    // Valid frames seen so far, of any sender.
    int validFrames() const { return validFrames_; }
    // The bytes fed so far (all of them unless more than maxKept came before
    // the rate qualified), for the frame reader to read again.
    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    void scan();

    std::vector<std::uint8_t> bytes_;
    std::size_t scanned_ = 0;  // bytes_[0, scanned_) hold no frame start still to test
    struct Sender {
        std::uint16_t id;  // system id << 8 | component id
        int frames;
    };
    std::vector<Sender> senders_;
    int validFrames_ = 0;
    bool qualified_ = false;
};

// Whether a stream read at one rate qualifies as MAVLink at that rate.
bool looksLikeMavlink(std::span<const std::uint8_t> bytes);

}  // namespace kelvo
