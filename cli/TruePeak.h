// SPDX-License-Identifier: GPL-3.0-or-later
// True peak of interleaved float frames: each channel oversampled by an
// interpolating low-pass, the highest magnitude among the samples and the
// points between them. The oversampling follows the rate as libebur128's
// does (4x below 96 kHz, 2x below 192 kHz, none above), and so does the
// filter's response, within a hundredth of a dB (see TruePeak.cpp).
//
// One detector serves all channels of a stream: the kernel runs the channels
// side by side, so eight channels cost little more than one.
#pragma once

#include <cstdint>
#include <vector>

#include "CpuVariants.h"

namespace quillfen::cli {

struct TruePeakPass;  // TruePeakKernels.h

// Oversampling factor: 4 below 96 kHz, 2 from 96 kHz below 192 kHz, 1 (no
// oversampling: the true peak is the sample peak) from 192 kHz up.
int truePeakFactor(double sampleRate);

class TruePeakDetector {
public:
    // 1 or more channels at any positive rate, on the widest kernel this CPU
    // runs up to `widest` (every one gives the same bits). Allocates here
    // only. [main thread]
    TruePeakDetector(int channels, double sampleRate, CpuVariant widest = CpuVariant::Avx512);

    int channels() const { return channels_; }
    int factor() const { return factor_; }
    // Input frames by which a frame's interpolated points lag it (the
    // filter's delay): 6 at factor 4, 12 at factor 2, 0 at factor 1.
    int latency() const { return latency_; }
    // The kernel's variant (Portable at factor 1, which needs none).
    CpuVariant variant() const { return variant_; }

    // For each of `frames` interleaved input frames: the highest |value|
    // among the sample itself and the points it produces (the factor - 1
    // interpolated points `latency()` frames back, between the input frames
    // latency() and latency() - 1 before it), per channel, into `peaks`
    // (interleaved, frames x channels). Streams: state carries over between
    // calls. Also feeds maxima(). Allocates nothing. [any one thread]
    void peaks(const float* interleaved, int64_t frames, float* peaks);
    // The same, keeping only the running maximum per channel (the meter's
    // use; the fast path). Skips the oversampling of stretches that cannot
    // raise it (see TruePeak.cpp): maxima() reads the same bits as without.
    // Allocates nothing. [any one thread]
    void accumulate(const float* interleaved, int64_t frames);
    // Linear, per channel, since construction: the true peak so far.
    const std::vector<float>& maxima() const { return maxima_; }
    // Whether accumulate() may skip (on by default; off measures every
    // stretch, for the benchmarks and the tests). [main thread]
    void skipStretches(bool on) { skipping_ = on; }
    // Input frames whose oversampling accumulate() skipped, since
    // construction (for the benchmarks and the tests).
    int64_t skippedFrames() const { return skipped_; }
    // Feeds latency() frames of silence, so that the points between the last
    // input frames are seen (into maxima() only). [any one thread]
    void flush();

private:
    template <bool PerFrame>
    void run(const float* interleaved, int64_t frames, float* peaks);
    // Frames `from` .. `frames` of the input, read in place (every one has
    // its history inside the input).
    template <bool PerFrame>
    void runInPlace(const float* interleaved, int64_t from, int64_t frames, float* peaks);
    void pass(const float* flat, int64_t frames, float* peaks);
    // limits_ from the running maxima so far.
    void updateLimits();

    int channels_, factor_, latency_;
    CpuVariant variant_ = CpuVariant::Portable;
    void (*kernel_)(const TruePeakPass&) = nullptr;
    bool (*below_)(const float*, int64_t, const float*, int) = nullptr;
    int history_ = 0;         // frames before the newest that the filter reads: 11 at factor 4, 23 at factor 2
    int stretchFrames_ = 0;   // input frames per skip decision
    double gainBound_ = 1.0;  // the most |value| a point can have per unit of sample peak
    int64_t skipped_ = 0;
    bool skipping_ = true;
    std::vector<float> coefs_;    // the filter, folded as TruePeakFilter describes
    std::vector<float> rows_;     // history_ frames, then up to history_ frames of input, interleaved
    std::vector<float> fold_;     // running maxima per position in the chunk modulo lcm(channels, 16)
    std::vector<float> limits_;   // per fold position: the sample peak under which a stretch is skipped
    std::vector<float> silence_;  // latency_ frames of zeros, for flush()
    std::vector<float> maxima_;
};

}  // namespace quillfen::cli
