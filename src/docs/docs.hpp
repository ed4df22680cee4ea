// The docs command: the message catalogue and one message's wire layout.
#pragma once

#include <string>
#include <vector>

#include "packet/error.hpp"

namespace kelvo {

Error runDocs(const std::vector<std::string>& args);

}  // namespace kelvo
