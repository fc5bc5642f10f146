// SPDX-License-Identifier: GPL-3.0-or-later
#include "MixingKernels.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "CpuVariants.h"

namespace quillfen::mixing {

namespace {

constexpr uint32_t kChannels = 6;
constexpr uint32_t kOutputs = 5;

// Scalar indices [from, to) of a segment starting at `begin`.
QF_INLINE void overloadScalar(const float* const* in, float* const* out, float* delayOut, float delay, uint32_t begin,
                              uint32_t from, uint32_t to, uint32_t* overloads) {
    for (uint32_t i = from; i < to; ++i) {
        delayOut[i] = delay;
        bool full = false;
        for (uint32_t k = 0; k < kChannels; ++k) {
            const float x = in[k][i];
            out[k][i] = x;
            if (x >= 1.0f) full = true;
        }
        if (full) overloads[(i - begin) / 32] |= 1u << ((i - begin) % 32);
    }
}

QF_INLINE void panScalar(const float* in, float* const* out, const float* gains, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i) {
        const float x = in[i];
        for (uint32_t k = 0; k < kOutputs; ++k) out[k][i] = gains[k] * x;
    }
}

#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX2
// Lanes of `x` at or above full scale; ordered, so NaN is never an overload.
QF_TARGET_AVX2 QF_INLINE uint32_t fullLanes(__m256 x, __m256 one) {
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(x, one, _CMP_GE_OQ)));
}

// One channel's copy and full-scale tests for indices [begin, to), to - begin
// a multiple of 8; the mask bits are or-ed into `overloads`.
//
// Measured on an AVX2 machine at 512 indices, aligned buffers, without the
// delay: a bare copy loop runs as fast as memcpy; a compare, an or and a mask
// extraction per vector, three channels interleaved, take about 1.33 times
// memcpy; one channel at a time, 32 indices a step, with one running maximum
// per vector as the test, about 1.1 times. max(x, m) gives m when x is NaN, so m stays a
// number and reaches 1.0 exactly when some sample of the step is >= 1.0 as an
// ordered comparison says; only such a rare step extracts the lane masks.
QF_TARGET_AVX2 QF_INLINE void copyOneAvx2(const float* in, float* out, uint32_t begin, uint32_t to,
                                          uint32_t* overloads) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    uint32_t i = begin;
    for (; i + 32 <= to; i += 32) {
        const __m256 x0 = _mm256_loadu_ps(in + i), x1 = _mm256_loadu_ps(in + i + 8), x2 = _mm256_loadu_ps(in + i + 16),
                     x3 = _mm256_loadu_ps(in + i + 24);
        _mm256_storeu_ps(out + i, x0);
        _mm256_storeu_ps(out + i + 8, x1);
        _mm256_storeu_ps(out + i + 16, x2);
        _mm256_storeu_ps(out + i + 24, x3);
        // The sample is the first operand, the running maximum the second.
        const __m256 top = _mm256_max_ps(x3, _mm256_max_ps(x2, _mm256_max_ps(x1, _mm256_max_ps(x0, zero))));
        if (fullLanes(top, one) != 0)
            overloads[(i - begin) / 32] |= fullLanes(x0, one) | fullLanes(x1, one) << 8 | fullLanes(x2, one) << 16 |
                                           fullLanes(x3, one) << 24;
    }
    for (; i < to; i += 8) {
        const __m256 x = _mm256_loadu_ps(in + i);
        _mm256_storeu_ps(out + i, x);
        const uint32_t mask = fullLanes(x, one);
        if (mask != 0) overloads[(i - begin) / 32] |= mask << ((i - begin) % 32);
    }
}

// Three channels' copies and full-scale tests for indices [begin, to), to -
// begin a multiple of 8, eight indices a step; the mask bits are or-ed into
// `overloads`. Short runs: every pointer stays in a register and the loop is
// entered twice, not six times.
QF_TARGET_AVX2 QF_INLINE void copyThreeAvx2(const float* const* in, float* const* out, uint32_t begin, uint32_t to,
                                            uint32_t* overloads) {
    const float *in0 = in[0], *in1 = in[1], *in2 = in[2];
    float *out0 = out[0], *out1 = out[1], *out2 = out[2];
    const __m256 one = _mm256_set1_ps(1.0f);
    for (uint32_t i = begin; i < to; i += 8) {
        const __m256 x0 = _mm256_loadu_ps(in0 + i);
        _mm256_storeu_ps(out0 + i, x0);
        const __m256 x1 = _mm256_loadu_ps(in1 + i);
        _mm256_storeu_ps(out1 + i, x1);
        const __m256 x2 = _mm256_loadu_ps(in2 + i);
        _mm256_storeu_ps(out2 + i, x2);
        const uint32_t mask = fullLanes(x0, one) | fullLanes(x1, one) | fullLanes(x2, one);
        if (mask != 0) overloads[(i - begin) / 32] |= mask << ((i - begin) % 32);
    }
}

