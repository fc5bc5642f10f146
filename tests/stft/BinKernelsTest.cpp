// SPDX-License-Identifier: GPL-3.0-or-later
// The bin loops around the transforms, in every CPU variant this machine
// runs: our atan2 against the library's over the whole range of floats, and
// every variant bit for bit against the portable one.
#include "BinKernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace quillfen::stft {
namespace {

std::vector<const BinKernels*> variants() {
    int count = 0;
    const BinKernels* all = binKernelVariants(count);
    std::vector<const BinKernels*> out;
    for (int i = 0; i < count; ++i) out.push_back(&all[i]);
    return out;
}

// The error of `got` against the exact `want`, in units in the last place
// of the float nearest `want`.
double ulps(float got, double want) {
    const float nearest = static_cast<float>(want);
    const float a = std::fabs(nearest);
    const double ulp = a == 0.0f ? std::numeric_limits<float>::denorm_min()
                                 : static_cast<double>(std::nextafter(a, std::numeric_limits<float>::infinity())) - a;
    return std::fabs(static_cast<double>(got) - want) / ulp;
}

uint32_t nextRandom(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Pairs over the whole range: every exponent pairing of y and x in steps,
// each sign, with random mantissas; and a dense turn of the circle at unit
// radius, where the quadrant edges lie.
void sweepPairs(std::vector<float>& y, std::vector<float>& x) {
    uint32_t state = 12345;
    for (int ey = 1; ey < 255; ey += 3) {
        for (int ex = 1; ex < 255; ex += 3) {
            for (int j = 0; j < 8; ++j) {
                const uint32_t s = nextRandom(state);
                y.push_back(std::bit_cast<float>((s & 0x80000000u) | (uint32_t(ey) << 23) | (s & 0x7fffffu)));
                const uint32_t t = nextRandom(state);
                x.push_back(std::bit_cast<float>((t & 0x80000000u) | (uint32_t(ex) << 23) | (t & 0x7fffffu)));
            }
        }
    }
    constexpr int kTurn = 1 << 21;
    for (int i = 0; i < kTurn; ++i) {
        const double angle = 2.0 * std::numbers::pi * i / kTurn - std::numbers::pi;
        y.push_back(static_cast<float>(std::sin(angle)));
        x.push_back(static_cast<float>(std::cos(angle)));
    }
    // Denormals against normals and against each other.
    for (uint32_t m = 1; m < 0x800000u; m = m * 3 + 1) {
        const float d = std::bit_cast<float>(m);
        for (float other : {1.0f, -1.0f, 1e-38f, d, -d}) {
            y.push_back(d);
            x.push_back(other);
            y.push_back(other);
            x.push_back(-d);
        }
    }
}

TEST(BinKernels, Atan2IsWithinTwoUlpsOfTheExactValueOverTheWholeRange) {
    std::vector<float> y, x;
    sweepPairs(y, x);
    std::vector<float> got(y.size());
    for (const BinKernels* k : variants()) {
        k->atan2(y.data(), x.data(), got.data(), static_cast<int>(y.size()));
        double worst = 0.0;
        std::size_t at = 0;
        for (std::size_t i = 0; i < y.size(); ++i) {
            const double e = ulps(got[i], std::atan2(static_cast<double>(y[i]), static_cast<double>(x[i])));
            if (e > worst) worst = e, at = i;
        }
        EXPECT_LE(worst, 2.0) << cpuVariantName(k->variant) << ": atan2(" << y[at] << ", " << x[at]
                              << ") = " << got[at];
    }
}

TEST(BinKernels, Atan2GivesTheLibrarysSpecialValues) {
    constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float den = std::numeric_limits<float>::denorm_min();
    // y, x: zeros of both signs, infinities, NaN, denormals, the axes.
    const std::vector<std::pair<float, float>> cases = {
        {0.0f, 0.0f},  {-0.0f, 0.0f},  {0.0f, -0.0f}, {-0.0f, -0.0f}, {0.0f, 1.0f},  {-0.0f, 1.0f},
        {0.0f, -1.0f}, {-0.0f, -1.0f}, {1.0f, 0.0f},  {1.0f, -0.0f},  {-1.0f, 0.0f}, {-1.0f, -0.0f},
        {inf, inf},    {inf, -inf},    {-inf, inf},   {-inf, -inf},   {inf, 1.0f},   {-inf, -1.0f},
        {1.0f, inf},   {-1.0f, inf},   {1.0f, -inf},  {-1.0f, -inf},  {nan, 1.0f},   {1.0f, nan},
        {nan, nan},    {nan, inf},     {den, 1.0f},   {-den, 1.0f},   {den, -1.0f},  {den, den},
        {-den, -den},  {1.0f, den},    {1.0f, 1.0f},  {-1.0f, 1.0f},  {1.0f, -1.0f}, {-1.0f, -1.0f},
    };
    std::vector<float> y, x;
    for (const auto& [a, b] : cases) y.push_back(a), x.push_back(b);
    std::vector<float> got(y.size());
    for (const BinKernels* k : variants()) {
        k->atan2(y.data(), x.data(), got.data(), static_cast<int>(y.size()));
        for (std::size_t i = 0; i < y.size(); ++i) {
            const float want = std::atan2(y[i], x[i]);
            const std::string where = std::string(cpuVariantName(k->variant)) + ": atan2(" + std::to_string(y[i]) +
                                      ", " + std::to_string(x[i]) + ")";
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got[i])) << where;
                continue;
            }
            EXPECT_EQ(std::signbit(got[i]), std::signbit(want)) << where;
            EXPECT_LE(ulps(got[i], std::atan2(static_cast<double>(y[i]), static_cast<double>(x[i]))), 1.0) << where;
        }
    }
}

