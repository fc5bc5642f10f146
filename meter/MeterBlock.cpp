// SPDX-License-Identifier: GPL-3.0-or-later
#include "MeterBlock.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "CpuVariants.h"

namespace quillfen::meter {

namespace {

// The plain rule for samples [begin, n) of one channel, continuing its sums.
// [audio thread]
QF_INLINE void measureTail(const float* in, float* out, uint32_t begin, uint32_t n, ChannelMeter& m) {
    double sum = m.sumOfSquares;
    float peak = m.peak;
    for (uint32_t i = begin; i < n; ++i) {
        const float x = in[i];
        out[i] = x;
        const float square = x * x;  // single precision on purpose
        sum += static_cast<double>(square);
        const float magnitude = std::fabs(x);
        if (magnitude > peak) peak = magnitude;
    }
    m.sumOfSquares = sum;
    m.peak = peak;
}

#if QF_SSE2

// The running sums of two channels a and b side by side (a low, b high). Their
// samples are interleaved (a0 b0 a1 b1 ...), so each lane still adds its own
// channel's squares one by one in sample order.
QF_INLINE void stepPair(const float* inA, float* outA, const float* inB, float* outB, uint32_t i, __m128d& sums) {
    // Loads and stores in channel order, as the plain loop does.
    const __m128 xa = _mm_loadu_ps(inA + i);
    _mm_storeu_ps(outA + i, xa);
    const __m128 xb = _mm_loadu_ps(inB + i);
    _mm_storeu_ps(outB + i, xb);
    const __m128 first = _mm_unpacklo_ps(xa, xb);     // a0 b0 a1 b1
    const __m128 second = _mm_unpackhi_ps(xa, xb);    // a2 b2 a3 b3
    const __m128 square1 = _mm_mul_ps(first, first);  // single precision, as x * x
    const __m128 square2 = _mm_mul_ps(second, second);
    sums = _mm_add_pd(sums, _mm_cvtps_pd(square1));
    sums = _mm_add_pd(sums, _mm_cvtps_pd(_mm_movehl_ps(square1, square1)));
    sums = _mm_add_pd(sums, _mm_cvtps_pd(square2));
    sums = _mm_add_pd(sums, _mm_cvtps_pd(_mm_movehl_ps(square2, square2)));
}

// Largest |x| of in[0 .. n) and `peak`, n a multiple of 4. maxps(x, p) is
// (x > p) ? x : p and yields p when x is NaN: the strict rule exactly. The
// running peak never holds a NaN, so the order in which the samples are
// compared does not change it, and two accumulators may share the work.
QF_INLINE float peakOf(const float* in, uint32_t n, float peak) {
    const __m128 signBit = _mm_set1_ps(-0.0f);
    __m128 p0 = _mm_set1_ps(peak);
    __m128 p1 = p0;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        p0 = _mm_max_ps(_mm_andnot_ps(signBit, _mm_loadu_ps(in + i)), p0);
        p1 = _mm_max_ps(_mm_andnot_ps(signBit, _mm_loadu_ps(in + i + 4)), p1);
    }
    if (i < n) p0 = _mm_max_ps(_mm_andnot_ps(signBit, _mm_loadu_ps(in + i)), p0);
    float lanes[8];
    _mm_storeu_ps(lanes, p0);
    _mm_storeu_ps(lanes + 4, p1);
    float best = peak;
    for (float lane : lanes)
        if (lane > best) best = lane;
    return best;
}

// Channels ch .. ch + 2 * Pairs - 1 in one loop: the pairs' sums are
// independent chains, so their additions overlap instead of waiting on each
// other; the peaks follow in a pass of their own. [audio thread]
template <uint32_t Pairs>
void measurePairs(const float* const* input, float* const* output, uint32_t ch, uint32_t n, ChannelMeter* meters) {
    __m128d sums[Pairs];
    for (uint32_t p = 0; p < Pairs; ++p)
        sums[p] = _mm_set_pd(meters[ch + 2 * p + 1].sumOfSquares, meters[ch + 2 * p].sumOfSquares);
    const uint32_t vectorEnd = n & ~3u;
    for (uint32_t i = 0; i < vectorEnd; i += 4) {
#if defined(__GNUC__)
#pragma GCC unroll 4
#endif
        for (uint32_t p = 0; p < Pairs; ++p)
            stepPair(input[ch + 2 * p], output[ch + 2 * p], input[ch + 2 * p + 1], output[ch + 2 * p + 1], i, sums[p]);
    }
    for (uint32_t p = 0; p < Pairs; ++p) {
        double both[2];
        _mm_storeu_pd(both, sums[p]);
        for (uint32_t side = 0; side < 2; ++side) {
            ChannelMeter& m = meters[ch + 2 * p + side];
            m.sumOfSquares = both[side];
            m.peak = peakOf(input[ch + 2 * p + side], vectorEnd, m.peak);
            measureTail(input[ch + 2 * p + side], output[ch + 2 * p + side], vectorEnd, n, m);
        }
    }
}
#endif

#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX2
// Four channels, samples i .. i + 7. The 4 x 8 block is transposed so that one
// vector holds the same sample index of the four channels; each double lane
// of `sums` then adds its own channel's squares one by one in sample order,
// exactly as the plain loop. `peak` lanes: the four channels, twice.
QF_TARGET_AVX2 QF_INLINE void stepFour(const float* const* in, float* const* out, uint32_t i, __m256d& sums,
                                       __m256& peak) {
    const __m256 r0 = _mm256_loadu_ps(in[0] + i);  // channel order, as the plain loop
    _mm256_storeu_ps(out[0] + i, r0);
    const __m256 r1 = _mm256_loadu_ps(in[1] + i);
    _mm256_storeu_ps(out[1] + i, r1);
    const __m256 r2 = _mm256_loadu_ps(in[2] + i);
    _mm256_storeu_ps(out[2] + i, r2);
    const __m256 r3 = _mm256_loadu_ps(in[3] + i);
    _mm256_storeu_ps(out[3] + i, r3);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    // u_j: sample i + j in the low half, i + 4 + j in the high half.
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    // maxps(x, p) is (x > p) ? x : p and yields p for a NaN x: the strict
    // rule; the peak never holds a NaN, so comparison order is free.
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    peak = _mm256_max_ps(_mm256_andnot_ps(signBit, u0), peak);
    peak = _mm256_max_ps(_mm256_andnot_ps(signBit, u1), peak);
    peak = _mm256_max_ps(_mm256_andnot_ps(signBit, u2), peak);
    peak = _mm256_max_ps(_mm256_andnot_ps(signBit, u3), peak);
    const __m256 s0 = _mm256_mul_ps(u0, u0), s1 = _mm256_mul_ps(u1, u1);  // single precision, as x * x
    const __m256 s2 = _mm256_mul_ps(u2, u2), s3 = _mm256_mul_ps(u3, u3);
    sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm256_castps256_ps128(s0)));
    sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm256_castps256_ps128(s1)));
    sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm256_castps256_ps128(s2)));
    sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm256_castps256_ps128(s3)));
    sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm256_extractf128_ps(s0, 1)));
    sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm256_extractf128_ps(s1, 1)));
    sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm256_extractf128_ps(s2, 1)));
    sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm256_extractf128_ps(s3, 1)));
}

