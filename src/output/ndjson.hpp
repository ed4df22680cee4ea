// The default output: one JSON object per packet on standard output.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "filter/filter.hpp"
#include "source/source.hpp"

namespace kelvo {

Error runJSON(Source& src, const Filter* filter, bool include, std::int64_t count, int mode);
// The same, writing to the given file descriptor.
Error runJSONTo(int fd, Source& src, const Filter* filter, bool include, std::int64_t count,
                int mode);

// Appends the packet's JSON object (no line break) to out.
void packetToJSON(std::string& out, const Packet& p, bool include, int mode);

}  // namespace kelvo