// Eight samples a step; the delay first, then the channels over the segment:
// one at a time for long segments, three at a time for short ones (below
// kLongRun indices), where six loop starts and ends would cost more than the
// cheaper test saves. Each index still sees the delay and then the channels
// in order, as in the plain loop, so whole-buffer aliasing (in place, an
// output that is a later channel's input) gives the plain loop's samples.
constexpr uint32_t kLongRun = 256;

QF_TARGET_AVX2 void overloadSegmentAvx2(const float* const* in, float* const* out, float* delayOut, float delay,
                                        uint32_t begin, uint32_t count, uint32_t* overloads) {
    const uint32_t end = begin + count;
    const uint32_t vectorEnd = begin + (count & ~7u);
    const __m256 d = _mm256_set1_ps(delay);
    for (uint32_t i = begin; i < vectorEnd; i += 8) _mm256_storeu_ps(delayOut + i, d);
    if (vectorEnd - begin >= kLongRun) {
        for (uint32_t k = 0; k < kChannels; ++k) copyOneAvx2(in[k], out[k], begin, vectorEnd, overloads);
    } else {
        copyThreeAvx2(in, out, begin, vectorEnd, overloads);
        copyThreeAvx2(in + 3, out + 3, begin, vectorEnd, overloads);
    }
    // Clean upper halves before any SSE code runs again (the tail, the caller):
    // otherwise every later SSE instruction pays for the transition.
    _mm256_zeroupper();
    overloadScalar(in, out, delayOut, delay, begin, vectorEnd, end, overloads);
}

QF_TARGET_AVX2 void panBlockAvx2(const float* in, float* const* out, const float* gains, uint32_t n) {
    float *out0 = out[0], *out1 = out[1], *out2 = out[2], *out3 = out[3], *out4 = out[4];
    const __m256 g0 = _mm256_set1_ps(gains[0]), g1 = _mm256_set1_ps(gains[1]), g2 = _mm256_set1_ps(gains[2]),
                 g3 = _mm256_set1_ps(gains[3]), g4 = _mm256_set1_ps(gains[4]);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_loadu_ps(in + i);
        _mm256_storeu_ps(out0 + i, _mm256_mul_ps(g0, x));
        _mm256_storeu_ps(out1 + i, _mm256_mul_ps(g1, x));
        _mm256_storeu_ps(out2 + i, _mm256_mul_ps(g2, x));
        _mm256_storeu_ps(out3 + i, _mm256_mul_ps(g3, x));
        _mm256_storeu_ps(out4 + i, _mm256_mul_ps(g4, x));
    }
    _mm256_zeroupper();
    panScalar(in, out, gains, i, n);
}
#endif

#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX512
// Whether a forward copy from `in` to `out` would load, step after step, from
// addresses that match a pending store's in their low 12 bits (4 KiB
// aliasing: the load waits for the store). That is so when the output lies
// up to 1 KiB above the input modulo 4 KiB, as with port buffers allocated
// one after the other; such a copy goes from the end down, as memmove does.
inline bool aliasesAhead(const float* in, const float* out) {
    const auto distance = (reinterpret_cast<std::uintptr_t>(out) - reinterpret_cast<std::uintptr_t>(in)) % 4096u;
    return distance != 0 && distance < 1024u;
}

// Whether the three-channel copy of [begin, to) goes from the end down. A
// short run is over before the stalls add up to the cost of the tests.
// (Measured with 64-byte steps; the AVX2 loop gains nothing from it.)
inline bool copyFromTheEnd(const float* const* in, float* const* out, uint32_t begin, uint32_t to) {
    return to - begin >= 128 &&
           (aliasesAhead(in[0], out[0]) || aliasesAhead(in[1], out[1]) || aliasesAhead(in[2], out[2]));
}

