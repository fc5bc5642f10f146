// SPDX-License-Identifier: GPL-3.0-or-later
// The magnitude splitters' formulas, one bin at a time on plain values, so
// that tests and benches call them without a plug-in; the plug-ins' frame
// loops call them bin by bin. Single precision throughout, in exactly the
// order written: the results are fixed bit for bit. Magnitudes are linear,
// humidities 0..1. [audio thread]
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

// Hollow4_6: the centre is the common floor of the two sides; each rear is
// its side less rearHumidity times the centre, then (wrapRears) wrap-blended,
// each rear keeping its own floor against the centre.
struct CentreAndRears {
    float centre, leftRear, rightRear;
};
inline CentreAndRears hollowSplit(float left, float right, float rearHumidity, float wrapHumidity, bool wrapRears) {
    const float c = pairMin(right, left);
    const float s = rearHumidity * c;
    const float l1 = left - s;
    const float r1 = right - s;
    if (!wrapRears) return {c, l1, r1};
    const RearPair rears = wrapBlend(l1, r1, pairMin(l1, c), pairMin(r1, c), wrapHumidity);
    return {c, rears.left, rears.right};
}

// Lamina4_6, with u, v, w the stage-one, stage-two and wrap humidities. The
// centre is the common floor; stage one takes u times it out of each side and
// gives each front the remainder's floor against the centre, raised by
// 1 + 2u; stage two takes u times that floor out of the remainder (u, not v:
// v sets only the gain) and raises it by 1 + 2v for the rears, then
// (wrapRears) wrap-blends them, each rear keeping its own floor against its
// front.
struct FrontsCentreAndRears {
    float leftFront, rightFront, centre, leftRear, rightRear;
};
inline FrontsCentreAndRears laminaSplit(float left, float right, float stageOneHumidity, float stageTwoHumidity,
                                        float wrapHumidity, bool wrapRears) {
    const float u = stageOneHumidity, v = stageTwoHumidity, w = wrapHumidity;
    const float c = pairMin(right, left);
    const float s = u * c;
    const float l1 = left - s;
    const float r1 = right - s;
    const float gL = pairMin(c, l1);
    const float gR = pairMin(c, r1);
    const float e1 = u * 2.0f + 1.0f;  // stage-one gain, 1..3
    const float frontL = e1 * gL;
    const float frontR = e1 * gR;
    const float e2 = v * 2.0f + 1.0f;  // stage-two gain, 1..3
    const float l2 = (l1 - u * gL) * e2;
    const float r2 = (r1 - u * gR) * e2;
    if (!wrapRears) return {frontL, frontR, c, l2, r2};
    const RearPair rears = wrapBlend(l2, r2, pairMin(l2, frontL), pairMin(r2, frontR), w);
    return {frontL, frontR, c, rears.left, rears.right};
}

}  // namespace quillfen
