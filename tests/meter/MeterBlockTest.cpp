// SPDX-License-Identifier: GPL-3.0-or-later
// The meter's block kernel against the model, field by field and bit for bit,
// and the counter past the range of a signed 32-bit count.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "MeterBlock.h"
#include "MeterModel.h"
#include "TestSupport.h"

namespace {

using quillfen::meter::ChannelMeter;

void expectSame(const ChannelMeter& got, const qftest::Channel& want, const std::string& what) {
    EXPECT_EQ(got.sampleCount, want.count) << what;
    EXPECT_EQ(qftest::bits(got.peak), qftest::bits(want.peak)) << what;
    EXPECT_EQ(qftest::bits(got.peakDb), qftest::bits(want.peakDb)) << what;
    EXPECT_EQ(std::bit_cast<uint64_t>(got.sumOfSquares), std::bit_cast<uint64_t>(want.sum)) << what;
    EXPECT_EQ(std::bit_cast<uint64_t>(got.rms), std::bit_cast<uint64_t>(want.rms)) << what;
    EXPECT_EQ(std::bit_cast<uint64_t>(got.rmsDb), std::bit_cast<uint64_t>(want.rmsDb)) << what;
}

// Every variant of the kernel this CPU runs, any channel count (odd ones too)
// and block lengths that are not multiples of the vector widths: every figure
// equals the plain loop's.
TEST(MeterBlock, EveryVariantEqualsThePlainLoopBitForBit) {
    quillfen::meter::MeasureBlockFn variants[quillfen::meter::kMaxVariants];
    const int variantCount = quillfen::meter::measureBlockVariants(variants);
    for (int v = 0; v < variantCount; ++v) {
        std::mt19937 rng(20261231);
        for (uint32_t channels : {1u, 2u, 3u, 7u, 8u, 9u, 16u}) {
            std::vector<ChannelMeter> meters(channels);
            std::vector<qftest::Channel> model(channels);
            for (uint32_t n : {0u, 1u, 3u, 4u, 5u, 8u, 15u, 64u, 127u, 512u, 1001u}) {
                std::vector<std::vector<float>> in(channels, std::vector<float>(n)), out = in;
                for (auto& channel : in)
                    for (float& x : channel) x = qftest::wideSample(rng);
                std::vector<const float*> inPtrs;
                std::vector<float*> outPtrs;
                for (uint32_t ch = 0; ch < channels; ++ch) {
                    inPtrs.push_back(in[ch].data());
                    outPtrs.push_back(out[ch].data());
                }
                variants[v](inPtrs.data(), outPtrs.data(), channels, n, meters.data());
                for (ChannelMeter& m : meters) quillfen::meter::refreshDecibels(m);
                qftest::block(model, in, n);
                for (uint32_t ch = 0; ch < channels; ++ch) {
                    const std::string what = "variant " + std::to_string(v) + ", " + std::to_string(channels) +
                                             " channels, n " + std::to_string(n) + ", ch " + std::to_string(ch);
                    expectSame(meters[ch], model[ch], what);
                    for (uint32_t i = 0; i < n; ++i)
                        ASSERT_EQ(qftest::bits(out[ch][i]), qftest::bits(in[ch][i])) << what;
                }
            }
        }
    }
}

// Outputs that share their buffers with their inputs (in place): the same
// figures, and the samples unchanged.
TEST(MeterBlock, InPlaceBuffersGiveTheSameFigures) {
    quillfen::meter::MeasureBlockFn variants[quillfen::meter::kMaxVariants];
    const int variantCount = quillfen::meter::measureBlockVariants(variants);
    for (int v = 0; v < variantCount; ++v) {
        std::mt19937 rng(5);
        std::vector<std::vector<float>> buffers(8, std::vector<float>(203));
        for (auto& channel : buffers)
            for (float& x : channel) x = qftest::wideSample(rng);
        const auto original = buffers;
        std::vector<float*> ptrs;
        for (auto& channel : buffers) ptrs.push_back(channel.data());
        std::vector<ChannelMeter> meters(8);
        std::vector<qftest::Channel> model(8);
        variants[v](ptrs.data(), ptrs.data(), 8, 203, meters.data());
        qftest::block(model, original, 203);
        for (ChannelMeter& m : meters) quillfen::meter::refreshDecibels(m);
        for (uint32_t ch = 0; ch < 8; ++ch) {
            expectSame(meters[ch], model[ch], "variant " + std::to_string(v) + ", ch " + std::to_string(ch));
            EXPECT_EQ(buffers[ch], original[ch]);
        }
    }
}

// The data above is such that a reordered sum would be caught: adding the
// halves of one block separately does not give the one-by-one sum.
TEST(MeterBlock, TheRandomDataDistinguishesSummationOrders) {
    std::mt19937 rng(20261231);
    int differing = 0;
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<double> squares(512);
        for (double& s : squares) {
            const float x = qftest::wideSample(rng);
            s = static_cast<double>(x * x);
        }
        double sequential = 0.0, low = 0.0, high = 0.0;
        for (double s : squares) sequential += s;
        for (std::size_t i = 0; i < 256; ++i) low += squares[i];
        for (std::size_t i = 256; i < 512; ++i) high += squares[i];
        if (sequential != low + high) ++differing;
    }
    EXPECT_GT(differing, 10);
}