// As copyThreeAvx2, sixteen samples a step (to - begin a multiple of 16).
QF_TARGET_AVX512 QF_INLINE void copyThreeAvx512(const float* const* in, float* const* out, uint32_t begin, uint32_t to,
                                                uint32_t* overloads) {
    const float *in0 = in[0], *in1 = in[1], *in2 = in[2];
    float *out0 = out[0], *out1 = out[1], *out2 = out[2];
    const __m512 one = _mm512_set1_ps(1.0f);
    const bool down = copyFromTheEnd(in, out, begin, to);
    const uint32_t steps = (to - begin) / 16;
    for (uint32_t s = 0; s < steps; ++s) {
        const uint32_t i = down ? to - 16 * (s + 1) : begin + 16 * s;
        const __m512 x0 = _mm512_loadu_ps(in0 + i);
        _mm512_storeu_ps(out0 + i, x0);
        const __m512 x1 = _mm512_loadu_ps(in1 + i);
        _mm512_storeu_ps(out1 + i, x1);
        const __m512 x2 = _mm512_loadu_ps(in2 + i);
        _mm512_storeu_ps(out2 + i, x2);
        // Ordered comparisons: NaN is never an overload.
        const __mmask16 full = _mm512_kor(_mm512_kor(_mm512_cmp_ps_mask(x0, one, _CMP_GE_OQ),
                                                     _mm512_cmp_ps_mask(x1, one, _CMP_GE_OQ)),
                                          _mm512_cmp_ps_mask(x2, one, _CMP_GE_OQ));
        if (!_mm512_kortestz(full, full))
            overloads[(i - begin) / 32] |= static_cast<uint32_t>(full) << ((i - begin) % 32);
    }
}

// As overloadSegmentAvx2, sixteen samples a step: where the host's memcpy
// stores 64 bytes at a time, so must we to stay near it.
QF_TARGET_AVX512 void overloadSegmentAvx512(const float* const* in, float* const* out, float* delayOut, float delay,
                                            uint32_t begin, uint32_t count, uint32_t* overloads) {
    const uint32_t end = begin + count;
    const uint32_t vectorEnd = begin + (count & ~15u);
    const __m512 d = _mm512_set1_ps(delay);
    for (uint32_t i = begin; i < vectorEnd; i += 16) _mm512_storeu_ps(delayOut + i, d);
    copyThreeAvx512(in, out, begin, vectorEnd, overloads);
    copyThreeAvx512(in + 3, out + 3, begin, vectorEnd, overloads);
    _mm256_zeroupper();
    overloadScalar(in, out, delayOut, delay, begin, vectorEnd, end, overloads);
}

QF_TARGET_AVX512 void panBlockAvx512(const float* in, float* const* out, const float* gains, uint32_t n) {
    float *out0 = out[0], *out1 = out[1], *out2 = out[2], *out3 = out[3], *out4 = out[4];
    const __m512 g0 = _mm512_set1_ps(gains[0]), g1 = _mm512_set1_ps(gains[1]), g2 = _mm512_set1_ps(gains[2]),
                 g3 = _mm512_set1_ps(gains[3]), g4 = _mm512_set1_ps(gains[4]);
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 x = _mm512_loadu_ps(in + i);
        _mm512_storeu_ps(out0 + i, _mm512_mul_ps(g0, x));
        _mm512_storeu_ps(out1 + i, _mm512_mul_ps(g1, x));
        _mm512_storeu_ps(out2 + i, _mm512_mul_ps(g2, x));
        _mm512_storeu_ps(out3 + i, _mm512_mul_ps(g3, x));
        _mm512_storeu_ps(out4 + i, _mm512_mul_ps(g4, x));
    }
    _mm256_zeroupper();
    panScalar(in, out, gains, i, n);
}
#endif

}  // namespace

