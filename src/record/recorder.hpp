// Recording: the packets kelvo shows, kept as a telemetry log. Each record is
// the packet's time (a signed big-endian 64-bit count of microseconds since
// 1970 UTC) followed by the frame exactly as it arrived.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kelvo {

// "100M", "2G", "64k", "1048576": bytes, K, M and G (any case) being powers of 1024.
Result<std::uint64_t> parseSize(std::string_view text);

// The path of part n > 0 of a recording: ".n" before the file's extension
// (flight.tlog gives flight.1.tlog), or at the end when it has none.
std::string recordPartPath(std::string_view path, int n);

struct RecorderOptions {
    std::string path;
    std::uint64_t maxSize = 0;  // a part never grows past it (one record may); 0: no limit
};

// Writes records through one fixed buffer, so memory stays flat at any size.
// Used by one thread at a time. Errors read "record: FILE: <system error>".
class Recorder {
public:
    static constexpr std::size_t kBufferSize = 256 * 1024;

    // Creates the file, which must not exist ("record: FILE: file exists").
    static Result<std::unique_ptr<Recorder>> create(const RecorderOptions& opts);
    ~Recorder();  // closes without reporting; call close() to learn of errors
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Write each record as it comes (live sources, the live view) instead of
    // gathering them into large writes.
    void setWriteThrough(bool on) { writeThrough_ = on; }

    // Appends one record; when the part would grow past the limit, it is
    // closed first and the record starts the next part. The first write
    // error is returned, and again by every later call.
    Error add(std::int64_t micros, std::span<const std::uint8_t> frame);
    Error flush();
    // Flushes and closes the file. Later calls do nothing.
    Error close();
    // Removes the file again, when the run ends before anything was read.
    void discard();

    // The file written now: FILE, then FILE's part 1, 2, ...
    const std::string& currentPath() const { return path_; }

private:
    explicit Recorder(const RecorderOptions& opts);
    Error openPart();
    Error rotate();
    Error fail(int errnum);

    std::string base_;
    std::string path_;
    std::uint64_t maxSize_;
    int part_ = 0;
    int fd_ = -1;
    std::uint64_t partSize_ = 0;  // bytes of the current part, written and buffered
    std::unique_ptr<std::uint8_t[]> buf_;
    std::size_t len_ = 0;
    bool writeThrough_ = false;
    Error err_;
};

}  // namespace kelvo
