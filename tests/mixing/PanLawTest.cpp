// SPDX-License-Identifier: GPL-3.0-or-later
// The pan law on its own, with the default speakers: a pan position at or
// between two speakers feeds exactly that pair, at constant power.
#include <gtest/gtest.h>

#include <string>

#include "PanLaw.h"

namespace {

using quillfen::mixing::SpeakerAzimuths;
using quillfen::mixing::speakerGains;
enum Out { LF, RF, C, LS, RS };  // output order

// cos^2 t + sin^2 t of the pair, within the rounding of two single-precision
// gains; every other output exactly 0.
TEST(PanLaw, EachPositionFeedsItsPairAtConstantPower) {
    const SpeakerAzimuths speakers{.lf = 45.0, .rf = 315.0, .c = 0.0, .ls = 120.0, .rs = 240.0};
    struct Case {
        double pan;  // degrees, negative to the left
        Out cosOut, sinOut;
    };
    const Case cases[] = {
        {-22.5, C, LF},   {-45.0, LF, LS}, {-90.0, LF, LS}, {-150.0, LS, RS}, {180.0, LS, RS},
        {-180.0, LS, RS}, {90.0, RS, RF},  {45.0, RS, RF},  {20.0, RF, C},    {0.0, RF, C},
    };
    for (const Case& c : cases) {
        const std::string what = "pan " + std::to_string(c.pan);
        const auto gains = speakerGains(c.pan, speakers);
        ASSERT_TRUE(gains.has_value()) << what;
        const double a = (*gains)[c.cosOut], b = (*gains)[c.sinOut];
        EXPECT_NEAR(a * a + b * b, 1.0, 1e-6) << what;
        for (int k = 0; k < 5; ++k) {
            if (k == c.cosOut || k == c.sinOut) continue;
            EXPECT_EQ((*gains)[k], 0.0f) << what << ", output " << k;
        }
    }
    // Every speaker at 360 leaves no pair for any pan: no gains, the caller
    // keeps its own.
    EXPECT_FALSE(speakerGains(-30.0, {360.0, 360.0, 360.0, 360.0, 360.0}).has_value());
}

}  // namespace
