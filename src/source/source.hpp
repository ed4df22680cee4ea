// Packet sources: a telemetry-log file, a raw frame file, a UDP port, a
// TCP server or a serial port, each turning its bytes into Packets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "packet/packet.hpp"

namespace kelvo::codec {
struct Frame;
struct FrameErrorCounts;
}

namespace kelvo {

// Decides from a frame's header (ids, message definition) whether it becomes
// a Packet at all. A frame declined is still read whole and checked, so
// where the next one starts is the same; it is handed to declined() instead.
class FrameSelector {
public:
    virtual ~FrameSelector() = default;
    virtual bool wants(const codec::Frame& f) = 0;
    // `t` is the record's time in a telemetry log, the receive time on a
    // network source, unset for a raw frame file (no time is taken for it).
    virtual void declined(const codec::Frame& f, Time t) {
        (void)f;
        (void)t;
    }
};

// A regular file that can be read at any offset, so that several threads can
// each take a part of it (see source/parallel.hpp).
class RandomAccessInput {
public:
    virtual ~RandomAccessInput() = default;
    // Reads at most `cap` (> 0) bytes at `offset`; 0 at the end of the input.
    virtual Result<std::size_t> readAt(std::uint64_t offset, std::uint8_t* buf,
                                       std::size_t cap) = 0;
    // The size when it was opened (a file that grows is read to its end all the same).
    virtual std::uint64_t size() const = 0;
};

struct FileAccess {
    std::shared_ptr<RandomAccessInput> input;
    bool tlog = false;  // a telemetry log, else raw frames
};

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
    // From now on asks `selector` (null: none) about every frame before it
    // becomes a Packet.
    virtual void setFrameSelector(FrameSelector* selector) { (void)selector; }
    // The file behind the source when it can be read in parallel: a regular
    // file opened by path. Empty for everything else.
    virtual std::optional<FileAccess> fileAccess() const { return std::nullopt; }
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
// A file source over any random-access input (tests give one in memory).
Result<SourcePtr> openInput(std::shared_ptr<RandomAccessInput> input);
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
