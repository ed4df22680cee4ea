#include "base/fd.hpp"

#include <unistd.h>

#include <cerrno>

#include "base/system_error.hpp"

namespace kelvo {

void Fd::reset() {
    // The descriptor is gone even when close fails (Linux), so never retry.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

Error Fd::close(std::string_view prefix) {
    if (fd_ < 0) return {};
    if (::close(std::exchange(fd_, -1)) != 0) return systemError(prefix, errno);
    return {};
}

}  // namespace kelvo
