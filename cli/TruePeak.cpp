// SPDX-License-Identifier: GPL-3.0-or-later
// The interpolating filter: a 49-tap low-pass at the oversampled rate, a
// sinc with its first zero at the input rate (cut-off at the input's
// Nyquist frequency) under a Hann window that spans all 49 taps:
//     h[j] = sinc((j - 24) / F) * (1 - cos(2 pi j / 48)) / 2,  j = 0 .. 48,
// with sinc(x) = sin(pi x) / (pi x) and F the factor. Split into F phases,
// phase 0 is the input itself (the sinc is zero at every other multiple of
// F, and the window at both ends), so only phases 1 .. F-1 are computed:
// 12 taps each at 4x, 24 at 2x. Each phase is scaled to a DC gain of exactly
// 1 (the sampled window leaves them some thousandths of a dB apart, which
// would read as a ripple on a low tone). This is libebur128's filter family
// and length, so its figures agree with libebur128's to about 0.01 dB; its
// pass band is flat to better than 0.01 dB up to a quarter of the rate.
// The delay is 24 oversampled steps: 6 input frames at 4x, 12 at 2x.
//
// The phases are symmetric (phase F - k is phase k reversed), which the
// kernels use to halve the products (TruePeakKernels.h); arithmetic in single
// precision, the same operations in the same order for every sample, which
// is what lets a vector variant give the plain loop's bits.
//
// The skip. A point is a sum of products of the filter's taps with samples,
// so no point of a stretch can exceed its sample peak M times the gain
// bound G, the largest sum of |taps| of a phase (phase 0, the sample itself,
// has 1). accumulate() leaves a stretch out when every sample it reads is
// below limit = max / (G (1 + 2^-16)), with max the channel's running
// maximum: then no computed point can exceed max, so the maxima come out
// the same bits. The margin covers the rounding, with u = 2^-24 and
// gamma_n = n u / (1 - n u), and at most 2^-126 per operation for underflow
// (gradual, or flushed to zero):
//   - a pair sum or difference is at most 2M (1 + u);
//   - a sum of n products from the first on is the exact sum of the
//     rounded factors within gamma_n times the sum of their magnitudes,
//     plus 2n 2^-126; so at 2x |phase 1| <= 2M sum|g| (1 + u)(1 + gamma_12),
//     and at 4x |phase 2| <= 2M sum|m| (1 + u)(1 + gamma_6);
//   - at 4x, (|P| + |Q|) / 2 = max(|P + Q|, |P - Q|) / 2 in exact
//     arithmetic, and P +- Q = sum ((s_i +- d_i) x_i + (s_i -+ d_i) x_j)
//     within 2Mu sum(|s_i| + |d_i|), which bounds the computed
//     (|P| + |Q|) * 0.5 by M S (1 + 2u + 2 gamma_6 (1 + u))(1 + u), with
//     S = sum max(|s_i|, |d_i|), the sum of |phase 1 taps|.
// Every factor is below 1 + 2^-20, and the underflow terms below 2^-120. So
// with 2^-64 <= max <= 2^64 (no overflow, the underflow far below the
// margin), M < limit gives a point <= max (1 + 2^-20) / (1 + 2^-16) +
// 2^-120 < max. G is summed in double from the float taps (within 2^-49),
// and the limit rounded down to a float. A NaN sample is never below the
// limit, so it is always measured.
#include "TruePeak.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "TruePeakKernels.h"

