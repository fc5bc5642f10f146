// SPDX-License-Identifier: GPL-3.0-or-later
// The K-weighting kernel across channels: each lane of a vector register is
// one channel's filter, fed from the interleaved frame as it lies in memory.
// Each lane does the portable loop's double-precision operations in its
// order (no fused multiply-add), so every variant gives its bits.
#include <algorithm>
#include <iterator>

#include "CpuVariants.h"
#include "KWeighting.h"

namespace quillfen::cli {

namespace {

// Channels [first, first + count) of the portable loop: the reference, and
// the channels a wide loop leaves over.
void plainChannels(const KCoefficients& k, const float* interleaved, int channels, int first, int count, int64_t frames,
                   double* state, double* sums) {
    const std::size_t n = static_cast<std::size_t>(channels);
    double* v1 = state;
    double* v2 = state + n;
    double* v3 = state + 2 * n;
    double* v4 = state + 3 * n;
    const std::size_t end = static_cast<std::size_t>(first + count);
    for (int64_t i = 0; i < frames; ++i) {
        const float* x = interleaved + i * channels;
        for (std::size_t c = static_cast<std::size_t>(first); c < end; ++c) {
            // The newest state is subtracted last and added last, so that
            // each step waits on the one before for one multiply and one add.
            const double v0 = static_cast<double>(x[c]) - k.a[4] * v4[c] - k.a[3] * v3[c] - k.a[2] * v2[c] -
                              k.a[1] * v1[c];
            const double y = k.b[4] * v4[c] + k.b[3] * v3[c] + k.b[2] * v2[c] + k.b[1] * v1[c] + k.b[0] * v0;
            v4[c] = v3[c];
            v3[c] = v2[c];
            v2[c] = v1[c];
            v1[c] = v0;
            sums[c] += y * y;
        }
    }
}

void kWeightPlain(const KCoefficients& k, const float* interleaved, int channels, int64_t frames, double* state,
                  double* sums) {
    plainChannels(k, interleaved, channels, 0, channels, frames, state, sums);
}

#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX2
// One group of up to four channels in a register; lanes past the last
// channel read nothing (AVX's masked loads), hold zero and are not stored.
struct Four {
    __m128i inputs;  // the lanes' mask, for the frame's floats
    __m256i lanes;   // the same, for the doubles
    __m256d v1, v2, v3, v4, sum;
};

QF_TARGET_AVX2 QF_INLINE Four loadFour(const double* state, const double* sums, std::size_t n, int count) {
    Four f;
    f.inputs = _mm_setr_epi32(count > 0 ? -1 : 0, count > 1 ? -1 : 0, count > 2 ? -1 : 0, count > 3 ? -1 : 0);
    f.lanes = _mm256_cvtepi32_epi64(f.inputs);
    f.v1 = _mm256_maskload_pd(state, f.lanes);
    f.v2 = _mm256_maskload_pd(state + n, f.lanes);
    f.v3 = _mm256_maskload_pd(state + 2 * n, f.lanes);
    f.v4 = _mm256_maskload_pd(state + 3 * n, f.lanes);
    f.sum = _mm256_maskload_pd(sums, f.lanes);
    return f;
}

QF_TARGET_AVX2 QF_INLINE void storeFour(const Four& f, double* state, double* sums, std::size_t n) {
    _mm256_maskstore_pd(state, f.lanes, f.v1);
    _mm256_maskstore_pd(state + n, f.lanes, f.v2);
    _mm256_maskstore_pd(state + 2 * n, f.lanes, f.v3);
    _mm256_maskstore_pd(state + 3 * n, f.lanes, f.v4);
    _mm256_maskstore_pd(sums, f.lanes, f.sum);
}

// One frame of the group, in the portable loop's order. A full group reads
// its floats with a plain load, which costs less than the masked one.
template <bool Masked>
QF_TARGET_AVX2 QF_INLINE void stepFour(const __m256d* a, const __m256d* b, const float* x, Four& f) {
    const __m256d in = _mm256_cvtps_pd(Masked ? _mm_maskload_ps(x, f.inputs) : _mm_loadu_ps(x));
    __m256d v0 = _mm256_sub_pd(in, _mm256_mul_pd(a[4], f.v4));
    v0 = _mm256_sub_pd(v0, _mm256_mul_pd(a[3], f.v3));
    v0 = _mm256_sub_pd(v0, _mm256_mul_pd(a[2], f.v2));
    v0 = _mm256_sub_pd(v0, _mm256_mul_pd(a[1], f.v1));
    __m256d y = _mm256_add_pd(_mm256_mul_pd(b[4], f.v4), _mm256_mul_pd(b[3], f.v3));
    y = _mm256_add_pd(y, _mm256_mul_pd(b[2], f.v2));
    y = _mm256_add_pd(y, _mm256_mul_pd(b[1], f.v1));
    y = _mm256_add_pd(y, _mm256_mul_pd(b[0], v0));
    f.v4 = f.v3;
    f.v3 = f.v2;
    f.v2 = f.v1;
    f.v1 = v0;
    f.sum = _mm256_add_pd(f.sum, _mm256_mul_pd(y, y));
}

// Two groups side by side, the second one full or not.
template <bool HiMasked>
QF_TARGET_AVX2 QF_INLINE void twoGroups(const __m256d* a, const __m256d* b, const float* x, int channels,
                                        int64_t frames, Four& lo, Four& hi) {
    for (int64_t i = 0; i < frames; ++i, x += channels) {
        stepFour<false>(a, b, x, lo);
        stepFour<HiMasked>(a, b, x + 4, hi);
    }
}

// Up to eight channels, [first, first + count), in one pass over the frames:
// two groups of four, whose chains hide each other's latency.
QF_TARGET_AVX2 void kWeightEightAvx2(const KCoefficients& k, const float* interleaved, int channels, int first,
                                     int count, int64_t frames, double* state, double* sums) {
    const std::size_t n = static_cast<std::size_t>(channels);
    __m256d a[5], b[5];
    for (int j = 0; j < 5; ++j) {
        a[j] = _mm256_set1_pd(k.a[static_cast<std::size_t>(j)]);
        b[j] = _mm256_set1_pd(k.b[static_cast<std::size_t>(j)]);
    }
    Four lo = loadFour(state + first, sums + first, n, std::min(4, count));
    if (count <= 4) {
        const float* x = interleaved + first;
        if (count == 4)
            for (int64_t i = 0; i < frames; ++i) stepFour<false>(a, b, x + i * channels, lo);
        else
            for (int64_t i = 0; i < frames; ++i) stepFour<true>(a, b, x + i * channels, lo);
        storeFour(lo, state + first, sums + first, n);
        return;
    }
    Four hi = loadFour(state + first + 4, sums + first + 4, n, count - 4);
    if (count == 8) twoGroups<false>(a, b, interleaved + first, channels, frames, lo, hi);
    else twoGroups<true>(a, b, interleaved + first, channels, frames, lo, hi);
    storeFour(lo, state + first, sums + first, n);
    storeFour(hi, state + first + 4, sums + first + 4, n);
}

QF_TARGET_AVX2 void kWeightAvx2(const KCoefficients& k, const float* interleaved, int channels, int64_t frames,
                                double* state, double* sums) {
    for (int c = 0; c < channels; c += 8)
        kWeightEightAvx2(k, interleaved, channels, c, std::min(8, channels - c), frames, state, sums);
    _mm256_zeroupper();
}
#endif

#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX512
// Up to eight channels in one register; lanes past the last channel read
// nothing, hold zero and are not stored.
template <bool Masked>
QF_TARGET_AVX512 void kWeightGroupAvx512(const KCoefficients& k, const float* interleaved, int channels, int first,
                                         int count, int64_t frames, double* state, double* sums) {
    const std::size_t n = static_cast<std::size_t>(channels);
    const __mmask8 lanes = static_cast<__mmask8>((1u << count) - 1u);
    // The channels' floats of a frame through AVX's masked load, which
    // touches no memory past the last channel.
    const __m256i inputs = _mm256_setr_epi32(count > 0 ? -1 : 0, count > 1 ? -1 : 0, count > 2 ? -1 : 0,
                                             count > 3 ? -1 : 0, count > 4 ? -1 : 0, count > 5 ? -1 : 0,
                                             count > 6 ? -1 : 0, count > 7 ? -1 : 0);
    __m512d a[5], b[5];
    for (int j = 0; j < 5; ++j) {
        a[j] = _mm512_set1_pd(k.a[static_cast<std::size_t>(j)]);
        b[j] = _mm512_set1_pd(k.b[static_cast<std::size_t>(j)]);
    }
    double* s = state + first;
    __m512d v1 = _mm512_maskz_loadu_pd(lanes, s), v2 = _mm512_maskz_loadu_pd(lanes, s + n),
            v3 = _mm512_maskz_loadu_pd(lanes, s + 2 * n), v4 = _mm512_maskz_loadu_pd(lanes, s + 3 * n),
            sum = _mm512_maskz_loadu_pd(lanes, sums + first);
    for (int64_t i = 0; i < frames; ++i) {
        const float* x = interleaved + i * channels + first;
        // (The zero-masked conversion: GCC 12 warns of the plain one.)
        const __m512d in = _mm512_maskz_cvtps_pd(lanes, Masked ? _mm256_maskload_ps(x, inputs) : _mm256_loadu_ps(x));
        __m512d v0 = _mm512_sub_pd(in, _mm512_mul_pd(a[4], v4));
        v0 = _mm512_sub_pd(v0, _mm512_mul_pd(a[3], v3));
        v0 = _mm512_sub_pd(v0, _mm512_mul_pd(a[2], v2));
        v0 = _mm512_sub_pd(v0, _mm512_mul_pd(a[1], v1));
        __m512d y = _mm512_add_pd(_mm512_mul_pd(b[4], v4), _mm512_mul_pd(b[3], v3));
        y = _mm512_add_pd(y, _mm512_mul_pd(b[2], v2));
        y = _mm512_add_pd(y, _mm512_mul_pd(b[1], v1));
        y = _mm512_add_pd(y, _mm512_mul_pd(b[0], v0));
        v4 = v3;
        v3 = v2;
        v2 = v1;
        v1 = v0;
        sum = _mm512_add_pd(sum, _mm512_mul_pd(y, y));
    }
    _mm512_mask_storeu_pd(s, lanes, v1);
    _mm512_mask_storeu_pd(s + n, lanes, v2);
    _mm512_mask_storeu_pd(s + 2 * n, lanes, v3);
    _mm512_mask_storeu_pd(s + 3 * n, lanes, v4);
    _mm512_mask_storeu_pd(sums + first, lanes, sum);
}

QF_TARGET_AVX512 void kWeightAvx512(const KCoefficients& k, const float* interleaved, int channels, int64_t frames,
                                    double* state, double* sums) {
    for (int c = 0; c < channels; c += 8) {
        if (c + 8 <= channels) kWeightGroupAvx512<false>(k, interleaved, channels, c, 8, frames, state, sums);
        else kWeightGroupAvx512<true>(k, interleaved, channels, c, channels - c, frames, state, sums);
    }
    cleanUpperRegisters();
}
#endif

constexpr CpuVariantOf<KWeightFn> kKWeight[] = {
    {CpuVariant::Portable, &kWeightPlain},
#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX2
    {CpuVariant::Avx2, &kWeightAvx2},
#endif
#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX512
    {CpuVariant::Avx512, &kWeightAvx512},
#endif
};
static_assert(std::size(kKWeight) <= kKWeightVariants);

}  // namespace

int kWeightVariants(CpuVariantOf<KWeightFn>* variants) { return runnableVariants(kKWeight, variants, kIntrinsicsUpTo); }

KWeightFn pickKWeight() { return widestRunnable(kKWeight, kIntrinsicsUpTo); }

}  // namespace quillfen::cli
