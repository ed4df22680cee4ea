/*
 * Implements StdoutWriter: pieces gather in one buffer, commit writes them when live or past 64
 * KiB, and the destructor flushes the rest.
 */
#include "output/stdout_writer.hpp"

#include "output/write.hpp"

namespace kelvo {
namespace {

constexpr std::size_t kGatherBytes = 64 * 1024;

}  // namespace

StdoutWriter::StdoutWriter(int fd, bool live) : fd_(fd), live_(live) {
    buf_.reserve(kGatherBytes + 4096);
}

StdoutWriter::~StdoutWriter() { flush(); }

Error StdoutWriter::commit() {
    if (live_ || buf_.size() >= kGatherBytes) return flush();
    return {};
}

Error StdoutWriter::flush() {
    Error err = writeOutput(fd_, buf_);
    buf_.clear();
    return err;
}

}  // namespace kelvo
