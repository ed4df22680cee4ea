// Brief busy-waiting for a hand-over between threads that is expected within
// microseconds; cheaper than a sleep and a wake-up when it comes.
#pragma once

#include <chrono>

namespace kelvo::term {

// Polls ready() for at most budget; true once it holds.
template <class Ready>
bool spinUntil(Ready ready, std::chrono::microseconds budget) {
    const auto until = std::chrono::steady_clock::now() + budget;
    for (unsigned i = 1;; ++i) {
        if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return ready();
    }
}

}  // namespace kelvo::term
