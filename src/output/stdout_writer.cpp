#include "output/stdout_writer.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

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
    std::size_t done = 0;
    while (done < buf_.size()) {
        ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            buf_.clear();
            return Error(std::string("write to standard output: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    buf_.clear();
    return {};
}

}  // namespace kelvo
