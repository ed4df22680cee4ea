// An owning file descriptor: closed when its owner goes, so no early return
// can leak one.
#pragma once

#include <utility>

#include "base/error.hpp"

namespace kelvo {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor (if any), ignoring the outcome.
    void reset();
    // Closes the descriptor and reports a failure as "prefix: text of errno";
    // nothing to close is success.
    Error close(std::string_view prefix);

private:
    int fd_ = -1;
};

}  // namespace kelvo
