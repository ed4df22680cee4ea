// Packet sources: a telemetry-log file, a raw frame file, a UDP port, a
// TCP server or a serial port, each turning its bytes into Packets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "packet/packet.hpp"

namespace kelvo::codec {
struct FrameErrorCounts;
}

namespace kelvo {

class Source {
public:
    virtual ~Source() = default;
    // The next packet, or an error that ends the stream ("EOF" and
    // "unexpected EOF" mean a normal end of input). Called by one thread at a time.
    virtual Result<PacketPtr> Next() = 0;
    // Releases what the source holds. Safe to call from another thread while
    // Next waits: Next then returns end of input or the stream's error.
    virtual Error Close() = 0;
    // Whether packets may arrive slowly (network): printers then write each
    // line at once instead of gathering output.
    virtual bool IsLive() const { return false; }
    // Whether packet times come from the input (a telemetry log's record
    // times, a network source's receive times). A raw frame file's packets
    // carry the time they were decoded, which says nothing about the link.
    virtual bool hasRealTimes() const { return true; }
    // Counts the frame errors the reader skips from now on into `counts`
    // (null: stop). Sources without a frame reader ignore it.
    virtual void setFrameErrorSink(codec::FrameErrorCounts* counts) { (void)counts; }
    // The whole frame of the packet the last successful Next returned, byte
    // for byte as it arrived: header, payload as sent (untrimmed if the sender
    // did not trim it), checksum and signature. Valid until the next Next or
    // Close; empty for a source that has no frames.
    virtual std::span<const std::uint8_t> LastFrame() const { return {}; }
};

using SourcePtr = std::unique_ptr<Source>;

// How the live kinds of source behave beyond reading.
struct SourceOptions {
    // Serial and TCP: when the link breaks, wait for it to come back (trying
    // about once a second) instead of ending the stream.
    bool reconnect = false;
    // One-line messages for the user, such as the serial rate found
    // ("serial /dev/ttyUSB0: 57600 baud"); may be empty.
    std::function<void(std::string_view)> notice;
};

// Chooses the opener by the argument's form.
Result<SourcePtr> openSource(std::string_view arg, const SourceOptions& opts = {});
// A terminal device given as a file is opened as a serial port at automatic rate.
Result<SourcePtr> openFile(const std::string& path, const SourceOptions& opts = {});
// "-": standard input, a telemetry log or raw frames as for a file.
Result<SourcePtr> openStdin();
Result<SourcePtr> openUDP(std::string_view arg);
// cancelFd (-1 for none) becomes readable to give up a pending connect.
Result<SourcePtr> openTCP(std::string_view arg, int cancelFd = -1);
// "serial:DEVICE[:BAUD][,rtscts]", BAUD a number or "auto" (the default).
Result<SourcePtr> openSerial(std::string_view arg, const SourceOptions& opts = {});
// The local address to bind for a udp: argument.
std::string parseUDPAddr(std::string_view arg);

}  // namespace kelvo
