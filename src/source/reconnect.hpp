// A live source that survives its link: when the inner source's stream
// breaks, a fresh one is opened (so no frame cut by the break is glued to
// new bytes) after waiting about a second, again and again until it opens.
#pragma once

#include <chrono>
#include <functional>

#include "source/source.hpp"

namespace kelvo {

// Opens the inner source once more. cancelFd becomes readable when the run
// ends: an open that waits (a connect, a rate probe) must give up then.
using Reopener = std::function<Result<SourcePtr>(int cancelFd)>;

// Wraps an open source. Close from another thread ends a Next that waits for
// the link at once; that Next returns the error that broke the link.
// On failure (no eventfd) closes `first`.
Result<SourcePtr> withReconnect(SourcePtr first, Reopener reopen,
                                std::chrono::milliseconds retryEvery = std::chrono::seconds(1));

}  // namespace kelvo