static void overloadSegmentPlain(const float* const* in, float* const* out, float* delayOut, float delay,
                                 uint32_t begin, uint32_t count, uint32_t* overloads) {
    const uint32_t end = begin + count;
    uint32_t i = begin;
#if QF_SSE2
    const float *in0 = in[0], *in1 = in[1], *in2 = in[2], *in3 = in[3], *in4 = in[4], *in5 = in[5];
    float *out0 = out[0], *out1 = out[1], *out2 = out[2], *out3 = out[3], *out4 = out[4], *out5 = out[5];
    const __m128 d = _mm_set1_ps(delay);
    const __m128 one = _mm_set1_ps(1.0f);
    for (; i + 4 <= end; i += 4) {
        _mm_storeu_ps(delayOut + i, d);
        const __m128 x0 = _mm_loadu_ps(in0 + i);
        _mm_storeu_ps(out0 + i, x0);
        const __m128 x1 = _mm_loadu_ps(in1 + i);
        _mm_storeu_ps(out1 + i, x1);
        const __m128 x2 = _mm_loadu_ps(in2 + i);
        _mm_storeu_ps(out2 + i, x2);
        const __m128 x3 = _mm_loadu_ps(in3 + i);
        _mm_storeu_ps(out3 + i, x3);
        const __m128 x4 = _mm_loadu_ps(in4 + i);
        _mm_storeu_ps(out4 + i, x4);
        const __m128 x5 = _mm_loadu_ps(in5 + i);
        _mm_storeu_ps(out5 + i, x5);
        // cmpge is ordered: NaN is never an overload.
        const __m128 full = _mm_or_ps(_mm_or_ps(_mm_or_ps(_mm_cmpge_ps(x0, one), _mm_cmpge_ps(x1, one)),
                                                _mm_or_ps(_mm_cmpge_ps(x2, one), _mm_cmpge_ps(x3, one))),
                                      _mm_or_ps(_mm_cmpge_ps(x4, one), _mm_cmpge_ps(x5, one)));
        const uint32_t mask = static_cast<uint32_t>(_mm_movemask_ps(full));
        if (mask != 0) overloads[(i - begin) / 32] |= mask << ((i - begin) % 32);
    }
#endif
    overloadScalar(in, out, delayOut, delay, begin, i, end, overloads);
}

static void panBlockPlain(const float* in, float* const* out, const float* gains, uint32_t n) {
    uint32_t i = 0;
#if QF_SSE2
    float *out0 = out[0], *out1 = out[1], *out2 = out[2], *out3 = out[3], *out4 = out[4];
    const __m128 g0 = _mm_set1_ps(gains[0]), g1 = _mm_set1_ps(gains[1]), g2 = _mm_set1_ps(gains[2]),
                 g3 = _mm_set1_ps(gains[3]), g4 = _mm_set1_ps(gains[4]);
    for (; i + 4 <= n; i += 4) {
        const __m128 x = _mm_loadu_ps(in + i);
        _mm_storeu_ps(out0 + i, _mm_mul_ps(g0, x));
        _mm_storeu_ps(out1 + i, _mm_mul_ps(g1, x));
        _mm_storeu_ps(out2 + i, _mm_mul_ps(g2, x));
        _mm_storeu_ps(out3 + i, _mm_mul_ps(g3, x));
        _mm_storeu_ps(out4 + i, _mm_mul_ps(g4, x));
    }
#endif
    panScalar(in, out, gains, i, n);
}

namespace {

constexpr CpuVariantOf<OverloadSegmentFn> kOverloadSegment[] = {
    {CpuVariant::Portable, &overloadSegmentPlain},
#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX2
    {CpuVariant::Avx2, &overloadSegmentAvx2},
#endif
#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX512
    {CpuVariant::Avx512, &overloadSegmentAvx512},
#endif
};

constexpr CpuVariantOf<PanBlockFn> kPanBlock[] = {
    {CpuVariant::Portable, &panBlockPlain},
#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX2
    {CpuVariant::Avx2, &panBlockAvx2},
#endif
#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX512
    {CpuVariant::Avx512, &panBlockAvx512},
#endif
};
static_assert(std::size(kOverloadSegment) <= kMaxVariants && std::size(kPanBlock) <= kMaxVariants);

}  // namespace

int overloadSegmentVariants(OverloadSegmentFn* variants) {
    return runnableVariants(kOverloadSegment, variants, kIntrinsicsUpTo);
}

int panBlockVariants(PanBlockFn* variants) { return runnableVariants(kPanBlock, variants, kIntrinsicsUpTo); }

OverloadSegmentFn pickOverloadSegment() { return widestRunnable(kOverloadSegment, kIntrinsicsUpTo); }

PanBlockFn pickPanBlock() { return widestRunnable(kPanBlock, kIntrinsicsUpTo); }

}  // namespace quillfen::mixing
