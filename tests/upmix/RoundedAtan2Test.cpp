// SPDX-License-Identifier: GPL-3.0-or-later
// The vectorised atan2 rounded to single precision, every CPU variant this
// machine runs, against the C library's (float)atan2(double(y), double(x)):
// bit for bit on random pairs over every exponent range and sign, and on a
// table of edge classes crossed with each other; its double approximation
// within the error bound its rounding test relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Floats.h"
#include "RoundedAtan2.h"
#include "CpuVariants.h"

namespace {

// The approximation itself, as each variant builds it (the wide ones with
// fused multiply-adds), to check its bound: lane 0 of atan2(y, x).
#define QF_CPU_VARIANT_SOURCE "RoundedAtan2Approximation.inc"
#include "CpuVariantBlocks.inc"

using Approximation = quillfen::CpuVariantOf<double (*)(float y, float x)>;

constexpr Approximation kApproximations[] = {
    {quillfen::CpuVariant::Portable, &portable::approximate},
#if QF_COMPILED_UP_TO >= QF_CPU_VARIANT_AVX2
    {quillfen::CpuVariant::Avx2, &avx2::approximate},
#endif
#if QF_COMPILED_UP_TO >= QF_CPU_VARIANT_AVX512
    {quillfen::CpuVariant::Avx512, &avx512::approximate},
#endif
};

std::vector<Approximation> approximations() {
    Approximation list[std::size(kApproximations)];
    const int count = quillfen::runnableVariants(kApproximations, list, quillfen::kCompiledUpTo);
    return {list, list + count};
}

using quillfen::angles::RoundedAtan2Variant;

using qftest::atan2Rounded;
using qftest::bits;
float fromBits(uint32_t b) { return std::bit_cast<float>(b); }

std::vector<RoundedAtan2Variant> variants() {
    RoundedAtan2Variant list[quillfen::angles::kMaxAtan2Variants];
    const int count = quillfen::angles::roundedAtan2Variants(list);
    return {list, list + count};
}

// Runs every variant over (y, x) and reports the first few pairs whose
// result differs from the library's in any bit.
void expectLibraryBits(const std::vector<float>& y, const std::vector<float>& x, const std::string& what) {
    std::vector<float> expected(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) expected[i] = atan2Rounded(y[i], x[i]);
    for (const RoundedAtan2Variant& v : variants()) {
        SCOPED_TRACE(std::string(quillfen::cpuVariantName(v.variant)) + ", " + what);
        std::vector<float> out(y.size(), fromBits(0x7fc0dead));
        v.run(y.data(), x.data(), out.data(), static_cast<int32_t>(y.size()));
        int reported = 0;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < y.size(); ++i) {
            if (bits(out[i]) == bits(expected[i])) continue;
            ++wrong;
            if (reported++ < 5)
                ADD_FAILURE() << std::hexfloat << "atan2(" << y[i] << ", " << x[i] << ") gave " << out[i]
                              << ", the library " << expected[i];
        }
        EXPECT_EQ(wrong, 0u) << "of " << y.size() << " pairs";
    }
}

// Random pairs of three kinds, a million each: any finite bit pattern (every
// exponent from the subnormals to the largest, both signs); the two within a
// few binades of each other (audio magnitudes and frequencies, ratios near 1
// where the reduction changes interval); and x = +-y with a few ulps apart.
TEST(RoundedAtan2, MatchesTheLibraryOnRandomPairsOfEveryRange) {
    constexpr std::size_t kPairs = 1 << 20;
    std::mt19937 rng(20261231);
    std::uniform_int_distribution<uint32_t> pattern(0, 0xffffffffu);
    auto finite = [&] {
        for (;;) {
            const float v = fromBits(pattern(rng));
            if (std::isfinite(v)) return v;
        }
    };
    std::uniform_int_distribution<int> near(-3, 3), ulps(-4, 4), coin(0, 1);
    std::vector<float> y(kPairs), x(kPairs);

    for (std::size_t i = 0; i < kPairs; ++i) y[i] = finite(), x[i] = finite();
    expectLibraryBits(y, x, "any finite bits");

    for (std::size_t i = 0; i < kPairs; ++i) {
        y[i] = finite();
        const float scaled = std::ldexp(y[i], near(rng)) * (1.0f + float(pattern(rng) >> 9) * 0x1p-23f);
        x[i] = coin(rng) ? scaled : -scaled;
        if (!std::isfinite(x[i])) x[i] = 1.0f;
    }
    expectLibraryBits(y, x, "within a few binades");

    for (std::size_t i = 0; i < kPairs; ++i) {
        y[i] = finite();
        const float other = fromBits(bits(y[i]) + static_cast<uint32_t>(ulps(rng)));
        x[i] = std::isfinite(other) ? (coin(rng) ? other : -other) : y[i];
    }
    expectLibraryBits(y, x, "equal magnitudes within 4 ulps");
}

