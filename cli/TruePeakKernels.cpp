// SPDX-License-Identifier: GPL-3.0-or-later
// Every variant computes each sample's peak exactly as truePeakReference()
// does: |x|, then for each phase the taps summed from the newest sample to
// the oldest in single precision (a product, then add, no fused operation),
// each point's magnitude folded in with max(point, peak) (point when larger,
// else peak, as the vector max instructions do). The lanes only put several
// samples through those same operations at once.
#include "TruePeakKernels.h"

#include <cmath>
#include <iterator>

namespace quillfen::cli {

namespace {

// The larger of a and b; b where either is NaN, as maxps(a, b).
QF_INLINE float larger(float a, float b) { return a > b ? a : b; }

// The peak at flat position j. [audio thread]
QF_INLINE float samplePeak(const TruePeakPass& p, int64_t j) {
    const int64_t step = p.channels;
    const float* x = p.flat + (p.taps - 1) * step + j;
    float peak = std::fabs(x[0]);
    for (int k = 0; k < p.phases; ++k) {
        const float* h = p.coefs + k * p.taps;
        float acc = h[0] * x[0];
        for (int i = 1; i < p.taps; ++i) acc = acc + h[i] * x[-i * step];
        peak = larger(std::fabs(acc), peak);
    }
    return peak;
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
// Four positions at a time; Phases and Taps fixed so that the loads of a
// position's taps stay in registers across its phases.
template <int Phases, int Taps>
void sse2Range(const TruePeakPass& p) {
    const int64_t step = p.channels;
    const float* base = p.flat + (Taps - 1) * step;
    const __m128 sign = _mm_set1_ps(-0.0f);
    int64_t j = 0;
    for (; j + 4 <= p.count; j += 4) {
        __m128 x[Taps];
        for (int i = 0; i < Taps; ++i) x[i] = _mm_loadu_ps(base + j - i * step);
        __m128 peak = _mm_andnot_ps(sign, x[0]);
        for (int k = 0; k < Phases; ++k) {
            const float* h = p.coefs + k * Taps;
            __m128 acc = _mm_mul_ps(_mm_set1_ps(h[0]), x[0]);
            for (int i = 1; i < Taps; ++i) acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(h[i]), x[i]));
            peak = _mm_max_ps(_mm_andnot_ps(sign, acc), peak);
        }
        if (p.peaks != nullptr) _mm_storeu_ps(p.peaks + j, peak);
        float* f = p.fold + j % p.foldSize;
        _mm_storeu_ps(f, _mm_max_ps(peak, _mm_loadu_ps(f)));
    }
    referenceRange(p, j, p.count);
}
#endif

void truePeakPortable(const TruePeakPass& p) {
#if QF_SSE2
    if (p.phases == 3 && p.taps == 12) return sse2Range<3, 12>(p);
    if (p.phases == 1 && p.taps == 24) return sse2Range<1, 24>(p);
#endif
    referenceRange(p, 0, p.count);
}

#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX2
template <int Phases, int Taps>
QF_TARGET_AVX2 void avx2Range(const TruePeakPass& p) {
    const int64_t step = p.channels;
    const float* base = p.flat + (Taps - 1) * step;
    const __m256 sign = _mm256_set1_ps(-0.0f);
    int64_t j = 0;
    for (; j + 8 <= p.count; j += 8) {
        __m256 x[Taps];
        for (int i = 0; i < Taps; ++i) x[i] = _mm256_loadu_ps(base + j - i * step);
        __m256 peak = _mm256_andnot_ps(sign, x[0]);
        for (int k = 0; k < Phases; ++k) {
            const float* h = p.coefs + k * Taps;
            __m256 acc = _mm256_mul_ps(_mm256_set1_ps(h[0]), x[0]);
            for (int i = 1; i < Taps; ++i) acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(h[i]), x[i]));
            peak = _mm256_max_ps(_mm256_andnot_ps(sign, acc), peak);
        }
        if (p.peaks != nullptr) _mm256_storeu_ps(p.peaks + j, peak);
        float* f = p.fold + j % p.foldSize;
        _mm256_storeu_ps(f, _mm256_max_ps(peak, _mm256_loadu_ps(f)));
    }
    _mm256_zeroupper();
    referenceRange(p, j, p.count);
}

QF_TARGET_AVX2 void truePeakAvx2(const TruePeakPass& p) {
    if (p.phases == 3 && p.taps == 12) return avx2Range<3, 12>(p);
    if (p.phases == 1 && p.taps == 24) return avx2Range<1, 24>(p);
    referenceRange(p, 0, p.count);
}
#endif

#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX512
// maxps(a, b) on all 16 lanes; the zero-masked form, because GCC 12 takes the
// plain one's undefined pass-through for a read of an uninitialised value.
QF_TARGET_AVX512 QF_INLINE __m512 max512(__m512 a, __m512 b) { return _mm512_maskz_max_ps(0xFFFF, a, b); }

template <int Phases, int Taps>
QF_TARGET_AVX512 void avx512Range(const TruePeakPass& p) {
    const int64_t step = p.channels;
    const float* base = p.flat + (Taps - 1) * step;
    int64_t j = 0;
    for (; j + 16 <= p.count; j += 16) {
        __m512 x[Taps];
        for (int i = 0; i < Taps; ++i) x[i] = _mm512_loadu_ps(base + j - i * step);
        __m512 peak = _mm512_abs_ps(x[0]);
        for (int k = 0; k < Phases; ++k) {
            const float* h = p.coefs + k * Taps;
            __m512 acc = _mm512_mul_ps(_mm512_set1_ps(h[0]), x[0]);
            for (int i = 1; i < Taps; ++i) acc = _mm512_add_ps(acc, _mm512_mul_ps(_mm512_set1_ps(h[i]), x[i]));
            peak = max512(_mm512_abs_ps(acc), peak);
        }
        if (p.peaks != nullptr) _mm512_storeu_ps(p.peaks + j, peak);
        float* f = p.fold + j % p.foldSize;
        _mm512_storeu_ps(f, max512(peak, _mm512_loadu_ps(f)));
    }
    cleanUpperRegisters();
    referenceRange(p, j, p.count);
}

QF_TARGET_AVX512 void truePeakAvx512(const TruePeakPass& p) {
    if (p.phases == 3 && p.taps == 12) return avx512Range<3, 12>(p);
    if (p.phases == 1 && p.taps == 24) return avx512Range<1, 24>(p);
    referenceRange(p, 0, p.count);
}
#endif

constexpr CpuVariantOf<TruePeakKernel> kTruePeak[] = {
    {CpuVariant::Portable, &truePeakPortable},
#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX2
    {CpuVariant::Avx2, &truePeakAvx2},
#endif
#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX512
    {CpuVariant::Avx512, &truePeakAvx512},
#endif
};
static_assert(std::size(kTruePeak) <= kTruePeakVariants);

}  // namespace

void truePeakReference(const TruePeakPass& pass) { referenceRange(pass, 0, pass.count); }

int truePeakKernels(CpuVariantOf<TruePeakKernel>* out) { return runnableVariants(kTruePeak, out, kIntrinsicsUpTo); }

TruePeakKernel widestTruePeakKernel() { return widestRunnable(kTruePeak, kIntrinsicsUpTo); }

}  // namespace quillfen::cli