// Spectra with the bins a transform gives and those it should not: zeros,
// tiny and huge values, NaN.
std::vector<Complex> testSpectrum(int bins) {
    std::vector<Complex> s(static_cast<std::size_t>(bins));
    uint32_t state = 99;
    for (auto& v : s) {
        const float re = (static_cast<float>(nextRandom(state) >> 8) / 16777216.0f - 0.5f) * 200.0f;
        const float im = (static_cast<float>(nextRandom(state) >> 8) / 16777216.0f - 0.5f) * 200.0f;
        v = Complex(re, im);
    }
    s[0] = Complex(0.0f, 0.0f);
    s[1] = Complex(-0.0f, 0.0f);
    s[2] = Complex(1e-41f, -3e-42f);
    s[3] = Complex(3e37f, -2e38f);
    s[4] = Complex(std::numeric_limits<float>::quiet_NaN(), 1.0f);
    return s;
}

bool sameBits(const float* a, const float* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return false;
    return true;
}

TEST(BinKernels, EveryVariantGivesThePortableBits) {
    const std::vector<const BinKernels*> all = variants();
    for (int bins : {1, 7, 257, 2049}) {  // odd lengths: every loop's tail
        const std::vector<Complex> x = testSpectrum(std::max(bins, 5));
        const std::vector<Complex> later = testSpectrum(std::max(bins, 5) + 3);
        std::vector<float> expected(static_cast<std::size_t>(bins));
        for (int k = 0; k < bins; ++k) expected[static_cast<std::size_t>(k)] = 0.01f * k;
        struct Out {
            std::vector<float> magnitude, phase, previous, frequency;
            std::vector<Complex> phasors;
        };
        std::vector<Out> outs;
        for (const BinKernels* k : all) {
            const auto n = static_cast<std::size_t>(bins);
            Out o{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n), std::vector<float>(n),
                  std::vector<Complex>(n)};
            k->polar(x.data(), o.magnitude.data(), o.phasors.data(), 1.0f / 1024.0f, bins);
            k->phases(x.data(), o.phase.data(), bins);
            o.previous = o.phase;
            k->frequencies(later.data() + 3, o.previous.data(), expected.data(), o.frequency.data(), 11.71875f, 4.0f,
                           bins);
            outs.push_back(std::move(o));
        }
        for (std::size_t v = 1; v < outs.size(); ++v) {
            const auto n = static_cast<std::size_t>(bins);
            const char* name = cpuVariantName(all[v]->variant);
            EXPECT_TRUE(sameBits(outs[v].magnitude.data(), outs[0].magnitude.data(), n)) << name << " " << bins;
            EXPECT_TRUE(sameBits(outs[v].phase.data(), outs[0].phase.data(), n)) << name << " " << bins;
            EXPECT_TRUE(sameBits(outs[v].previous.data(), outs[0].previous.data(), n)) << name << " " << bins;
            EXPECT_TRUE(sameBits(outs[v].frequency.data(), outs[0].frequency.data(), n)) << name << " " << bins;
            EXPECT_TRUE(sameBits(reinterpret_cast<const float*>(outs[v].phasors.data()),
                                 reinterpret_cast<const float*>(outs[0].phasors.data()), 2 * n))
                << name << " " << bins;
        }
    }
}

// The loops of the resynthesis and the output sums: each element is one
// product or sum, in the portable order, in every variant.
TEST(BinKernels, ElementwiseLoopsRoundAsTheScalarOperations) {
    for (int n : {1, 13, 4097}) {
        const std::vector<Complex> x = testSpectrum(n + 5);
        std::vector<float> a(static_cast<std::size_t>(n)), b(a.size());
        for (int i = 0; i < n; ++i) {
            a[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)].real();
            b[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)].imag() * 1e-3f;
        }
        for (const BinKernels* k : variants()) {
            std::vector<float> product(a.size()), sum = b, added = b;
            std::vector<Complex> composed(a.size());
            k->product(a.data(), b.data(), product.data(), n);
            k->accumulate(a.data(), sum.data(), n);
            k->overlapAdd(a.data(), b.data(), added.data(), n);
            k->compose(b.data(), x.data(), 3.0f, composed.data(), n);
            for (std::size_t i = 0; i < a.size(); ++i) {
                const float want[] = {a[i] * b[i], b[i] + a[i], b[i] + a[i] * b[i], x[i].real() * (b[i] * 3.0f),
                                      x[i].imag() * (b[i] * 3.0f)};
                const float got[] = {product[i], sum[i], added[i], composed[i].real(), composed[i].imag()};
                EXPECT_TRUE(sameBits(got, want, 5)) << cpuVariantName(k->variant) << " element " << i << " of " << n;
            }
        }
    }
}

TEST(BinKernels, MagnitudesAndPhasorsAreTheCorrectlyRoundedOnes) {
    const std::vector<Complex> x = testSpectrum(300);
    std::vector<float> magnitude(x.size());
    std::vector<Complex> phasors(x.size());
    for (const BinKernels* k : variants()) {
        k->polar(x.data(), magnitude.data(), phasors.data(), 0.5f, static_cast<int>(x.size()));
        for (std::size_t i = 0; i < x.size(); ++i) {
            const float re = x[i].real(), im = x[i].imag();
            const float a = std::sqrt(re * re + im * im);  // the scalar reference, operation for operation
            const Complex unit = a > 0.0f ? Complex(re / a, im / a) : Complex(1.0f, 0.0f);
            const float want[] = {a * 0.5f, unit.real(), unit.imag()};
            const float got[] = {magnitude[i], phasors[i].real(), phasors[i].imag()};
            EXPECT_TRUE(sameBits(got, want, 3)) << cpuVariantName(k->variant) << " bin " << i;
        }
    }
}

}  // namespace
}  // namespace quillfen::stft