// Past 2^31 - 1 samples the count goes on in 64 bits and the average stays
// the mean of everything measured; below it the arithmetic is that of a
// signed 32-bit count converted to double.
TEST(MeterBlock, CountGoesPastTheSigned32BitRange) {
    const int64_t start = INT32_MAX - 10;
    const double startSum = 0.25 * static_cast<double>(start);  // as after `start` samples of 0.5
    std::vector<float> in(100, 0.5f), out(100);
    const float* inPtr = in.data();
    float* outPtr = out.data();

    ChannelMeter m;
    m.sampleCount = start;
    m.sumOfSquares = startSum;
    quillfen::meter::pickMeasureBlock()(&inPtr, &outPtr, 1, 10, &m);
    quillfen::meter::refreshDecibels(m);
    EXPECT_EQ(m.sampleCount, int64_t{INT32_MAX});
    const int32_t count32 = INT32_MAX;
    EXPECT_EQ(std::bit_cast<uint64_t>(m.rms),
              std::bit_cast<uint64_t>(std::sqrt((startSum + 10 * 0.25) / static_cast<double>(count32))));

    quillfen::meter::pickMeasureBlock()(&inPtr, &outPtr, 1, 100, &m);
    quillfen::meter::refreshDecibels(m);
    EXPECT_EQ(m.sampleCount, int64_t{INT32_MAX} + 100);
    EXPECT_GT(m.sampleCount, 0);
    EXPECT_NEAR(m.rms, 0.5, 1e-12);
    EXPECT_NEAR(m.rmsDb, 20.0 * std::log10(0.5), 1e-9);
}

// Rows keep 16 characters whatever the figures, with a right-aligned marker
// for values that are not finite.
TEST(MeterBlock, RowsForEveryKindOfValue) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        float peakDb;
        double rmsDb;
        const char* row;
    };
    const Case cases[] = {
        {-6.0206f, -9.0309, "    -6.0    -9.0"},
        {-110.0f, -110.0, "  -110.0  -110.0"},
        {0.0f, -3.0103, "    +0.0    -3.0"},
        {770.6f, 770.6, "  +770.6  +770.6"},
        {static_cast<float>(inf), inf, "    +inf    +inf"},
        {-6.0206f, nan, "    -6.0     nan"},
        {static_cast<float>(-nan), -inf, "     nan    -inf"},
    };
    for (const Case& c : cases) {
        char row[quillfen::meter::kRowLength + 8];
        std::memset(row, '#', sizeof row);
        quillfen::meter::formatRow(row, c.peakDb, c.rmsDb);
        EXPECT_STREQ(row, c.row);
        EXPECT_EQ(row[quillfen::meter::kRowLength + 1], '#');  // nothing past the NUL
    }
}

}  // namespace
