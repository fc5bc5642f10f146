#include "MeterBlock.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QF_METER_SSE2 1
#endif

namespace quillfen::meter {

namespace {

// The plain rule for samples [begin, n) of one channel, continuing its sums.
// [audio thread]
void measureTail(const float* in, float* out, uint32_t begin, uint32_t n, ChannelMeter& m) {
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

#if QF_METER_SSE2
float largestLane(__m128 v) {
    // No lane is NaN (the max below never takes one), so the order of the
    // comparisons does not matter.
    float lanes[4];
    _mm_storeu_ps(lanes, v);
    float best = lanes[0];
    for (int k = 1; k < 4; ++k)
        if (lanes[k] > best) best = lanes[k];
    return best;
}

// Two channels at once: their running sums share one register (a in the low
// lane, b in the high lane), so each lane still adds its own channel's squares
// one by one in sample order; only the two channels' chains run side by side.
// [audio thread]
void measurePair(const float* inA, float* outA, const float* inB, float* outB, uint32_t n, ChannelMeter& a,
                 ChannelMeter& b) {
    const __m128 signBit = _mm_set1_ps(-0.0f);
    __m128d sums = _mm_set_pd(b.sumOfSquares, a.sumOfSquares);
    __m128 peakA = _mm_set1_ps(a.peak);
    __m128 peakB = _mm_set1_ps(b.peak);
    const uint32_t vectorEnd = n & ~3u;
    for (uint32_t i = 0; i < vectorEnd; i += 4) {
        // Load and store in channel order, as the plain loop does.
        const __m128 xa = _mm_loadu_ps(inA + i);
        _mm_storeu_ps(outA + i, xa);
        const __m128 xb = _mm_loadu_ps(inB + i);
        _mm_storeu_ps(outB + i, xb);
        const __m128 sa = _mm_mul_ps(xa, xa);
        const __m128 sb = _mm_mul_ps(xb, xb);
        const __m128 first = _mm_unpacklo_ps(sa, sb);   // a0 b0 a1 b1
        const __m128 second = _mm_unpackhi_ps(sa, sb);  // a2 b2 a3 b3
        sums = _mm_add_pd(sums, _mm_cvtps_pd(first));
        sums = _mm_add_pd(sums, _mm_cvtps_pd(_mm_movehl_ps(first, first)));
        sums = _mm_add_pd(sums, _mm_cvtps_pd(second));
        sums = _mm_add_pd(sums, _mm_cvtps_pd(_mm_movehl_ps(second, second)));
        // maxps(x, p) is (x > p) ? x : p, and yields p when x is NaN: the
        // strict rule exactly.
        peakA = _mm_max_ps(_mm_andnot_ps(signBit, xa), peakA);
        peakB = _mm_max_ps(_mm_andnot_ps(signBit, xb), peakB);
    }
    double both[2];
    _mm_storeu_pd(both, sums);
    a.sumOfSquares = both[0];
    b.sumOfSquares = both[1];
    a.peak = largestLane(peakA);
    b.peak = largestLane(peakB);
    measureTail(inA, outA, vectorEnd, n, a);
    measureTail(inB, outB, vectorEnd, n, b);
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

void measureBlock(const float* const* input, float* const* output, uint32_t channels, uint32_t n,
                  ChannelMeter* meters) {
    uint32_t ch = 0;
#if QF_METER_SSE2
    for (; ch + 1 < channels; ch += 2)
        measurePair(input[ch], output[ch], input[ch + 1], output[ch + 1], n, meters[ch], meters[ch + 1]);
#endif
    for (; ch < channels; ++ch) measureTail(input[ch], output[ch], 0, n, meters[ch]);
    for (ch = 0; ch < channels; ++ch) meters[ch].sampleCount += n;
}

void refreshDecibels(ChannelMeter& m) {
    m.peakDb = static_cast<float>(std::log10(static_cast<double>(m.peak))) * 20.0f;
    // No sample since the reset: no power, rather than 0/0.
    m.rms = m.sampleCount > 0 ? std::sqrt(m.sumOfSquares / static_cast<double>(m.sampleCount)) : 0.0;
    m.rmsDb = std::log10(m.rms) * 20.0;
    if (kFloorDb > m.peakDb) m.peakDb = kFloorDbSingle;
    if (kFloorDb > m.rmsDb) m.rmsDb = kFloorDb;
}

void formatRow(char* row, float peakDb, double rmsDb) {
    formatField(row, static_cast<double>(peakDb));
    formatField(row + 8, rmsDb);
}

}  // namespace quillfen::meter
