// The annotated hex dump: per packet a title line, coloured hex rows and the
// field tree that serves as their legend.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "filter/filter.hpp"
#include "output/print_options.hpp"
#include "source/source.hpp"

namespace kelvo {

// Prints every packet that passes the filter until end of input or until
// opts.Count (> 0) packets have been printed. Returns the source's error
// unless it is end of input.
Error runHexdump(Source& src, const Filter* filter, const PrintOptions& opts);
// The same, writing to the given file descriptor.
Error runHexdumpTo(int fd, Source& src, const Filter* filter, const PrintOptions& opts);

// One packet's block appended to `out`, its time in opts.Mode.
void dumpPacket(std::string& out, const Packet& pkt, std::int64_t number,
                const PrintOptions& opts);

}  // namespace kelvo