namespace quillfen::cli {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFilterLength = 49;      // taps at the oversampled rate
constexpr int kDelay = 24;             // oversampled steps: (49 - 1) / 2
constexpr int kStretchSamples = 2048;  // samples per skip decision (8 KB)
constexpr int kWidestLanes = 16;       // floats in an AVX-512 register

// The larger of a and b, b where either is NaN (as the kernels' max).
float larger(float a, float b) { return a > b ? a : b; }

// The filter above folded as TruePeakFilter describes: at 4x phase 2's taps
// 0 .. 5, then the sums and the differences of phase 1's taps i and 11 - i;
// at 2x phase 1's taps 0 .. 11. Phase k's tap i (the sample i frames back)
// is h[k + factor i], each phase scaled to a DC gain of 1.
std::vector<float> designFilter(int factor) {
    std::vector<double> h(kFilterLength);
    for (int j = 0; j < kFilterLength; ++j) {
        const double m = static_cast<double>(j - kDelay) / static_cast<double>(factor);
        const double sinc = j == kDelay ? 1.0 : std::sin(kPi * m) / (kPi * m);
        h[static_cast<std::size_t>(j)] = sinc * 0.5 * (1.0 - std::cos(2.0 * kPi * j / (kFilterLength - 1)));
    }
    const int taps = (kFilterLength - 1) / factor;
    const auto phase = [&](int k) {
        std::vector<double> v(static_cast<std::size_t>(taps));
        double sum = 0.0;
        for (int i = 0; i < taps; ++i)
            sum += v[static_cast<std::size_t>(i)] = h[static_cast<std::size_t>(k + factor * i)];
        for (double& t : v) t /= sum;
        return v;
    };
    std::vector<float> coefs;
    if (factor == 2) {
        const std::vector<double> g = phase(1);
        for (int i = 0; i < taps / 2; ++i) coefs.push_back(static_cast<float>(g[static_cast<std::size_t>(i)]));
        return coefs;
    }
    const std::vector<double> mid = phase(2), outer = phase(1);
    const auto at = [](const std::vector<double>& v, int i) { return v[static_cast<std::size_t>(i)]; };
    for (int i = 0; i < taps / 2; ++i) coefs.push_back(static_cast<float>(at(mid, i)));
    for (int i = 0; i < taps / 2; ++i) coefs.push_back(static_cast<float>(at(outer, i) + at(outer, taps - 1 - i)));
    for (int i = 0; i < taps / 2; ++i) coefs.push_back(static_cast<float>(at(outer, i) - at(outer, taps - 1 - i)));
    return coefs;
}

// G above, from the folded taps: at 4x the larger of 2 sum|m_i| (phase 2)
// and sum max(|s_i|, |d_i|) (phases 1 and 3), at 2x 2 sum|g_i|; at least 1.
double gainBound(int factor, const std::vector<float>& coefs) {
    const auto magnitude = [&](std::size_t i) { return std::fabs(static_cast<double>(coefs[i])); };
    double g = 0.0;
    if (factor == 2) {
        for (std::size_t i = 0; i < coefs.size(); ++i) g += 2.0 * magnitude(i);
        return std::max(1.0, g);
    }
    const std::size_t pairs = coefs.size() / 3;
    double outer = 0.0;
    for (std::size_t i = 0; i < pairs; ++i) {
        g += 2.0 * magnitude(i);
        outer += std::max(magnitude(pairs + i), magnitude(2 * pairs + i));
    }
    return std::max({1.0, g, outer});
}

// The sample peak under which a stretch cannot raise `max` (0: none is).
float limitFor(float max, double gain) {
    if (!(max >= 0x1p-64f && max <= 0x1p64f)) return 0.0f;
    const double limit = static_cast<double>(max) / (gain * (1.0 + 0x1p-16));
    float rounded = static_cast<float>(limit);
    if (static_cast<double>(rounded) > limit) rounded = std::nextafter(rounded, 0.0f);
    return rounded;
}

}  // namespace

int truePeakFactor(double sampleRate) { return sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2 : 1; }

TruePeakDetector::TruePeakDetector(int channels, double sampleRate, CpuVariant widest)
    : channels_(std::max(1, channels)),
      factor_(truePeakFactor(sampleRate)),
      latency_(factor_ > 1 ? kDelay / factor_ : 0),
      maxima_(static_cast<std::size_t>(channels_), 0.0f) {
    if (factor_ == 1) return;
    CpuVariantOf<TruePeakKernel> kernels[kTruePeakVariants];
    CpuVariantOf<TruePeakBelow> checks[kTruePeakVariants];
    const int count = truePeakKernels(kernels);
    truePeakBelowChecks(checks);
    kernel_ = kernels[0].run;
    below_ = checks[0].run;
    for (int i = 0; i < count; ++i)
        if (kernels[i].variant <= widest) {
            kernel_ = kernels[i].run;
            below_ = checks[i].run;
            variant_ = kernels[i].variant;
        }
    history_ = (kFilterLength - 1) / factor_ - 1;
    coefs_ = designFilter(factor_);
    gainBound_ = gainBound(factor_, coefs_);
    // A multiple of 16 frames: no stretch leaves a tail to the plain loop.
    stretchFrames_ = std::max(kWidestLanes, kStretchSamples / channels_ / kWidestLanes * kWidestLanes);
    rows_.assign(static_cast<std::size_t>(2 * history_) * static_cast<std::size_t>(channels_), 0.0f);
    fold_.assign(static_cast<std::size_t>(std::lcm(channels_, kWidestLanes)), 0.0f);
    limits_.assign(fold_.size(), 0.0f);
    silence_.assign(static_cast<std::size_t>(latency_ * channels_), 0.0f);
}

