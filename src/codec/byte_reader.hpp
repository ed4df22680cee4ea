// Byte input for the frame and telemetry-log readers: a small interface over
// a file, a socket or memory, and a 4096-byte buffer with look-ahead on top.
#pragma once

#include <memory>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/error.hpp"

namespace kelvo::codec {

class ByteReader {
public:
    virtual ~ByteReader() = default;
    // Reads at most `cap` (> 0) bytes into `buf`, waiting until at least one
    // is there, and returns how many (> 0). End of input is errorEOF();
    // anything else is the failure's text.
    virtual Result<std::size_t> read(std::uint8_t* buf, std::size_t cap) = 0;
};

// A ByteReader over bytes in memory (tests, fuzzers).
class MemoryReader : public ByteReader {
public:
    explicit MemoryReader(std::span<const std::uint8_t> data, std::size_t chunk = SIZE_MAX)
        : data_(data), chunk_(chunk == 0 ? 1 : chunk) {}
    Result<std::size_t> read(std::uint8_t* buf, std::size_t cap) override;

private:
    std::span<const std::uint8_t> data_;
    std::size_t chunk_;  // largest piece handed out per read, to split input in tests
    std::size_t pos_ = 0;
};

// Buffered reading with look-ahead. The first error of the underlying reader
// is kept: once the buffered bytes are used up, it is the answer for good.
class BufferedReader {
public:
    static constexpr std::size_t defaultCapacity = 4096;

    // A file at full speed reads in larger pieces (fewer system calls); a
    // network source keeps the small default.
    explicit BufferedReader(ByteReader& in, std::size_t capacity = defaultCapacity)
        : in_(&in), capacity_(capacity < defaultCapacity ? defaultCapacity : capacity),
          buf_(new std::uint8_t[capacity_]) {}
    BufferedReader(const BufferedReader&) = delete;
    BufferedReader& operator=(const BufferedReader&) = delete;

    std::size_t capacity() const { return capacity_; }

    // Whether n (<= defaultCapacity) bytes are buffered, reading more as needed.
    // False when the input ended or failed first; error() then says why.
    bool ensure(std::size_t n) { return end_ - pos_ >= n || fill(n); }
    const std::uint8_t* data() const { return buf_.get() + pos_; }
    std::size_t buffered() const { return end_ - pos_; }
    void consume(std::size_t n) { pos_ += n < buffered() ? n : buffered(); }
    const Error& error() const { return err_; }

    // A mark keeps consumed bytes in the buffer so that rewind() can go back
    // to them: mark(back) sets it `back` bytes before the current position
    // (back no more than what was consumed since the previous mark, so those
    // bytes are still here). While a mark is set, ensure() can have at most
    // capacity minus the bytes after the mark. rewind(n) returns to n bytes
    // after the mark (n no more than what was consumed since) and drops it;
    // sinceMark() is how many bytes were consumed since the mark.
    void mark(std::size_t back = 0) { mark_ = pos_ - back; }
    std::size_t sinceMark() const { return pos_ - mark_; }
    void rewind(std::size_t n) {
        pos_ = mark_ + n;
        mark_ = noMark;
    }

private:
    static constexpr std::size_t noMark = SIZE_MAX;
    bool fill(std::size_t n);

    ByteReader* in_;
    std::size_t capacity_;
    std::unique_ptr<std::uint8_t[]> buf_;
    std::size_t mark_ = noMark;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    Error err_;
};

}  // namespace kelvo::codec
