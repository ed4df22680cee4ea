// The annotated hex dump: per packet a title line, coloured hex rows and the
// field tree that serves as their legend.
#pragma once

#include <cstdint>

#include "filter/filter.hpp"
#include "packet/error.hpp"
#include "source/source.hpp"

namespace kelvo {

Error runHexdump(Source& src, const Filter* filter, std::int64_t count, bool include, int mode,
                 int verbosity);

}  // namespace kelvo
