// SPDX-License-Identifier: GPL-3.0-or-later
// The per-bin work around the transforms: magnitudes and unit phasors of a
// spectrum, its phases, and the instantaneous frequencies from the phase
// advance. Built once per CPU variant (frame/CpuVariants.h); every variant
// performs the same IEEE single-precision operations in the same order, so
// the results do not depend on which one runs, and the tests hold each one
// the CPU runs to the portable one. [audio thread: no allocation, no lock]
#pragma once

#include <complex>

#include "CpuVariants.h"

namespace quillfen::stft {

using Complex = std::complex<float>;

struct BinKernels {
    CpuVariant variant;
    // magnitude[k] = |x| * toMagnitude and phasors[k] = x / |x| (1 where x
    // is 0), |x| the correctly rounded square root of re * re + im * im;
    // `magnitude` may be null (phasors only).
    void (*polar)(const Complex* spectrum, float* magnitude, Complex* phasors, float toMagnitude, int bins);
    // phase[k] = phaseAtan2(im, re) of each bin.
    void (*phases)(const Complex* spectrum, float* phase, int bins);
    // Each bin's frequency in Hz from its phase now against previousPhase
    // (which then takes the new phase): bin k advances expectedCycles[k]
    // cycles per hop at its centre; what it advances beyond that, wrapped to
    // half a cycle either way, moves it off the centre by `overlap` bins
    // per cycle. binHz is sampleRate / fftSize.
    void (*frequencies)(const Complex* spectrum, float* previousPhase, const float* expectedCycles, float* frequency,
                        float binHz, float overlap, int bins);
    // out[i] = atan2(y[i], x[i]), our own in single precision: within 2
    // ulps of the exact value over the whole range of floats (1.68 at worst
    // in the tests' sweep against the library's double atan2), with the
    // library's results for zeros of either sign, infinities, NaN and
    // denormals. It vectorises, where atan2f is a call per bin.
    void (*atan2)(const float* y, const float* x, float* out, int n);
    // out[i] = a[i] * b[i] (windowing, normalising).
    void (*product)(const float* a, const float* b, float* out, int n);
    // accumulator[i] += frame[i] * window[i].
    void (*overlapAdd)(const float* frame, const float* window, float* accumulator, int n);
    // spectrum[k] = phasors[k] * (magnitude[k] * scale), part by part.
    void (*compose)(const float* magnitude, const Complex* phasors, float scale, Complex* spectrum, int bins);
    // sum[i] += v[i].
    void (*accumulate)(const float* v, float* sum, int n);
};

// The variants built, plainest first, of which the first `count` run on
// this CPU; the widest of them.
const BinKernels* binKernelVariants(int& count);
const BinKernels& bestBinKernels();

}  // namespace quillfen::stft
