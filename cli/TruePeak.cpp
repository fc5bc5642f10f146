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
// Arithmetic in single precision, each point summed from the newest frame to
// the oldest; the channels run side by side in the same order, which is what
// lets a vector variant give these bits.
#include "TruePeak.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillfen::cli {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFilterLength = 49;  // taps at the oversampled rate
constexpr int kDelay = 24;         // oversampled steps: (49 - 1) / 2
constexpr int kChunk = 512;        // input frames per pass of the kernel
constexpr int kLanes = 16;         // rows are padded to this many floats (an AVX-512 register)

float magnitude(float x) { return std::fabs(x); }
// The larger of a and b, b where either is NaN (as a vector max instruction).
float larger(float a, float b) { return a > b ? a : b; }

// Phases 1 .. factor-1 of the filter above, `taps` coefficients each, tap i
// applied to the input frame i frames before the newest.
std::vector<float> designPhases(int factor, int taps) {
    std::vector<double> h(kFilterLength);
    for (int j = 0; j < kFilterLength; ++j) {
        const double m = static_cast<double>(j - kDelay) / static_cast<double>(factor);
        const double sinc = j == kDelay ? 1.0 : std::sin(kPi * m) / (kPi * m);
        h[static_cast<std::size_t>(j)] = sinc * 0.5 * (1.0 - std::cos(2.0 * kPi * j / (kFilterLength - 1)));
    }
    std::vector<float> coefs;
    for (int k = 1; k < factor; ++k) {
        double sum = 0.0;
        for (int i = 0; i < taps; ++i) sum += h[static_cast<std::size_t>(k + factor * i)];
        for (int i = 0; i < taps; ++i)
            coefs.push_back(static_cast<float>(h[static_cast<std::size_t>(k + factor * i)] / sum));
    }
    return coefs;
}

// One pass of the portable kernel over `frames` frames. Row taps - 1 + n of
// `rows` is input frame n, the rows before it the history. PerFrame: the
// peak of each frame into out[n * stride + c]; else the running maxima into
// out[c]. [audio thread]
template <bool PerFrame>
void peakKernel(const float* rows, int64_t frames, int stride, int channels, int phases, int taps,
                const float* coefs, float* out) {
    for (int64_t n = 0; n < frames; ++n) {
        const float* newest = rows + (n + taps - 1) * stride;
        for (int c = 0; c < channels; ++c) {
            float peak = magnitude(newest[c]);
            for (int k = 0; k < phases; ++k) {
                const float* h = coefs + k * taps;
                float acc = h[0] * newest[c];
                for (int i = 1; i < taps; ++i) acc = acc + h[i] * newest[c - i * stride];
                peak = larger(magnitude(acc), peak);
            }
            if constexpr (PerFrame) out[n * stride + c] = peak;
            else out[c] = larger(peak, out[c]);
        }
    }
}

}  // namespace

int truePeakFactor(double sampleRate) { return sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2 : 1; }

TruePeakDetector::TruePeakDetector(int channels, double sampleRate)
    : channels_(std::max(1, channels)),
      factor_(truePeakFactor(sampleRate)),
      latency_(factor_ > 1 ? kDelay / factor_ : 0),
      maxima_(static_cast<std::size_t>(channels_), 0.0f) {
    if (factor_ == 1) return;
    taps_ = (kFilterLength - 1) / factor_;
    stride_ = (channels_ + kLanes - 1) / kLanes * kLanes;
    coefs_ = designPhases(factor_, taps_);
    rows_.assign(static_cast<std::size_t>((taps_ - 1 + kChunk) * stride_), 0.0f);
    scratch_.assign(static_cast<std::size_t>(kChunk * stride_), 0.0f);
    silence_.assign(static_cast<std::size_t>(latency_ * channels_), 0.0f);
}

template <bool PerFrame>
void TruePeakDetector::run(const float* interleaved, int64_t frames, float* peaks) {
    const std::size_t width = static_cast<std::size_t>(channels_);
    if (factor_ == 1) {
        for (int64_t n = 0; n < frames; ++n)
            for (std::size_t c = 0; c < width; ++c) {
                const float p = magnitude(interleaved[static_cast<std::size_t>(n) * width + c]);
                if constexpr (PerFrame) peaks[static_cast<std::size_t>(n) * width + c] = p;
                maxima_[c] = larger(p, maxima_[c]);
            }
        return;
    }
    const std::size_t stride = static_cast<std::size_t>(stride_), history = static_cast<std::size_t>(taps_ - 1);
    for (int64_t at = 0; at < frames; at += kChunk) {
        const int64_t n = std::min<int64_t>(kChunk, frames - at);
        float* input = rows_.data() + history * stride;
        for (int64_t i = 0; i < n; ++i)
            std::memcpy(input + static_cast<std::size_t>(i) * stride, interleaved + static_cast<std::size_t>(at + i) * width,
                        width * sizeof(float));
        if constexpr (PerFrame) {
            peakKernel<true>(rows_.data(), n, stride_, channels_, factor_ - 1, taps_, coefs_.data(), scratch_.data());
            for (int64_t i = 0; i < n; ++i)
                for (std::size_t c = 0; c < width; ++c) {
                    const float p = scratch_[static_cast<std::size_t>(i) * stride + c];
                    peaks[static_cast<std::size_t>(at + i) * width + c] = p;
                    maxima_[c] = larger(p, maxima_[c]);
                }
        } else {
            std::copy(maxima_.begin(), maxima_.end(), scratch_.begin());
            peakKernel<false>(rows_.data(), n, stride_, channels_, factor_ - 1, taps_, coefs_.data(), scratch_.data());
            std::copy(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(width), maxima_.begin());
        }
        // The last taps - 1 frames are the next pass's history.
        std::memmove(rows_.data(), rows_.data() + static_cast<std::size_t>(n) * stride, history * stride * sizeof(float));
    }
}

void TruePeakDetector::peaks(const float* interleaved, int64_t frames, float* peaks) {
    run<true>(interleaved, frames, peaks);
}

void TruePeakDetector::accumulate(const float* interleaved, int64_t frames) { run<false>(interleaved, frames, nullptr); }

void TruePeakDetector::flush() {
    if (latency_ == 0) return;
    accumulate(silence_.data(), latency_);
}

}  // namespace quillfen::cli