void TruePeakDetector::pass(const float* flat, int64_t frames, float* peaks) {
    kernel_({flat,
             frames * channels_,
             channels_,
             {factor_, history_, coefs_.data()},
             peaks,
             fold_.data(),
             static_cast<int>(fold_.size())});
}

void TruePeakDetector::updateLimits() {
    const std::size_t width = static_cast<std::size_t>(channels_);
    for (std::size_t c = 0; c < width; ++c) {
        float max = maxima_[c];
        for (std::size_t s = c; s < fold_.size(); s += width) max = larger(fold_[s], max);
        const float limit = limitFor(max, gainBound_);
        for (std::size_t s = c; s < limits_.size(); s += width) limits_[s] = limit;
    }
}

template <bool PerFrame>
void TruePeakDetector::runInPlace(const float* interleaved, int64_t from, int64_t frames, float* peaks) {
    const std::size_t width = static_cast<std::size_t>(channels_);
    const auto at = [&](int64_t frame) { return static_cast<std::size_t>(frame) * width; };
    const bool skipping = !PerFrame && skipping_;
    if (skipping) updateLimits();
    for (int64_t f = from; f < frames; f += stretchFrames_) {
        const int64_t n = std::min<int64_t>(stretchFrames_, frames - f);
        const float* flat = interleaved + at(f - history_);
        if (skipping &&
            below_(flat, static_cast<int64_t>(at(n + history_)), limits_.data(), static_cast<int>(limits_.size()))) {
            skipped_ += n;
            continue;
        }
        pass(flat, n, PerFrame ? peaks + at(f) : nullptr);
        if (skipping) updateLimits();
    }
}

template <bool PerFrame>
void TruePeakDetector::run(const float* interleaved, int64_t frames, float* peaks) {
    const std::size_t width = static_cast<std::size_t>(channels_);
    if (factor_ == 1) {
        for (std::size_t j = 0; j < static_cast<std::size_t>(frames) * width; ++j) {
            const float p = std::fabs(interleaved[j]);
            if constexpr (PerFrame) peaks[j] = p;
            maxima_[j % width] = larger(p, maxima_[j % width]);
        }
        return;
    }
    // The first frames read the history that the rows keep from the last
    // call; the rest read the input where it is.
    const int64_t head = std::min<int64_t>(frames, history_);
    const std::size_t history = static_cast<std::size_t>(history_) * width,
                      count = static_cast<std::size_t>(head) * width;
    std::memcpy(rows_.data() + history, interleaved, count * sizeof(float));
    pass(rows_.data(), head, PerFrame ? peaks : nullptr);
    if (frames > head) {
        runInPlace<PerFrame>(interleaved, head, frames, peaks);
        std::memcpy(rows_.data(), interleaved + static_cast<std::size_t>(frames - history_) * width,
                    history * sizeof(float));
    } else {
        std::memmove(rows_.data(), rows_.data() + count, history * sizeof(float));
    }
    for (std::size_t s = 0; s < fold_.size(); ++s) maxima_[s % width] = larger(fold_[s], maxima_[s % width]);
}

void TruePeakDetector::peaks(const float* interleaved, int64_t frames, float* peaks) {
    run<true>(interleaved, frames, peaks);
}

void TruePeakDetector::accumulate(const float* interleaved, int64_t frames) {
    run<false>(interleaved, frames, nullptr);
}

void TruePeakDetector::flush() {
    if (latency_ > 0) accumulate(silence_.data(), latency_);
}

}  // namespace quillfen::cli
