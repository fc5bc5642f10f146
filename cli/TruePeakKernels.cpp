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
// Four positions at a time.
void sse2Range(const TruePeakPass& p) {
    const int64_t step = p.channels;
    const int history = p.filter.history;
    const float* h = p.filter.coefs;
    const __m128 sign = _mm_set1_ps(-0.0f), half = _mm_set1_ps(0.5f);
    int64_t j = 0;
    for (; j + 4 <= p.count; j += 4) {
        const float* x = p.flat + history * step + j;
        const __m128 x0 = _mm_loadu_ps(x);
        __m128 peak;
        if (p.filter.factor == 2) {
            __m128 r = _mm_mul_ps(_mm_set1_ps(h[0]), _mm_add_ps(x0, _mm_loadu_ps(x - (history) * step)));
            for (int i = 1; i < kPairs2; ++i)
                r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(h[i]), _mm_add_ps(_mm_loadu_ps(x - (i) * step), _mm_loadu_ps(x - (history - i) * step))));
            peak = _mm_max_ps(_mm_andnot_ps(sign, r), _mm_andnot_ps(sign, x0));
        } else {
            __m128 mid = _mm_setzero_ps(), sum = mid, diff = mid;
            for (int i = 0; i < kPairs4; ++i) {
                const __m128 near = _mm_loadu_ps(x - (i) * step), far = _mm_loadu_ps(x - (history - i) * step);
                const __m128 a = _mm_add_ps(near, far), b = _mm_sub_ps(near, far);
                const __m128 m = _mm_mul_ps(_mm_set1_ps(h[i]), a), s = _mm_mul_ps(_mm_set1_ps(h[kPairs4 + i]), a),
                             d = _mm_mul_ps(_mm_set1_ps(h[2 * kPairs4 + i]), b);
                mid = i == 0 ? m : _mm_add_ps(mid, m);
                sum = i == 0 ? s : _mm_add_ps(sum, s);
                diff = i == 0 ? d : _mm_add_ps(diff, d);
            }
            const __m128 outer = _mm_mul_ps(_mm_add_ps(_mm_andnot_ps(sign, sum), _mm_andnot_ps(sign, diff)), half);
            peak = _mm_max_ps(outer, _mm_max_ps(_mm_andnot_ps(sign, mid), _mm_andnot_ps(sign, x0)));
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
    sse2Range(p);
#else
    referenceRange(p, 0, p.count);
#endif
}

#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX2
// Eight positions at a time; the factor fixed so that the loop holds no test.
template <int Factor>
QF_TARGET_AVX2 void avx2Range(const TruePeakPass& p) {
    const int64_t step = p.channels;
    constexpr int history = Factor == 2 ? 2 * kPairs2 - 1 : 2 * kPairs4 - 1;
    const float* h = p.filter.coefs;
    const __m256 sign = _mm256_set1_ps(-0.0f), half = _mm256_set1_ps(0.5f);
    int64_t j = 0;
    for (; j + 8 <= p.count; j += 8) {
        const float* x = p.flat + history * step + j;
        const __m256 x0 = _mm256_loadu_ps(x);
        __m256 peak;
        if constexpr (Factor == 2) {
            __m256 r = _mm256_mul_ps(_mm256_set1_ps(h[0]), _mm256_add_ps(x0, _mm256_loadu_ps(x - (history) * step)));
            for (int i = 1; i < kPairs2; ++i)
                r = _mm256_add_ps(r, _mm256_mul_ps(_mm256_set1_ps(h[i]), _mm256_add_ps(_mm256_loadu_ps(x - (i) * step), _mm256_loadu_ps(x - (history - i) * step))));
            peak = _mm256_max_ps(_mm256_andnot_ps(sign, r), _mm256_andnot_ps(sign, x0));
        } else {
            __m256 mid = _mm256_setzero_ps(), sum = mid, diff = mid;
            for (int i = 0; i < kPairs4; ++i) {
                const __m256 near = _mm256_loadu_ps(x - (i) * step), far = _mm256_loadu_ps(x - (history - i) * step);
                const __m256 a = _mm256_add_ps(near, far), b = _mm256_sub_ps(near, far);
                const __m256 m = _mm256_mul_ps(_mm256_set1_ps(h[i]), a),
                             s = _mm256_mul_ps(_mm256_set1_ps(h[kPairs4 + i]), a),
                             d = _mm256_mul_ps(_mm256_set1_ps(h[2 * kPairs4 + i]), b);
                mid = i == 0 ? m : _mm256_add_ps(mid, m);
                sum = i == 0 ? s : _mm256_add_ps(sum, s);
                diff = i == 0 ? d : _mm256_add_ps(diff, d);
            }
            const __m256 outer =
                _mm256_mul_ps(_mm256_add_ps(_mm256_andnot_ps(sign, sum), _mm256_andnot_ps(sign, diff)), half);
            peak = _mm256_max_ps(outer, _mm256_max_ps(_mm256_andnot_ps(sign, mid), _mm256_andnot_ps(sign, x0)));
        }
        if (p.peaks != nullptr) _mm256_storeu_ps(p.peaks + j, peak);
        float* f = p.fold + j % p.foldSize;
        _mm256_storeu_ps(f, _mm256_max_ps(peak, _mm256_loadu_ps(f)));
    }
    _mm256_zeroupper();
    referenceRange(p, j, p.count);
}

