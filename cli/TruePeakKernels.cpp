// SPDX-License-Identifier: GPL-3.0-or-later
// Every variant computes each sample's peak exactly as truePeakReference()
// does, in single precision with no fused operation: the pair sums and
// differences, each sum of products from tap 0 up, then
//     peak = max((|P| + |Q|) * 0.5, max(|phase 2|, |x_0|))    (4x)
//     peak = max(|phase 1|, |x_0|)                             (2x)
// where max(a, b) is a when larger, else b (as the vector max instructions
// do). The lanes only put several samples through those same operations.
#include "TruePeakKernels.h"

#include <cmath>
#include <iterator>

namespace quillfen::cli {

namespace {

constexpr int kPairs4 = 6, kPairs2 = 12;  // tap pairs of a phase at 4x and at 2x

// The larger of a and b; b where either is NaN, as maxps(a, b).
QF_INLINE float larger(float a, float b) { return a > b ? a : b; }

// The peak at flat position j. [audio thread]
float samplePeak(const TruePeakPass& p, int64_t j) {
    const int64_t step = p.channels;
    const int history = p.filter.history;
    const float* x = p.flat + history * step + j;
    const float* h = p.filter.coefs;
    if (p.filter.factor == 2) {
        float r = h[0] * (x[0] + x[-history * step]);
        for (int i = 1; i < kPairs2; ++i) r = r + h[i] * (x[-i * step] + x[(i - history) * step]);
        return larger(std::fabs(r), std::fabs(x[0]));
    }
    float a[kPairs4], b[kPairs4];
    for (int i = 0; i < kPairs4; ++i) {
        a[i] = x[-i * step] + x[(i - history) * step];
        b[i] = x[-i * step] - x[(i - history) * step];
    }
    float mid = h[0] * a[0], sum = h[kPairs4] * a[0], diff = h[2 * kPairs4] * b[0];
    for (int i = 1; i < kPairs4; ++i) {
        mid = mid + h[i] * a[i];
        sum = sum + h[kPairs4 + i] * a[i];
        diff = diff + h[2 * kPairs4 + i] * b[i];
    }
    return larger((std::fabs(sum) + std::fabs(diff)) * 0.5f, larger(std::fabs(mid), std::fabs(x[0])));
}

// Positions [from, to) through the plain loop. [audio thread]
void referenceRange(const TruePeakPass& p, int64_t from, int64_t to) {
    for (int64_t j = from; j < to; ++j) {
        const float peak = samplePeak(p, j);
        if (p.peaks != nullptr) p.peaks[j] = peak;
        float& f = p.fold[j % p.foldSize];
        f = larger(peak, f);
    }
}

#if QF_SSE2
namespace sse2 {
using Vec = __m128;
constexpr int kWidth = 4;
#define QF_LANES_TARGET
QF_INLINE Vec load(const float* x) { return _mm_loadu_ps(x); }
QF_INLINE void store(float* x, Vec v) { _mm_storeu_ps(x, v); }
QF_INLINE Vec splat(float v) { return _mm_set1_ps(v); }
QF_INLINE Vec add(Vec a, Vec b) { return _mm_add_ps(a, b); }
QF_INLINE Vec sub(Vec a, Vec b) { return _mm_sub_ps(a, b); }
QF_INLINE Vec mul(Vec a, Vec b) { return _mm_mul_ps(a, b); }
QF_INLINE Vec absolute(Vec a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
QF_INLINE Vec larger(Vec a, Vec b) { return _mm_max_ps(a, b); }
QF_INLINE Vec notBelow(Vec a, Vec b) { return _mm_cmpnlt_ps(a, b); }
QF_INLINE bool any(Vec a, Vec b, Vec c, Vec d) {
    return _mm_movemask_ps(_mm_or_ps(_mm_or_ps(a, b), _mm_or_ps(c, d))) != 0;
}
QF_INLINE void finishLanes() {}
#include "TruePeakLanes.inc"
#undef QF_LANES_TARGET
}  // namespace sse2
#endif

void truePeakPortable(const TruePeakPass& p) {
#if QF_SSE2
    sse2::lanesKernel(p);
#else
    referenceRange(p, 0, p.count);
#endif
}

bool belowPortable(const float* x, int64_t count, const float* limits, int limitSize) {
#if QF_SSE2
    return sse2::lanesBelow(x, count, limits, limitSize);
#else
    for (int64_t j = 0; j < count; ++j)
        if (!(std::fabs(x[j]) < limits[j % limitSize])) return false;
    return true;
#endif
}

#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX2
namespace avx2 {
using Vec = __m256;
constexpr int kWidth = 8;
#define QF_LANES_TARGET QF_TARGET_AVX2
QF_TARGET_AVX2 QF_INLINE Vec load(const float* x) { return _mm256_loadu_ps(x); }
QF_TARGET_AVX2 QF_INLINE void store(float* x, Vec v) { _mm256_storeu_ps(x, v); }
QF_TARGET_AVX2 QF_INLINE Vec splat(float v) { return _mm256_set1_ps(v); }
QF_TARGET_AVX2 QF_INLINE Vec add(Vec a, Vec b) { return _mm256_add_ps(a, b); }
QF_TARGET_AVX2 QF_INLINE Vec sub(Vec a, Vec b) { return _mm256_sub_ps(a, b); }
QF_TARGET_AVX2 QF_INLINE Vec mul(Vec a, Vec b) { return _mm256_mul_ps(a, b); }
QF_TARGET_AVX2 QF_INLINE Vec absolute(Vec a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
QF_TARGET_AVX2 QF_INLINE Vec larger(Vec a, Vec b) { return _mm256_max_ps(a, b); }
QF_TARGET_AVX2 QF_INLINE Vec notBelow(Vec a, Vec b) { return _mm256_cmp_ps(a, b, _CMP_NLT_UQ); }
QF_TARGET_AVX2 QF_INLINE bool any(Vec a, Vec b, Vec c, Vec d) {
    return _mm256_movemask_ps(_mm256_or_ps(_mm256_or_ps(a, b), _mm256_or_ps(c, d))) != 0;
}
QF_TARGET_AVX2 QF_INLINE void finishLanes() { _mm256_zeroupper(); }
#include "TruePeakLanes.inc"
#undef QF_LANES_TARGET
}  // namespace avx2
#endif

#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX512
namespace avx512 {
using Vec = __m512;
constexpr int kWidth = 16;
#define QF_LANES_TARGET QF_TARGET_AVX512
QF_TARGET_AVX512 QF_INLINE Vec load(const float* x) { return _mm512_loadu_ps(x); }
QF_TARGET_AVX512 QF_INLINE void store(float* x, Vec v) { _mm512_storeu_ps(x, v); }
QF_TARGET_AVX512 QF_INLINE Vec splat(float v) { return _mm512_set1_ps(v); }
QF_TARGET_AVX512 QF_INLINE Vec add(Vec a, Vec b) { return _mm512_add_ps(a, b); }
QF_TARGET_AVX512 QF_INLINE Vec sub(Vec a, Vec b) { return _mm512_sub_ps(a, b); }
QF_TARGET_AVX512 QF_INLINE Vec mul(Vec a, Vec b) { return _mm512_mul_ps(a, b); }
QF_TARGET_AVX512 QF_INLINE Vec absolute(Vec a) { return _mm512_abs_ps(a); }
// maxps(a, b) on all 16 lanes; the zero-masked form, because GCC 12 takes the
// plain one's undefined pass-through for a read of an uninitialised value.
QF_TARGET_AVX512 QF_INLINE Vec larger(Vec a, Vec b) { return _mm512_maskz_max_ps(0xFFFF, a, b); }
QF_TARGET_AVX512 QF_INLINE __mmask16 notBelow(Vec a, Vec b) { return _mm512_cmp_ps_mask(a, b, _CMP_NLT_UQ); }
QF_TARGET_AVX512 QF_INLINE bool any(__mmask16 a, __mmask16 b, __mmask16 c, __mmask16 d) {
    return static_cast<unsigned>(a | b | c | d) != 0;
}
QF_TARGET_AVX512 QF_INLINE void finishLanes() { cleanUpperRegisters(); }
#include "TruePeakLanes.inc"
#undef QF_LANES_TARGET
}  // namespace avx512
#endif

constexpr CpuVariantOf<TruePeakKernel> kTruePeak[] = {
    {CpuVariant::Portable, &truePeakPortable},
#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX2
    {CpuVariant::Avx2, &avx2::lanesKernel},
#endif
#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX512
    {CpuVariant::Avx512, &avx512::lanesKernel},
#endif
};
static_assert(std::size(kTruePeak) <= kTruePeakVariants);

constexpr CpuVariantOf<TruePeakBelow> kBelow[] = {
    {CpuVariant::Portable, &belowPortable},
#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX2
    {CpuVariant::Avx2, &avx2::lanesBelow},
#endif
#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX512
    {CpuVariant::Avx512, &avx512::lanesBelow},
#endif
};
static_assert(std::size(kBelow) == std::size(kTruePeak));

}  // namespace

void truePeakReference(const TruePeakPass& pass) { referenceRange(pass, 0, pass.count); }

int truePeakKernels(CpuVariantOf<TruePeakKernel>* out) { return runnableVariants(kTruePeak, out, kIntrinsicsUpTo); }

TruePeakKernel widestTruePeakKernel() { return widestRunnable(kTruePeak, kIntrinsicsUpTo); }

int truePeakBelowChecks(CpuVariantOf<TruePeakBelow>* out) { return runnableVariants(kBelow, out, kIntrinsicsUpTo); }

}  // namespace quillfen::cli
