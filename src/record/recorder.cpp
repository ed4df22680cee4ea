/*
 * Writes packets to a telemetry log, each record being an 8-byte big-endian time followed by the
 * frame. Records gather in one fixed buffer, which is written out when full, on flush, or after
 * every record in write-through mode. parseSize reads the size limit. When a part would pass that
 * limit, add closes the file and opens the next name built by recordPartPath from base_. The first
 * system error sticks in err_ and is returned by later calls.
 */
#include "record/recorder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/system_error.hpp"

namespace kelvo {

// A K, M or G suffix sets the unit, and the rest must be all decimal digits, so "2GB" fails on its
// 'G'.
Result<std::uint64_t> parseSize(std::string_view text) {
    const Error bad("not a size: use bytes, or K, M, G (powers of 1024) as in 64K, 100M, 2G");
    std::uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 'k': case 'K': unit = 1ull << 10; break;
        case 'm': case 'M': unit = 1ull << 20; break;
        case 'g': case 'G': unit = 1ull << 30; break;
        default: break;
        }
        if (unit != 1) text.remove_suffix(1);
    }
    if (text.empty()) return bad;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return bad;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - digit) / 10) return Error("size out of range");
        n = n * 10 + digit;
    }
    // Example: 17179869184G is 2^34 times 2^30, just past 64 bits, while 17179869183G fits.
    if (n > UINT64_MAX / unit) return Error("size out of range");
    return n * unit;
}

std::string recordPartPath(std::string_view path, int n) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    // Example: in logs.d/flight the last dot lies before the name, so the part goes at the end,
    // giving logs.d/flight.3.
    std::size_t dot = path.rfind('.');
    // A leading dot (".tlog") starts a name, not an extension.
    if (dot == std::string_view::npos || dot <= nameStart) dot = path.size();
    std::string out(path.substr(0, dot));
    out += '.';
    out += std::to_string(n);
    out += path.substr(dot);
    return out;
}

Recorder::Recorder(const RecorderOptions& opts)
    : base_(opts.path), path_(opts.path), maxSize_(opts.maxSize),
      buf_(new std::uint8_t[kBufferSize]) {}

Result<std::unique_ptr<Recorder>> Recorder::create(const RecorderOptions& opts) {
    if (opts.path.empty()) return Error("record: no file name given");
    if (opts.path == "-") return Error("record: - is not accepted: name a file to record to");
    std::unique_ptr<Recorder> r(new Recorder(opts));
    if (Error e = r->openPart(); e.failed()) return e;
    return r;
}

Recorder::~Recorder() {
    if (fd_ >= 0) ::close(fd_);
}

Error Recorder::openPart() {
    // Never overwrite or append to a log by accident.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) return fail(errno);
    partSize_ = 0;
    return {};
}

Error Recorder::fail(int errnum) {
    err_ = systemError("record: " + path_, errnum);
    // Buffered bytes are dropped, and err_ now makes every later add, flush and close return this
    // error.
    len_ = 0;
    return err_;
}

Error Recorder::flush() {
    if (err_.failed()) return err_;
    std::size_t done = 0;
    while (done < len_) {
        // write may take only part of the buffer, so the loop resumes from done, and it retries
        // after a signal interrupts the call.
        const ssize_t n = ::write(fd_, buf_.get() + done, len_ - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    len_ = 0;
    return {};
}

Error Recorder::rotate() {
    if (Error e = close(); e.failed()) return e;
    // Parts are numbered from 1 at the first rotation; close has already written out the old
    // part's buffer.
    path_ = recordPartPath(base_, ++part_);
    return openPart();
}

Error Recorder::add(std::int64_t micros, std::span<const std::uint8_t> frame) {
    if (err_.failed()) return err_;
    if (fd_ < 0) return Error("record: " + path_ + ": closed");
    const std::size_t size = 8 + frame.size();
    // partSize_ > 0 stops a record larger than the limit from rotating away an empty part, so such
    // a record goes alone into its part. Example: with a limit of 100 and a part at 90, a 20-byte
    // record makes 110, so it starts the next part.
    if (maxSize_ > 0 && partSize_ > 0 && partSize_ + size > maxSize_) {
        if (Error e = rotate(); e.failed()) return e;
    }
    if (len_ + size > kBufferSize) {
        if (Error e = flush(); e.failed()) return e;
    }
    std::uint8_t* p = buf_.get() + len_;
    const auto t = static_cast<std::uint64_t>(micros);
    // Byte i takes bits from 63-8i down, most significant first; the cast keeps the
    // two's-complement bits, so -1 becomes eight 0xFF bytes.
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(t >> (56 - 8 * i));
    std::memcpy(p + 8, frame.data(), frame.size());
    len_ += size;
    partSize_ += size;
    if (writeThrough_) return flush();
    return {};
}

Error Recorder::close() {
    if (fd_ < 0) return err_;
    Error err = flush();
    const int fd = fd_;
    // fd_ is cleared before the system close, so a second close returns only err_.
    fd_ = -1;
    if (::close(fd) != 0 && err.ok()) err = fail(errno);
    return err;
}

void Recorder::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    len_ = 0;
    ::unlink(path_.c_str());
}

}  // namespace kelvo
