// The default output: one JSON object per packet on standard output.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "filter/filter.hpp"
#include "output/print_options.hpp"
#include "source/parallel.hpp"
#include "source/source.hpp"

namespace kelvo {

// Prints every packet that passes the filter until end of input or until
// opts.Count (> 0) packets have been printed. Returns the source's error
// unless it is end of input.
Error runJSON(Source& src, const Filter* filter, const PrintOptions& opts);
// The same, writing to the given file descriptor.
Error runJSONTo(int fd, Source& src, const Filter* filter, const PrintOptions& opts);

// Appends the packet's JSON object (no line break) to out: the header with
// opts.Include, the time in opts.Mode.
void packetToJSON(std::string& out, const Packet& p, const PrintOptions& opts);

// The parallel reader's options from the printers' (-j and the test sizes).
parallel::Options parallelOptions(const PrintOptions& opts);

}  // namespace kelvo
