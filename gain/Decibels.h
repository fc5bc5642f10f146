// SPDX-License-Identifier: GPL-3.0-or-later
// Level conversions of the gain leveller. The precisions of each step are
// part of the results (levels and gains are fixed bit for bit), so they
// are spelled out rather than left to overload resolution.
#pragma once

#include <cmath>

namespace quillfen::tolv {

// 20 * log10(x): the logarithm of the single-precision value in double
// precision, rounded to single, then multiplied by 20 in single precision.
// log10(0) is -inf; callers floor it at -110.
inline float decibels(float x) { return static_cast<float>(std::log10(static_cast<double>(x))) * 20.0f; }

// 10^(db * 0.05): the product in single precision, the power in double with
// base 10, rounded to single.
inline float amplitude(float db) { return static_cast<float>(std::pow(10.0, static_cast<double>(db * 0.05f))); }

}  // namespace quillfen::tolv
