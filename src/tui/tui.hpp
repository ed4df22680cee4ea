// The live full-screen view (--tui).
#pragma once

#include "base/error.hpp"
#include "filter/filter.hpp"
#include "source/source.hpp"

namespace kelvo {

// Runs the view until "q" or ctrl+c, or until the source fails (that error is
// returned); at end of input it stays open with what it took in. The caller
// closes the source afterwards.
Error runTUI(Source& src, const Filter* filter);

}  // namespace kelvo
