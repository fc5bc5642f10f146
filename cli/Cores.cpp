// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cores.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace quillfen::cli {

int availableCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    // Also reached on Linux when the affinity call fails. hardware_concurrency() may return 0 when
    // the count is unknown, hence the floor of 1.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// For 6 channels, 8 cores give 6 threads, 4 cores give 2, and 2 cores give 1. The inner max keeps
// the upper bound from falling below the lower, which std::clamp requires.
int channelWorkers(int channels) { return std::clamp(availableCores() - 2, 1, std::max(1, channels)); }

}  // namespace quillfen::cli
