// SPDX-License-Identifier: GPL-3.0-or-later
// Sample loops of the panner and the overload detector. Each has a plain
// SSE2-or-scalar variant and, on x86-64 with GCC or clang, an AVX2 and an
// AVX-512 variant (CpuVariants.h); a plug-in picks one at construction. All variants give exactly the bits of the plain
// loop: copies, single-precision products and ordered comparisons only.
#pragma once

#include <cstdint>

namespace quillfen::mixing {

// Overload detector, for indices [begin, begin + count) with count <= kSegment:
// delayOut[i] = delay; out[k][i] = in[k][i] for k < 6; bit (i - begin) of
// `overloads` (kSegment / 32 words) is set where any of the six samples is
// >= 1.0 (NaN and negative values are not). Per index, the delay is written
// first and the channels are read and written in order, as the plain loop
// does. [audio thread]
inline constexpr uint32_t kSegment = 512;
using OverloadSegmentFn = void (*)(const float* const* in, float* const* out, float* delayOut, float delay,
                                   uint32_t begin, uint32_t count, uint32_t* overloads);

// Panner: out[k][i] = gains[k] * in[i] for k < 5 and i < n (in[i] read before
// the five stores of index i). [audio thread]
using PanBlockFn = void (*)(const float* in, float* const* out, const float* gains, uint32_t n);

// Every variant this CPU runs, plainest first, into `variants` (room for
// kMaxVariants); returns how many. The tests check each against the rule.
inline constexpr int kMaxVariants = 3;
int overloadSegmentVariants(OverloadSegmentFn* variants);
int panBlockVariants(PanBlockFn* variants);

// The widest of them, chosen once per instance.
OverloadSegmentFn pickOverloadSegment();
PanBlockFn pickPanBlock();

}  // namespace quillfen::mixing
