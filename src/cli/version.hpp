// kelvo's version: the project's CMake version and, for a build from a git
// checkout, the short commit (both written into a generated source).
#pragma once

#include <string>

namespace kelvo {

extern const char* const kelvoVersion;  // "0.1.0"
extern const char* const kelvoCommit;   // "1a2b3c4", or "" outside a git checkout

// "kelvo 0.1.0 (1a2b3c4)" and a line naming the dialect and its message count.
std::string versionText();

}  // namespace kelvo
