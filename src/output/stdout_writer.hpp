// Buffered writing to a file descriptor (standard output). Printers format a
// whole line or block into the buffer and hand it over: for live sources each
// piece is written at once, for files it is gathered into large writes.
#pragma once

#include <string>

#include "base/error.hpp"

namespace kelvo {

class StdoutWriter {
public:
    // live: write every completed piece at once (network sources).
    explicit StdoutWriter(int fd = 1, bool live = true);
    ~StdoutWriter();
    StdoutWriter(const StdoutWriter&) = delete;
    StdoutWriter& operator=(const StdoutWriter&) = delete;

    // The buffer to append the next piece to.
    std::string& buffer() { return buf_; }
    // Marks the end of a piece: written now when live or the buffer is large.
    Error commit();
    // Writes whatever is buffered.
    Error flush();

private:
    int fd_;
    bool live_;
    std::string buf_;
};

}  // namespace kelvo
