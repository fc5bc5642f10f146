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

// One pass over a chunk of interleaved frames.
struct TruePeakPass {
    const float* flat;  // (taps - 1) history frames, then the `count` samples to measure, interleaved
    int64_t count;      // samples to measure: frames x channels
    int channels;
    int phases;           // interpolated points per frame: factor - 1
    int taps;             // per phase; tap i applies to the sample i frames back
    const float* coefs;   // [phase][tap]
    float* peaks;         // per sample, the highest |value| of the sample and its points; or nullptr
    float* fold;          // running maxima per flat position modulo foldSize
    int foldSize;         // a multiple of channels and of 16; positions count from the chunk's start
};

using TruePeakKernel = void (*)(const TruePeakPass& pass);

// The plain loop: the reference the variants are held to. [audio thread]
void truePeakReference(const TruePeakPass& pass);

inline constexpr int kTruePeakVariants = 3;
// The variants this CPU runs, plainest first, into `out`; returns how many.
int truePeakKernels(CpuVariantOf<TruePeakKernel>* out);
// The widest of them. [any thread]
TruePeakKernel widestTruePeakKernel();

}  // namespace quillfen::cli
