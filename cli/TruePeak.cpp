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
#include "TruePeak.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "TruePeakKernels.h"

namespace quillfen::cli {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFilterLength = 49;  // taps at the oversampled rate
constexpr int kDelay = 24;         // oversampled steps: (49 - 1) / 2
constexpr int kChunkSamples = 4096;  // samples per pass of the kernel (16 KB: the input stays in L1)
constexpr int kWidestLanes = 16;     // floats in an AVX-512 register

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
        for (int i = 0; i < taps; ++i) sum += v[static_cast<std::size_t>(i)] = h[static_cast<std::size_t>(k + factor * i)];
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

}  // namespace

int truePeakFactor(double sampleRate) { return sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2 : 1; }

TruePeakDetector::TruePeakDetector(int channels, double sampleRate, CpuVariant widest)
    : channels_(std::max(1, channels)),
      factor_(truePeakFactor(sampleRate)),
      latency_(factor_ > 1 ? kDelay / factor_ : 0),
      maxima_(static_cast<std::size_t>(channels_), 0.0f) {
    if (factor_ == 1) return;
    CpuVariantOf<TruePeakKernel> kernels[kTruePeakVariants];
    const int count = truePeakKernels(kernels);
    kernel_ = kernels[0].run;
    for (int i = 0; i < count; ++i)
        if (kernels[i].variant <= widest) {
            kernel_ = kernels[i].run;
            variant_ = kernels[i].variant;
        }
    history_ = (kFilterLength - 1) / factor_ - 1;
    coefs_ = designFilter(factor_);
    chunkFrames_ = std::max(16, kChunkSamples / channels_);
    rows_.assign(static_cast<std::size_t>(history_ + chunkFrames_) * static_cast<std::size_t>(channels_), 0.0f);
    fold_.assign(static_cast<std::size_t>(std::lcm(channels_, kWidestLanes)), 0.0f);
    silence_.assign(static_cast<std::size_t>(latency_ * channels_), 0.0f);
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
    const std::size_t history = static_cast<std::size_t>(history_) * width;
    for (int64_t at = 0; at < frames; at += chunkFrames_) {
        const std::size_t count = static_cast<std::size_t>(std::min<int64_t>(chunkFrames_, frames - at)) * width;
        const std::size_t offset = static_cast<std::size_t>(at) * width;
        std::memcpy(rows_.data() + history, interleaved + offset, count * sizeof(float));
        const TruePeakPass pass{rows_.data(),
                                static_cast<int64_t>(count),
                                channels_,
                                {factor_, history_, coefs_.data()},
                                PerFrame ? peaks + offset : nullptr,
                                fold_.data(),
                                static_cast<int>(fold_.size())};
        kernel_(pass);
        // The last frames are the next pass's history.
        std::memmove(rows_.data(), rows_.data() + count, history * sizeof(float));
    }
    for (std::size_t s = 0; s < fold_.size(); ++s) maxima_[s % width] = larger(fold_[s], maxima_[s % width]);
}

void TruePeakDetector::peaks(const float* interleaved, int64_t frames, float* peaks) {
    run<true>(interleaved, frames, peaks);
}

void TruePeakDetector::accumulate(const float* interleaved, int64_t frames) { run<false>(interleaved, frames, nullptr); }

void TruePeakDetector::flush() {
    if (latency_ > 0) accumulate(silence_.data(), latency_);
}

}  // namespace quillfen::cli
