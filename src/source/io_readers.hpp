// Byte readers over file descriptors: a file, and a socket whose waiting read
// can be ended from another thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/fd.hpp"
#include "codec/byte_reader.hpp"
#include "source/source.hpp"

namespace kelvo {

// Reads a file descriptor it does not own.
class FdReader : public codec::ByteReader {
public:
    FdReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    Result<std::size_t> read(std::uint8_t* buf, std::size_t cap) override;

private:
    int fd_;
    std::string path_;
};

// A regular file read with pread, by any number of threads at once, through
// a descriptor it does not own.
class FdInput : public RandomAccessInput {
public:
    FdInput(int fd, std::uint64_t size, std::string path)
        : fd_(fd), size_(size), path_(std::move(path)) {}
    Result<std::size_t> readAt(std::uint64_t offset, std::uint8_t* buf, std::size_t cap) override;
    std::uint64_t size() const override { return size_; }

private:
    int fd_;
    std::uint64_t size_;
    std::string path_;
};

// Reads a random-access input in order from an offset on.
class RangeReader : public codec::ByteReader {
public:
    RangeReader(RandomAccessInput& in, std::uint64_t offset) : in_(&in), offset_(offset) {}
    Result<std::size_t> read(std::uint8_t* buf, std::size_t cap) override;
    // The next byte read() would return.
    std::uint64_t offset() const { return offset_; }
    // Bytes handed out so far (tests count reads with it).
    std::uint64_t bytesRead() const { return bytesRead_; }

private:
    RandomAccessInput* in_;
    std::uint64_t offset_;
    std::uint64_t bytesRead_ = 0;
};

// A descriptor that wakes a SocketReader's waiting read (an eventfd).
Result<Fd> openWakeFd();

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

    // `wake` comes from openWakeFd.
    SocketReader(Fd socket, Fd wake, Kind kind, std::string desc);
    ~SocketReader() override;
    SocketReader(const SocketReader&) = delete;
    SocketReader& operator=(const SocketReader&) = delete;

    Result<std::size_t> read(std::uint8_t* buf, std::size_t cap) override;
    Error close();

private:
    Error closedError() const;
    Error closeFds();  // with mu_ held

    std::mutex mu_;
    Fd fd_;
    Fd wake_;
    bool closed_ = false;
    int readers_ = 0;
    Kind kind_;
    std::string desc_;  // "udp 0.0.0.0:14550", "tcp 127.0.0.1:5760" for error texts
    std::size_t dgramPos_ = 0;
    std::size_t dgramLen_ = 0;
    std::unique_ptr<std::uint8_t[]> dgram_;  // datagramSize bytes, for Datagram only
};

}  // namespace kelvo
