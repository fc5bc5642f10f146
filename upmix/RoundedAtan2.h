// SPDX-License-Identifier: GPL-3.0-or-later
// atan2 of single-precision pairs evaluated in double precision and rounded
// to single, in bulk: out[k] = (float)std::atan2(double(y[k]), double(x[k])),
// the library's bits on every input (zeros of both signs, subnormals,
// infinities, NaN included), from a vectorised approximation that proves
// its own rounding and calls the library only for the lanes it cannot
// decide (see RoundedAtan2Lanes.inc). Sextant4_6 uses the same lanes inside
// its bin loop; this interface serves the tests and the benchmarks.
#pragma once

#include <cstdint>

#include "CpuVariants.h"

namespace quillfen::angles {

// out[k] for k < n; out may be y or x. [audio thread]
using RoundedAtan2Fn = void (*)(const float* y, const float* x, float* out, int32_t n);

// A variant and its function; cpuVariantName() names it.
using RoundedAtan2Variant = CpuVariantOf<RoundedAtan2Fn>;

// Every variant this build and this CPU run, plainest first, into
// `variants` (room for kMaxAtan2Variants); returns how many.
inline constexpr int kMaxAtan2Variants = 3;
int roundedAtan2Variants(RoundedAtan2Variant* variants);

// The widest of them.
RoundedAtan2Fn pickRoundedAtan2();

}  // namespace quillfen::angles