// Eight channels in one loop, as two groups of four whose sums are
// independent chains. [audio thread]
QF_TARGET_AVX2 void measureEightAvx2(const float* const* input, float* const* output, uint32_t ch, uint32_t n,
                                     ChannelMeter* meters) {
    const float* const* in = input + ch;
    float* const* out = output + ch;
    ChannelMeter* m = meters + ch;
    __m256d sumsLow = _mm256_set_pd(m[3].sumOfSquares, m[2].sumOfSquares, m[1].sumOfSquares, m[0].sumOfSquares);
    __m256d sumsHigh = _mm256_set_pd(m[7].sumOfSquares, m[6].sumOfSquares, m[5].sumOfSquares, m[4].sumOfSquares);
    __m256 peakLow = _mm256_set_ps(m[3].peak, m[2].peak, m[1].peak, m[0].peak, m[3].peak, m[2].peak, m[1].peak,
                                   m[0].peak);
    __m256 peakHigh = _mm256_set_ps(m[7].peak, m[6].peak, m[5].peak, m[4].peak, m[7].peak, m[6].peak, m[5].peak,
                                    m[4].peak);
    const uint32_t vectorEnd = n & ~7u;
    for (uint32_t i = 0; i < vectorEnd; i += 8) {
        stepFour(in, out, i, sumsLow, peakLow);
        stepFour(in + 4, out + 4, i, sumsHigh, peakHigh);
    }
    alignas(32) double sums[8];
    _mm256_store_pd(sums, sumsLow);
    _mm256_store_pd(sums + 4, sumsHigh);
    alignas(32) float peaks[16];
    _mm256_store_ps(peaks, peakLow);
    _mm256_store_ps(peaks + 8, peakHigh);
    _mm256_zeroupper();
    for (uint32_t k = 0; k < 8; ++k) {
        m[k].sumOfSquares = sums[k];
        const float* lanes = peaks + (k < 4 ? 0 : 8);
        const float a = lanes[k % 4], b = lanes[4 + k % 4];
        m[k].peak = b > a ? b : a;
        measureTail(in[k], out[k], vectorEnd, n, m[k]);
    }
}
#endif