// Every pair of a table of edge classes: zeros of both signs, the smallest
// and largest subnormals, the smallest normal, values near 1, the largest
// finite value, infinities, NaN with and without a payload and sign. Also
// each at the lengths that end in a partial group of lanes.
TEST(RoundedAtan2, MatchesTheLibraryOnEveryPairOfEdgeClasses) {
    const float inf = std::numeric_limits<float>::infinity();
    const float edges[] = {0.0f,
                           fromBits(0x00000001),
                           fromBits(0x007fffff),
                           FLT_MIN,
                           0x1p-100f,
                           0.4142135f,
                           0.41421357f,
                           0.9999999f,
                           1.0f,
                           1.0000001f,
                           2.4142137f,
                           3.0f,
                           0x1p100f,
                           FLT_MAX,
                           inf,
                           std::numeric_limits<float>::quiet_NaN(),
                           fromBits(0x7fc12345),
                           fromBits(0x7f800001)};
    std::vector<float> values;
    for (float e : edges) values.push_back(e), values.push_back(-e);
    std::vector<float> y, x;
    for (float a : values)
        for (float b : values) y.push_back(a), x.push_back(b);
    expectLibraryBits(y, x, "edge classes");
    for (std::size_t n = 0; n <= 19; ++n) {
        std::vector<float> ys(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
        std::vector<float> xs(x.begin() + 40, x.begin() + 40 + static_cast<std::ptrdiff_t>(n));
        expectLibraryBits(ys, xs, "length " + std::to_string(n));
    }
}

// The result may overwrite either input, and nothing past n is written.
TEST(RoundedAtan2, WritesInPlaceAndOnlyTheFirstN) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    for (const RoundedAtan2Variant& v : variants()) {
        SCOPED_TRACE(quillfen::cpuVariantName(v.variant));
        for (int32_t n : {1, 7, 33}) {
            std::vector<float> y(static_cast<std::size_t>(n) + 1), x(y.size());
            for (std::size_t i = 0; i < y.size(); ++i) y[i] = value(rng), x[i] = value(rng);
            std::vector<float> expected(y.size());
            for (std::size_t i = 0; i < y.size(); ++i) expected[i] = atan2Rounded(y[i], x[i]);
            const float guard = y.back();
            v.run(y.data(), x.data(), y.data(), n);
            for (int32_t i = 0; i < n; ++i)
                EXPECT_EQ(bits(y[static_cast<std::size_t>(i)]), bits(expected[static_cast<std::size_t>(i)]));
            EXPECT_EQ(bits(y.back()), bits(guard));
        }
    }
}

// The rounding test is sound only while the approximation stays within its
// stated bound, 3e-12 relative (see RoundedAtan2Lanes.inc); checked against
// the extended-precision atan2l (64-bit significand) on random finite pairs
// of every range and on ratios around the reduction's interval ends.
TEST(RoundedAtan2, ApproximationStaysWithinItsBound) {
    constexpr double kBound = 3e-12;
    for (const Approximation& approximation : approximations()) {
        SCOPED_TRACE(quillfen::cpuVariantName(approximation.variant));
        std::mt19937 rng(99);
        std::uniform_int_distribution<uint32_t> pattern(0, 0xffffffffu);
        std::uniform_real_distribution<double> ratio(0.38, 0.45);
        double worst = 0.0;
        for (int i = 0; i < 400000; ++i) {
            float y = fromBits(pattern(rng)), x = fromBits(pattern(rng));
            if (!std::isfinite(y) || !std::isfinite(x)) continue;
            if (i % 4 == 1) x = static_cast<float>(double(y) / ratio(rng));  // t near tan(pi/8)
            if (i % 4 == 2) x = static_cast<float>(double(y) * ratio(rng));  // 1/t near tan(pi/8)
            if (!std::isfinite(x)) continue;
            const double r = approximation.run(y, x);
            const long double truth = std::atan2(static_cast<long double>(y), static_cast<long double>(x));
            if (truth == 0.0L) {  // exactly +-0 (y = +-0): the sign is checked bit for bit above
                ASSERT_EQ(r, 0.0) << y << " " << x;
                continue;
            }
            const double error = static_cast<double>(std::fabs((static_cast<long double>(r) - truth) / truth));
            worst = std::max(worst, error);
            ASSERT_LE(error, kBound) << std::hexfloat << "atan2(" << y << ", " << x << ")";
        }
        char text[32];
        std::snprintf(text, sizeof text, "%.3e", worst);  // to_string's fixed format shows 0.000000
        RecordProperty(std::string("worst_relative_error_") + quillfen::cpuVariantName(approximation.variant), text);
    }
}

}  // namespace
