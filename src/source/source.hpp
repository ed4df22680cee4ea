// Packet sources: a telemetry-log file, a raw frame file, a UDP port or a
// TCP server, each turning its bytes into Packets.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "packet/error.hpp"
#include "packet/packet.hpp"

namespace kelvo {

class Source {
public:
    virtual ~Source() = default;
    // The next packet, or an error that ends the stream ("EOF" and
    // "unexpected EOF" mean a normal end of input). Called by one thread at a time.
    virtual Error Next(PacketPtr& out) = 0;
    // Releases what the source holds. Safe to call from another thread while
    // Next waits: Next then returns end of input or the stream's error.
    virtual Error Close() = 0;
    // Whether packets may arrive slowly (network): printers then write each
    // line at once instead of gathering output.
    virtual bool isLive() const { return false; }
    // The whole frame of the packet the last successful Next returned, byte
    // for byte as it arrived: header, payload as sent (untrimmed if the sender
    // did not trim it), checksum and signature. Valid until the next Next or
    // Close; empty for a source that has no frames.
    virtual std::span<const std::uint8_t> LastFrame() const { return {}; }
};

using SourcePtr = std::unique_ptr<Source>;

// Chooses the opener by the argument's form; on error returns null and sets err.
SourcePtr openSource(std::string_view arg, Error& err);
SourcePtr openFile(const std::string& path, Error& err);
SourcePtr openUDP(std::string_view arg, Error& err);
SourcePtr openTCP(std::string_view arg, Error& err);
// The local address to bind for a udp: argument.
std::string parseUDPAddr(std::string_view arg);

}  // namespace kelvo
