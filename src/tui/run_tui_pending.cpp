// Placeholder until the live view lands: --tui reports that it is missing.
#include "tui/tui.hpp"

namespace kelvo {

Error runTUI(Source&, const Filter*) { return Error("--tui: the live view is not built yet"); }

}  // namespace kelvo
