// SPDX-License-Identifier: GPL-3.0-or-later
#include "PanLaw.h"

#include <cmath>
#include <cstddef>

namespace quillfen::mixing {

namespace {

// The odd constants below are the panner's law; its results are fixed bit
// for bit, so none of them is replaced by its "exact" value.
// Each operation with one of them is done in double and rounded to single.
constexpr double kPanTop = 359.99;       // pan 0 maps just below 360, not onto 0
constexpr double kDegToRad = 0.0174532;  // not pi/180
constexpr double kFullTurn = 6.283;      // not 2 pi
constexpr double kQuarterTurn = 1.571;   // slightly above pi/2

float radians(float degrees) { return static_cast<float>(static_cast<double>(degrees) * kDegToRad); }

enum Output : std::size_t { LF, RF, C, LS, RS };

}  // namespace

std::optional<SpeakerGains> speakerGains(double panDegrees, const SpeakerAzimuths& azimuthsDegrees) {
    const float p = static_cast<float>(panDegrees);
    const float q = p >= 0.0f ? static_cast<float>(kPanTop - static_cast<double>(p)) : -p;
    const float qR = radians(q);
    const float lfR = radians(static_cast<float>(azimuthsDegrees.lf));
    const float rfR = radians(static_cast<float>(azimuthsDegrees.rf));
    const float cR = radians(static_cast<float>(azimuthsDegrees.c));
    const float lsR = radians(static_cast<float>(azimuthsDegrees.ls));
    const float rsR = radians(static_cast<float>(azimuthsDegrees.rs));
    const float cW = static_cast<float>(static_cast<double>(cR) + kFullTurn);

    // The five pairs in test order. Pair 1 has no upper bound.
    struct Pair {
        bool match;
        float lo, hi;
        Output cosOutput, sinOutput;
    };
    const Pair pairs[] = {
        {qR >= rfR, rfR, cW, RF, C},
        {cR <= qR && qR < lfR, cR, lfR, C, LF},
        {lfR <= qR && qR < lsR, lfR, lsR, LF, LS},
        {lsR <= qR && qR < rsR, lsR, rsR, LS, RS},
        {rsR <= qR && qR < rfR, rsR, rfR, RS, RF},
    };
    std::optional<SpeakerGains> gains;
    for (const Pair& pair : pairs) {
        if (!pair.match) continue;
        const float t = static_cast<float>(static_cast<double>((qR - pair.lo) / (pair.hi - pair.lo)) * kQuarterTurn);
        gains = SpeakerGains{};
        (*gains)[pair.cosOutput] = static_cast<float>(std::cos(static_cast<double>(t)));
        (*gains)[pair.sinOutput] = static_cast<float>(std::sin(static_cast<double>(t)));
    }
    return gains;
}

}  // namespace quillfen::mixing
