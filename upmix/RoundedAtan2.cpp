#include "RoundedAtan2.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "VectorClones.h"
#if QF_HAS_AVX2_TARGET
#include <immintrin.h>
#endif

namespace quillfen::angles {

namespace {

// Two doubles a step: SSE2 on x86-64, whatever the target has elsewhere.
namespace portable {
constexpr int kLanes = 2;
#include "RoundedAtan2Lanes.inc"
}  // namespace portable

#if QF_HAS_AVX2_TARGET
#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2 {
constexpr int kLanes = 4;
#define QF_LANES_FMA 256
#include "RoundedAtan2Lanes.inc"
#undef QF_LANES_FMA
}  // namespace avx2
#pragma GCC pop_options
#endif

#if QF_HAS_AVX512_TARGET
#pragma GCC push_options
#pragma GCC target("avx512f")
namespace avx512 {
constexpr int kLanes = 8;
#define QF_LANES_FMA 512
#include "RoundedAtan2Lanes.inc"
#undef QF_LANES_FMA
}  // namespace avx512
void avx512Block(const float* y, const float* x, float* out, int32_t n) {
    avx512::roundedAtan2Block(y, x, out, n);
    qfCleanUpperRegisters();
}
#pragma GCC pop_options
#endif

}  // namespace

int roundedAtan2Variants(RoundedAtan2Variant* variants) {
    int count = 0;
    variants[count++] = {"portable", &portable::roundedAtan2Block};
#if QF_HAS_AVX2_TARGET
    if (qfHasAvx2()) variants[count++] = {"avx2", &avx2::roundedAtan2Block};
#endif
#if QF_HAS_AVX512_TARGET
    if (qfHasAvx512()) variants[count++] = {"avx512", &avx512Block};
#endif
    return count;
}

RoundedAtan2Fn pickRoundedAtan2() {
    RoundedAtan2Variant variants[kMaxAtan2Variants];
    return variants[roundedAtan2Variants(variants) - 1].run;
}

}  // namespace quillfen::angles
