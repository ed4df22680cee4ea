/*
 * Builds a failed Error from prefix, ": " and strerror's text lowered with lowerASCII, so "No such
 * file" reads "no such file".
 */
#include "base/system_error.hpp"

#include <cstring>
#include <string>

#include "base/ascii.hpp"

namespace kelvo {

Error systemError(std::string_view prefix, int errnum) {
    std::string text(prefix);
    text += ": ";
    text += lowerASCII(std::strerror(errnum));
    return Error(std::move(text));
}

}  // namespace kelvo
