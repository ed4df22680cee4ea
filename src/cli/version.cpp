/*
 * Builds the version text: version, the commit in parentheses when non-empty, and the active
 * catalogue's message count.
 */
#include "cli/version.hpp"

#include <fmt/format.h>

#include "codec/catalogue.hpp"

namespace kelvo {

std::string versionText() {
    std::string out = fmt::format("kelvo {}", kelvoVersion);
    if (kelvoCommit[0] != '\0') out += fmt::format(" ({})", kelvoCommit);
    out += fmt::format("\nardupilotmega dialect, {} messages\n", codec::messages().size());
    return out;
}

}  // namespace kelvo