// Right-aligns `text` in 8 characters at `field`.
void markerField(char* field, const char* text) {
    const std::size_t length = std::strlen(text);
    std::memset(field, ' ', 8 - length);
    std::memcpy(field + 8 - length, text, length);
}

// Writes one 8-character field and its NUL at `field`.
void formatField(char* field, double value) {
    if (std::isnan(value)) {
        markerField(field, "nan");
    } else if (std::isinf(value)) {
        markerField(field, value > 0 ? "+inf" : "-inf");
    } else {
        // Finite read-outs lie between -110.0 and +770.6 dB (the square of the
        // largest float), so eight characters always hold them.
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%+8.1f", value);
        std::memcpy(field, buffer, 8);
    }
    field[8] = '\0';
}

}  // namespace

static void measureBlockPlain(const float* const* input, float* const* output, uint32_t channels, uint32_t n,
                              ChannelMeter* meters) {
    uint32_t ch = 0;
#if QF_SSE2
    for (; ch + 8 <= channels; ch += 8) measurePairs<4>(input, output, ch, n, meters);
    for (; ch + 2 <= channels; ch += 2) measurePairs<1>(input, output, ch, n, meters);
#endif
    for (; ch < channels; ++ch) measureTail(input[ch], output[ch], 0, n, meters[ch]);
    for (ch = 0; ch < channels; ++ch) meters[ch].sampleCount += n;
}

#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX2
QF_TARGET_AVX2 void measureBlockAvx2(const float* const* input, float* const* output, uint32_t channels, uint32_t n,
                                     ChannelMeter* meters) {
    uint32_t ch = 0;
    for (; ch + 8 <= channels; ch += 8) measureEightAvx2(input, output, ch, n, meters);
    // Fewer than eight left: the plain loops (after the upper halves are clean).
    measureBlockPlain(input + ch, output + ch, channels - ch, n, meters + ch);
    for (uint32_t k = 0; k < ch; ++k) meters[k].sampleCount += n;
}
#endif

namespace {

constexpr CpuVariantOf<MeasureBlockFn> kMeasureBlock[] = {
    {CpuVariant::Portable, &measureBlockPlain},
#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX2
    {CpuVariant::Avx2, &measureBlockAvx2},
#endif
};
static_assert(std::size(kMeasureBlock) <= kMaxVariants);

}  // namespace

int measureBlockVariants(MeasureBlockFn* variants) {
    return runnableVariants(kMeasureBlock, variants, kIntrinsicsUpTo);
}

MeasureBlockFn pickMeasureBlock() { return widestRunnable(kMeasureBlock, kIntrinsicsUpTo); }

float peakDecibels(float peak) {
    const float db = static_cast<float>(std::log10(static_cast<double>(peak))) * 20.0f;
    return kFloorDb > db ? kFloorDbSingle : db;
}

double averageRms(double sumOfSquares, int64_t sampleCount) {
    return sampleCount > 0 ? std::sqrt(sumOfSquares / static_cast<double>(sampleCount)) : 0.0;
}

double rmsDecibels(double rms) {
    const double db = std::log10(rms) * 20.0;
    return kFloorDb > db ? kFloorDb : db;
}

void refreshDecibels(ChannelMeter& m) {
    // The peak often stays as it was: its dB value then is what it was, so the
    // logarithm is taken only when the peak's bits changed.
    if (!m.peakDbValid || std::memcmp(&m.peak, &m.peakOfDb, sizeof m.peak) != 0) {
        m.peakDb = peakDecibels(m.peak);
        m.peakOfDb = m.peak;
        m.peakDbValid = true;
    }
    m.rms = averageRms(m.sumOfSquares, m.sampleCount);
    m.rmsDb = rmsDecibels(m.rms);
}

void formatRow(char* row, float peakDb, double rmsDb) {
    formatField(row, static_cast<double>(peakDb));
    formatField(row + 8, rmsDb);
}

}  // namespace quillfen::meter