QF_TARGET_AVX2 void truePeakAvx2(const TruePeakPass& p) {
    if (p.filter.factor == 2) avx2Range<2>(p);
    else avx2Range<4>(p);
}
#endif

#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX512
// maxps(a, b) on all 16 lanes; the zero-masked form, because GCC 12 takes the
// plain one's undefined pass-through for a read of an uninitialised value.
QF_TARGET_AVX512 QF_INLINE __m512 max512(__m512 a, __m512 b) { return _mm512_maskz_max_ps(0xFFFF, a, b); }

// Sixteen positions at a time.
template <int Factor>
QF_TARGET_AVX512 void avx512Range(const TruePeakPass& p) {
    const int64_t step = p.channels;
    constexpr int history = Factor == 2 ? 2 * kPairs2 - 1 : 2 * kPairs4 - 1;
    const float* h = p.filter.coefs;
    const __m512 half = _mm512_set1_ps(0.5f);
    int64_t j = 0;
    for (; j + 16 <= p.count; j += 16) {
        const float* x = p.flat + history * step + j;
        const __m512 x0 = _mm512_loadu_ps(x);
        __m512 peak;
        if constexpr (Factor == 2) {
            __m512 r = _mm512_mul_ps(_mm512_set1_ps(h[0]), _mm512_add_ps(x0, _mm512_loadu_ps(x - (history) * step)));
            for (int i = 1; i < kPairs2; ++i)
                r = _mm512_add_ps(r, _mm512_mul_ps(_mm512_set1_ps(h[i]), _mm512_add_ps(_mm512_loadu_ps(x - (i) * step), _mm512_loadu_ps(x - (history - i) * step))));
            peak = max512(_mm512_abs_ps(r), _mm512_abs_ps(x0));
        } else {
            __m512 mid = _mm512_setzero_ps(), sum = mid, diff = mid;
            for (int i = 0; i < kPairs4; ++i) {
                const __m512 near = _mm512_loadu_ps(x - (i) * step), far = _mm512_loadu_ps(x - (history - i) * step);
                const __m512 a = _mm512_add_ps(near, far), b = _mm512_sub_ps(near, far);
                const __m512 m = _mm512_mul_ps(_mm512_set1_ps(h[i]), a),
                             s = _mm512_mul_ps(_mm512_set1_ps(h[kPairs4 + i]), a),
                             d = _mm512_mul_ps(_mm512_set1_ps(h[2 * kPairs4 + i]), b);
                mid = i == 0 ? m : _mm512_add_ps(mid, m);
                sum = i == 0 ? s : _mm512_add_ps(sum, s);
                diff = i == 0 ? d : _mm512_add_ps(diff, d);
            }
            const __m512 outer = _mm512_mul_ps(_mm512_add_ps(_mm512_abs_ps(sum), _mm512_abs_ps(diff)), half);
            peak = max512(outer, max512(_mm512_abs_ps(mid), _mm512_abs_ps(x0)));
        }
        if (p.peaks != nullptr) _mm512_storeu_ps(p.peaks + j, peak);
        float* f = p.fold + j % p.foldSize;
        _mm512_storeu_ps(f, max512(peak, _mm512_loadu_ps(f)));
    }
    cleanUpperRegisters();
    referenceRange(p, j, p.count);
}

QF_TARGET_AVX512 void truePeakAvx512(const TruePeakPass& p) {
    if (p.filter.factor == 2) avx512Range<2>(p);
    else avx512Range<4>(p);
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
