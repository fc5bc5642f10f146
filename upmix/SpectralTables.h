// SPDX-License-Identifier: GPL-3.0-or-later
// The sine and cosine tables of the two upmixers: 361 entries, one per step
// of 0.0175 rad (a stand-in for one degree), and the bounded index into them.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace quillfen {

inline constexpr int32_t kTableSize = 361;
inline constexpr int32_t kLastTableIndex = kTableSize - 1;

// Truncates x toward zero to an index 0..360 of the tables. A finite x below
// 0 gives 0, above 360 gives 360, and a non-finite x gives 360: converting a
// NaN or an infinity to an integer is undefined, and an unbounded index would
// read outside the tables. Written as selects so that a bin loop stays
// vectorisable. [audio thread]
inline int32_t tableIndex(float x) {
    float bounded = x < 0.0f ? 0.0f : x;
    bounded = bounded <= 360.0f ? bounded : 360.0f;        // also NaN and +inf
    bounded = std::fabs(x) <= FLT_MAX ? bounded : 360.0f;  // -inf
    return static_cast<int32_t>(bounded);
}

}  // namespace quillfen
