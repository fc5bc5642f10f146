// SPDX-License-Identifier: GPL-3.0-or-later
#include "BinKernels.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace quillfen::stft {

// Compiles the per-bin kernels once for each CPU variant and picks among the results at run time.
// The table below holds them in ascending order, which the choice relies on.
#define QF_CPU_VARIANT_SOURCE "BinKernels.inc"
#include "CpuVariantBlocks.inc"

namespace {

constexpr BinKernels kVariants[] = {
    portable::kKernels,
#if QF_COMPILED_UP_TO >= QF_CPU_VARIANT_AVX2
    avx2::kKernels,
#endif
#if QF_COMPILED_UP_TO >= QF_CPU_VARIANT_AVX512
    avx512::kKernels,
#endif
};

}  // namespace

const BinKernels* binKernelVariants(int& count) {
    const CpuVariant best = bestCpuVariant(kCompiledUpTo);
    count = 0;
    for (const BinKernels& k : kVariants)
        if (k.variant <= best) ++count;
    return kVariants;
}

const BinKernels& bestBinKernels() {
    // Chosen once: the CPU does not change under a running process.
    static const BinKernels& best = []() -> const BinKernels& {
        int count = 0;
        const BinKernels* variants = binKernelVariants(count);
        // Entries that run form the table's front, so the last counted one is the widest: if the
        // CPU stops at AVX2, count is 2 and entry 1 is taken.
        return variants[count - 1];
    }();
    return best;
}

}  // namespace quillfen::stft
