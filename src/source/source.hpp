// Packet sources: a telemetry-log file, a raw frame file, a UDP port or a
// TCP server, each turning its bytes into Packets.
#pragma once

#include <memory>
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
};

using SourcePtr = std::unique_ptr<Source>;

// Chooses the opener by the argument's form.
Result<SourcePtr> openSource(std::string_view arg);
Result<SourcePtr> openFile(const std::string& path);
// "-": standard input, a telemetry log or raw frames as for a file.
Result<SourcePtr> openStdin();
Result<SourcePtr> openUDP(std::string_view arg);
Result<SourcePtr> openTCP(std::string_view arg);
// The local address to bind for a udp: argument.
std::string parseUDPAddr(std::string_view arg);

}  // namespace kelvo
