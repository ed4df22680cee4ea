// Byte readers over file descriptors: a file, and a socket whose waiting read
// can be ended from another thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "codec/byte_reader.hpp"

namespace kelvo {

// "prefix: text of errno", the text in lower case like every error of ours.
Error systemError(std::string_view prefix, int errnum);

// Reads a file descriptor it does not own.
class FdReader : public codec::ByteReader {
public:
    FdReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    Error read(std::uint8_t* buf, std::size_t cap, std::size_t& n) override;

private:
    int fd_;
    std::string path_;
};

// Reads a socket it owns. close() may be called from any thread: a read
// waiting at that moment returns at once, and the socket is closed when no
// read uses it any more.
class SocketReader : public codec::ByteReader {
public:
    // The largest UDP datagram: a sender may pack many frames into one.
    static constexpr std::size_t datagramSize = 65535;

    enum class Kind : std::uint8_t {
        Datagram,  // one receive per whole datagram into one buffer; closing is end of input
        Stream,    // end of stream is end of input; closing is an error
    };

    // On failure (no eventfd) err is set and the socket closed.
    SocketReader(int fd, Kind kind, std::string desc, Error& err);
    ~SocketReader() override;
    SocketReader(const SocketReader&) = delete;
    SocketReader& operator=(const SocketReader&) = delete;

    Error read(std::uint8_t* buf, std::size_t cap, std::size_t& n) override;
    Error close();

private:
    Error closedError() const;
    Error closeFds();  // with mu_ held

    std::mutex mu_;
    int fd_;
    int wake_ = -1;
    bool closed_ = false;
    int readers_ = 0;
    Kind kind_;
    std::string desc_;  // "udp 0.0.0.0:14550", "tcp 127.0.0.1:5760" for error texts
    std::size_t dgramPos_ = 0;
    std::size_t dgramLen_ = 0;
    std::unique_ptr<std::uint8_t[]> dgram_;  // datagramSize bytes, for Datagram only
};

}  // namespace kelvo
