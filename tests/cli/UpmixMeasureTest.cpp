// SPDX-License-Identifier: GPL-3.0-or-later
// The upmix measurement on upmixes whose answers are known: the energy
// vector of fixed speaker energies, the material's panning and ambience, and
// the figures of synthetic 5.1 made from the material by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "UpmixMeasure.h"

namespace {

using namespace quillfen::cli;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// Energies of LF RF C LFE LS RS and the vector they must give.
TEST(UpmixMeasure, EnergyVectorOfFixedEnergies) {
    struct Case {
        const char* what;
        std::array<double, kMeasureChannels> energy;
        double azimuth, length;
    } cases[] = {
        {"C alone", {0, 0, 1, 0, 0, 0}, 0.0, 1.0},
        {"LF alone", {1, 0, 0, 0, 0, 0}, 30.0, 1.0},
        {"RS alone", {0, 0, 0, 0, 0, 2}, -110.0, 1.0},
        {"LF = RF", {1, 1, 0, 0, 0, 0}, 0.0, std::cos(30 * kDeg)},
        {"LF = LS", {1, 0, 0, 0, 1, 0}, 70.0, std::cos(40 * kDeg)},
        {"LS = RS: behind", {0, 0, 0, 0, 1, 1}, 180.0, std::cos(70 * kDeg)},
        {"the LFE has no direction", {0, 0, 1, 5, 0, 0}, 0.0, 1.0},
        {"silence", {0, 0, 0, 0, 0, 0}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EnergyVector v = energyVector(c.energy);
        EXPECT_NEAR(std::abs(v.azimuth), std::abs(c.azimuth), 1e-9);  // 180 and -180 are the same place
        if (std::abs(c.azimuth) < 179.0) {
            EXPECT_NEAR(v.azimuth, c.azimuth, 1e-9);
        }
        EXPECT_NEAR(v.length, c.length, 1e-12);
    }
}

TEST(UpmixMeasure, PositionsRunFromHardLeftToHardRightLinearly) {
    EXPECT_EQ(panAngle(0), 0.0);
    EXPECT_EQ(panAngle(kPanPositions - 1), 90.0);
    EXPECT_EQ(intendedAzimuth(0), 30.0);
    EXPECT_EQ(intendedAzimuth(kPanPositions / 2), 0.0);
    EXPECT_EQ(intendedAzimuth(kPanPositions - 1), -30.0);
    EXPECT_DOUBLE_EQ(intendedAzimuth(3), 7.5);  // a source 7.5 degrees left of centre
}

double energy(const std::vector<float>& x, int64_t from, int64_t to) {
    double e = 0.0;
    for (int64_t i = from; i < to; ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
}

// Constant power, L/R ratio cot(phi)^2, the ambience uncorrelated and at the
// same total energy, the same material for the same seed.
TEST(UpmixMeasure, MaterialIsPannedAtConstantPowerThenAmbience) {
    const UpmixMaterial m = makeUpmixMaterial(48000.0, 0.5);
    ASSERT_EQ(m.segment, 24000);
    ASSERT_EQ(m.frames(), 24000 * (kPanPositions + 1));
    const double reference = energy(m.left, 0, m.segment);
    EXPECT_NEAR(reference / m.segment, 0.01, 1e-6);  // -20 dBFS RMS
    for (int p = 0; p < kPanPositions; ++p) {
        SCOPED_TRACE(p);
        const int64_t a = p * m.segment, b = a + m.segment;
        const double l = energy(m.left, a, b), r = energy(m.right, a, b), phi = panAngle(p) * kDeg;
        EXPECT_NEAR((l + r) / reference, 1.0, 1e-5);
        EXPECT_NEAR(l / (l + r), std::cos(phi) * std::cos(phi), 1e-5);
    }
    const int64_t a = kPanPositions * m.segment, b = a + m.segment;
    double lr = 0.0;
    for (int64_t i = a; i < b; ++i) lr += static_cast<double>(m.left[i]) * m.right[i];
    const double l = energy(m.left, a, b), r = energy(m.right, a, b);
    EXPECT_NEAR((l + r) / reference, 1.0, 1e-5);
    EXPECT_LT(std::abs(lr) / std::sqrt(l * r), 0.05);
    const UpmixMaterial again = makeUpmixMaterial(48000.0, 0.5);
    EXPECT_EQ(again.left, m.left);
    EXPECT_EQ(again.right, m.right);
    EXPECT_NE(makeUpmixMaterial(48000.0, 0.5, 2).left, m.left);
}

// A synthetic 5.1 of the material: each channel a function of (L, R) at frame i.
struct Synthetic {
    std::array<std::vector<float>, kMeasureChannels> planes;
    std::array<const float*, kMeasureChannels> pointers() const {
        std::array<const float*, kMeasureChannels> p;
        for (int c = 0; c < kMeasureChannels; ++c) p[c] = planes[c].data();
        return p;
    }
};
Synthetic make(const UpmixMaterial& m, const std::function<void(float l, float r, float* six)>& f) {
    Synthetic s;
    for (auto& p : s.planes) p.resize(m.left.size());
    for (std::size_t i = 0; i < m.left.size(); ++i) {
        float six[kMeasureChannels] = {};
        f(m.left[i], m.right[i], six);
        for (int c = 0; c < kMeasureChannels; ++c) s.planes[c][i] = six[c];
    }
    return s;
}

TEST(UpmixMeasure, FiguresOfSyntheticUpmixes) {
    const UpmixMaterial m = makeUpmixMaterial(48000.0, 1.0);
    // The stereo pair on LF and RF as it is: the fold-down is the input itself.
    {
        SCOPED_TRACE("L on LF, R on RF");
        const Synthetic s = make(m, [](float l, float r, float* o) { o[0] = l, o[1] = r; });
        const UpmixFigures f = measureUpmix(m, s.pointers(), m.frames());
        for (int p = 0; p < kPanPositions; ++p) {
            // Energies cos^2 and sin^2 of the pan angle on speakers at +-30 degrees.
            const double phi = panAngle(p) * kDeg, c2 = std::cos(phi) * std::cos(phi), s2 = 1.0 - c2;
            const double x = std::cos(30 * kDeg), y = (c2 - s2) * std::sin(30 * kDeg);
            EXPECT_NEAR(f.positions[p].azimuth, std::atan2(y, x) / kDeg, 1e-3) << p;
            EXPECT_NEAR(f.positions[p].spread, 1.0 - std::hypot(x, y), 1e-4) << p;
            EXPECT_NEAR(f.positions[p].share[0], c2, 1e-4) << p;
        }
        EXPECT_NEAR(f.positions[0].error, 0.0, 1e-3);
        EXPECT_NEAR(f.positions[4].error, 0.0, 1e-3);
        EXPECT_NEAR(f.positions[2].error, std::atan2(std::cos(45 * kDeg) * 0.5, std::cos(30 * kDeg)) / kDeg - 15.0,
                    1e-3);
        EXPECT_EQ(f.ambienceToSurrounds, 0.0);
        for (const FoldDownSide& side : f.foldDown) {
            EXPECT_NEAR(side.levelDb, 0.0, 1e-6);
            EXPECT_NEAR(side.correlation, 1.0, 1e-6);
            EXPECT_EQ(side.lag, 0);
        }
        EXPECT_NEAR(f.loudnessDifference, 0.0, 0.01);
    }
    // Everything in C: at 0 degrees with no spread; ambience nowhere behind.
    {
        SCOPED_TRACE("L + R in C");
        const Synthetic s = make(m, [](float l, float r, float* o) { o[2] = l + r; });
        const UpmixFigures f = measureUpmix(m, s.pointers(), m.frames());
        for (const PositionFigures& p : f.positions) {
            EXPECT_NEAR(p.azimuth, 0.0, 1e-9);
            EXPECT_NEAR(p.spread, 0.0, 1e-12);
            EXPECT_NEAR(p.error, std::abs(p.intended), 1e-9);
        }
        EXPECT_NEAR(f.meanError, 30.0 * (2 * (1.0 + 0.75 + 0.5 + 0.25)) / 9.0, 1e-9);
        EXPECT_NEAR(f.maxError, 30.0, 1e-9);
    }
    // L on LS and R on RS, 100 samples late: hard left at +110, the ambience
    // all behind, the fold-down found at its lag 3 dB down (0.707 LS).
    {
        SCOPED_TRACE("L on LS, R on RS, delayed");
        Synthetic s = make(m, [](float l, float r, float* o) { o[4] = l, o[5] = r; });
        for (int c : {4, 5}) {
            s.planes[c].insert(s.planes[c].begin(), 100, 0.0f);
            s.planes[c].resize(m.left.size());
        }
        const UpmixFigures f = measureUpmix(m, s.pointers(), m.frames());
        EXPECT_NEAR(f.positions[0].azimuth, 110.0, 1e-3);
        EXPECT_NEAR(f.positions[0].error, 80.0, 1e-3);
        EXPECT_NEAR(f.ambienceToSurrounds, 1.0, 1e-12);
        for (const FoldDownSide& side : f.foldDown) {
            EXPECT_NEAR(side.levelDb, 20.0 * std::log10(0.70710678), 0.01);
            EXPECT_GT(side.correlation, 0.999);
            EXPECT_EQ(side.lag, 100);
        }
    }
}

// A file shorter than the material counts as silence past its end.
TEST(UpmixMeasure, ShortUpmixIsSilenceAtItsEnd) {
    const UpmixMaterial m = makeUpmixMaterial(48000.0, 0.5);
    const Synthetic s = make(m, [](float l, float r, float* o) { o[0] = l, o[1] = r; });
    const UpmixFigures f = measureUpmix(m, s.pointers(), 4 * m.segment);
    EXPECT_GT(f.positions[3].share[0], 0.0);
    EXPECT_EQ(f.positions[5].spread, 1.0);  // nothing there: no vector
    EXPECT_EQ(f.ambienceToSurrounds, 0.0);
}

}  // namespace
