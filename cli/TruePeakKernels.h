// SPDX-License-Identifier: GPL-3.0-or-later
// The true-peak detector's inner loop, one function per CPU variant
// (frame/CpuVariants.h): the portable loop (SSE2 where the baseline has it),
// AVX2 and AVX-512F. All of them give the bits of truePeakReference(), the
// plain loop; the tests hold every variant this CPU runs to that.
//
// The loop runs over the interleaved samples as one flat row: the value at
// flat position j (frame j / channels, channel j % channels) is filtered
// from the positions j, j - channels, j - 2 channels, ..., so a vector of
// consecutive positions holds whatever channels and frames fall into it, and
// every lane is used whatever the channel count.
#pragma once

#include <cstdint>

#include "CpuVariants.h"

namespace quillfen::cli {

// The filter's symmetry halves the work. At 4x, phase 3's taps are phase 1's
// reversed and phase 2's are symmetric, so with x_i the sample i frames back
// and, for i = 0 .. 5, a_i = x_i + x_(11-i) and b_i = x_i - x_(11-i):
//     phase 2 = sum m_i a_i,  P = phase 1 + phase 3 = sum s_i a_i,
//     Q = phase 1 - phase 3 = sum d_i b_i,
// and max(|phase 1|, |phase 3|) = (|P| + |Q|) / 2, with m_i phase 2's tap i,
// s_i and d_i the sum and difference of phase 1's taps i and 11 - i. At 2x
// the one phase is symmetric: sum g_i (x_i + x_(23-i)) over i = 0 .. 11.
struct TruePeakFilter {
    int factor;          // 4 or 2
    int history;         // frames the kernel reads before the first measured one: 11 or 23
    const float* coefs;  // 4x: m_0..5, s_0..5, d_0..5; 2x: g_0..11
};

// One pass over a chunk of interleaved frames.
struct TruePeakPass {
    const float* flat;  // filter.history frames, then the `count` samples to measure, interleaved
    int64_t count;      // samples to measure: frames x channels
    int channels;
    TruePeakFilter filter;
    float* peaks;  // per sample, the highest |value| of the sample and its points; or nullptr
    float* fold;   // running maxima per flat position modulo foldSize
    int foldSize;  // a multiple of channels and of 16; positions count from the chunk's start
};

using TruePeakKernel = void (*)(const TruePeakPass& pass);

// Whether |x[j]| < limits[j % limitSize] for every j < count (limitSize a
// multiple of 16); false as soon as one is not (NaN never is below).
// [audio thread]
using TruePeakBelow = bool (*)(const float* x, int64_t count, const float* limits, int limitSize);

// The plain loop: the reference the variants are held to. [audio thread]
void truePeakReference(const TruePeakPass& pass);

inline constexpr int kTruePeakVariants = 3;
// The variants this CPU runs, plainest first, into `out`; returns how many.
int truePeakKernels(CpuVariantOf<TruePeakKernel>* out);
// The widest of them. [any thread]
TruePeakKernel widestTruePeakKernel();
// The same for the check that lets a stretch be skipped.
int truePeakBelowChecks(CpuVariantOf<TruePeakBelow>* out);

}  // namespace quillfen::cli
