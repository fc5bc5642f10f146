// Arithmetic shared by the two magnitude splitters.
#pragma once

#include <cmath>
#include <cstdint>

namespace quillfen {

// The smaller of x and y as (x + y - sqrt|(x + y)^2 - 4xy|) / 2, in single
// precision and in exactly this order. The results are fixed bit for bit
// through this formula, so it is never replaced by a comparison; the absolute
// value keeps the root real when rounding makes the difference slightly
// negative. [audio thread]
inline float pairMin(float x, float y) {
    const float sum = x + y;
    const float square = sum * sum;
    const float product4 = (x * y) * 4.0f;
    const float root = std::sqrt(std::fabs(square - product4));
    return (sum - root) * 0.5f;
}

// The wrap step: each rear keeps its own floor; the remainders, each less w
// times its floor, are averaged and given to both rears alike.
// [audio thread]
struct RearPair {
    float left, right;
};
inline RearPair wrapBlend(float left, float right, float floorLeft, float floorRight, float w) {
    const float m = ((left - w * floorLeft) + (right - w * floorRight)) * 0.5f;
    return {m + floorLeft, m + floorRight};
}

}  // namespace quillfen
