// SPDX-License-Identifier: GPL-3.0-or-later
// Float helpers that the tests and the benches share: planar channels, bit
// patterns, bit-exact comparison, and the reference atan2. No test framework
// here, so that a bench can include it too.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qftest {

using Planar = std::vector<std::vector<float>>;  // [channel][sample]

inline uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }
// The same bits, or NaN both (of any payload).
inline bool sameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || bits(a) == bits(b); }

// The C library's atan2 in double, rounded once to float: the angle the
// upmixer's vectorised atan2 gives, bit for bit, in every CPU variant.
inline float atan2Rounded(float y, float x) { return static_cast<float>(std::atan2(double(y), double(x))); }

}  // namespace qftest
