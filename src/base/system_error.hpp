// Errors of system calls, worded like every error of ours.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace kelvo {

// "prefix: text of errnum" with the system's text in lower case
// ("open f.tlog: no such file or directory").
Error systemError(std::string_view prefix, int errnum);

}  // namespace kelvo
