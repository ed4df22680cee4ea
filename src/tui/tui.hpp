// The live full-screen view (--tui).
#pragma once

#include "base/error.hpp"
#include "filter/filter.hpp"
#include "source/source.hpp"

namespace kelvo {

// Runs the view until "q", ctrl+c, end of input or a source error. The caller
// closes the source afterwards.
Error runTUI(Source& src, const Filter* filter);

}  // namespace kelvo
