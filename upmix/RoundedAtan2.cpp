// SPDX-License-Identifier: GPL-3.0-or-later
#include "RoundedAtan2.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "CpuVariants.h"

namespace quillfen::angles {

namespace {

// The lanes once per variant: two doubles a step in the portable one (SSE2
// on x86-64, whatever the target has elsewhere), four with AVX2, eight with
// AVX-512.
#define QF_CPU_VARIANT_SOURCE "RoundedAtan2Lanes.inc"
#include "CpuVariantBlocks.inc"

#if QF_COMPILED_UP_TO >= QF_CPU_VARIANT_AVX512
QF_TARGET_AVX512 void avx512Block(const float* y, const float* x, float* out, int32_t n) {
    avx512::roundedAtan2Block(y, x, out, n);
    cleanUpperRegisters();
}
#endif

constexpr RoundedAtan2Variant kVariants[] = {
    {CpuVariant::Portable, &portable::roundedAtan2Block},
#if QF_COMPILED_UP_TO >= QF_CPU_VARIANT_AVX2
    {CpuVariant::Avx2, &avx2::roundedAtan2Block},
#endif
#if QF_COMPILED_UP_TO >= QF_CPU_VARIANT_AVX512
    {CpuVariant::Avx512, &avx512Block},
#endif
};
static_assert(std::size(kVariants) <= kMaxAtan2Variants);

}  // namespace

int roundedAtan2Variants(RoundedAtan2Variant* variants) { return runnableVariants(kVariants, variants, kCompiledUpTo); }

RoundedAtan2Fn pickRoundedAtan2() { return widestRunnable(kVariants, kCompiledUpTo); }

}  // namespace quillfen::angles
