// SPDX-License-Identifier: GPL-3.0-or-later
// The true-peak limiter on its own: bit-exact unity where nothing nears the
// ceiling, the ceiling held on bursts (by the true-peak detector on the
// output, at the 4x, 2x and 1x rates), the gain's steps bounded by the
// attack ramp, and the output time-aligned with the input and as long.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Limiter.h"
#include "TruePeak.h"

namespace qftest {
namespace {

using quillfen::cli::Limiter;
using quillfen::cli::TruePeakDetector;

// Interleaved noise at `amplitude` with, from frame `burstAt` for `burstFrames`
// frames, a burst `burstGain` times louder (a sine near fs/4 plus noise, whose
// interpolated peaks pass the sample peaks).
std::vector<float> programme(int channels, std::size_t frames, double amplitude, std::size_t burstAt,
                             std::size_t burstFrames, double burstGain, uint32_t seed) {
    std::vector<float> x(frames * static_cast<std::size_t>(channels));
    uint32_t s = seed * 2654435761u + 7u;
    for (std::size_t i = 0; i < frames; ++i) {
        const bool burst = i >= burstAt && i < burstAt + burstFrames;
        for (int c = 0; c < channels; ++c) {
            s = s * 1664525u + 1013904223u;
            const double noise = static_cast<double>(s >> 8) / 16777216.0 - 0.5;
            double v = amplitude * 2.0 * noise;
            if (burst)
                v = burstGain * amplitude *
                    (0.7 * std::sin(0.49 * 3.14159265358979 * static_cast<double>(i) + c) + 0.3 * noise);
            x[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = static_cast<float>(v);
        }
    }
    return x;
}

// The whole input through the limiter in uneven pieces, then flushed.
std::vector<float> limit(Limiter& limiter, const std::vector<float>& in) {
    const auto ch = static_cast<std::size_t>(limiter.channels());
    const std::size_t frames = in.size() / ch;
    std::vector<float> out(in.size() + 1), scratch((frames + static_cast<std::size_t>(limiter.delay())) * ch);
    std::size_t made = 0;
    static const std::size_t pieces[] = {1, 37, 4096, 1000, 513};
    for (std::size_t at = 0, k = 0; at < frames; ++k) {
        const std::size_t n = std::min(pieces[k % 5], frames - at);
        const int64_t got = limiter.process(&in[at * ch], static_cast<int64_t>(n), scratch.data());
        std::copy_n(scratch.begin(), static_cast<std::size_t>(got) * ch,
                    out.begin() + static_cast<std::ptrdiff_t>(made * ch));
        made += static_cast<std::size_t>(got);
        at += n;
    }
    const int64_t got = limiter.flush(scratch.data());
    std::copy_n(scratch.begin(), static_cast<std::size_t>(got) * ch,
                out.begin() + static_cast<std::ptrdiff_t>(made * ch));
    made += static_cast<std::size_t>(got);
    out.resize(made * ch);
    return out;
}

float truePeakOf(const std::vector<float>& x, int channels, double rate) {
    TruePeakDetector detector(channels, rate);
    detector.accumulate(x.data(), static_cast<int64_t>(x.size() / static_cast<std::size_t>(channels)));
    detector.flush();
    return *std::max_element(detector.maxima().begin(), detector.maxima().end());
}

TEST(Limiter, UnityBitExactWhereNothingNearsTheCeiling) {
    for (int channels : {1, 2, 6}) {
        SCOPED_TRACE(channels);
        const std::vector<float> in = programme(channels, 48000, 0.1, 0, 0, 1.0, 3);
        Limiter limiter(channels, 48000.0, std::pow(10.0, -1.0 / 20.0));
        const std::vector<float> out = limit(limiter, in);
        ASSERT_EQ(out.size(), in.size());
        EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
        EXPECT_EQ(limiter.stats().limitedFrames, 0);
        EXPECT_EQ(limiter.stats().deepestDb, 0.0);
    }
}

// Bursts 3 to 12 dB over the ceiling at the three oversampling factors: the
// output's true peak stays under the ceiling, the gain (output / input) stays
// between the deepest reduction and 1 everywhere (a frame out of place would
// show as a ratio far outside it), its steps stay within one attack ramp's,
// and the quiet stretch before the burst is untouched.
TEST(Limiter, HoldsTheCeilingSmoothlyAndInTime) {
    struct Case {
        double rate;
        int channels;
        double ceilingDb, burstDb;
    } cases[] = {{48000, 2, -1.0, 6.0}, {44100, 6, -2.0, 12.0}, {96000, 2, -1.0, 3.0}, {192000, 1, -0.5, 6.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.rate);
        const double ceiling = std::pow(10.0, k.ceilingDb / 20.0);
        const auto frames = static_cast<std::size_t>(k.rate);
        const std::size_t burstAt = frames / 2, burstFrames = frames / 20;
        // The quiet part at 12 dB under the ceiling, the burst burstDb over it.
        const double quiet = ceiling / 4.0;
        const std::vector<float> in = programme(k.channels, frames, quiet, burstAt, burstFrames,
                                                4.0 * std::pow(10.0, k.burstDb / 20.0), 11);
        Limiter limiter(k.channels, k.rate, ceiling);
        const std::vector<float> out = limit(limiter, in);
        ASSERT_EQ(out.size(), in.size());
        EXPECT_LE(truePeakOf(out, k.channels, k.rate), ceiling);
        EXPECT_GT(truePeakOf(in, k.channels, k.rate), ceiling * std::pow(10.0, (k.burstDb - 2.0) / 20.0));
        EXPECT_GT(limiter.stats().limitedFrames, 0);
        EXPECT_LT(limiter.stats().deepestDb, -k.burstDb + 2.0);

        const double deepest = std::pow(10.0, limiter.stats().deepestDb / 20.0);
        const auto ch = static_cast<std::size_t>(k.channels);
        const double attack = std::round(0.0015 * k.rate);
        double previous = 1.0, largestStep = 0.0;
        for (std::size_t i = 0; i < frames; ++i) {
            // One channel's ratio gives the frame's gain (all channels share it).
            const float x = in[i * ch], y = out[i * ch];
            if (std::fabs(x) < 1e-3f) continue;
            const double g = static_cast<double>(y) / static_cast<double>(x);
            ASSERT_GE(g, deepest - 1e-6) << "frame " << i;
            ASSERT_LE(g, 1.0 + 1e-6) << "frame " << i;
            largestStep = std::max(largestStep, std::fabs(g - previous));
            previous = g;
        }
        // The attack ramps the whole reduction over `attack` frames; the
        // gain is sampled where the input is not near zero, a few frames apart.
        EXPECT_LE(largestStep, 4.0 * (1.0 - deepest) / attack);
        const std::size_t untouched = burstAt - static_cast<std::size_t>(limiter.delay()) - 1;
        EXPECT_TRUE(std::equal(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(untouched * ch), out.begin()));
    }
}

// A level that decays slowly from 6 dB over the ceiling to under it: the
// gain each frame needs rises frame by frame, the longest run the sliding
// minimum holds (a full window of them); the ceiling holds throughout and the gain never rises
// above 1 nor falls below the deepest reduction.
TEST(Limiter, HoldsASlowlyDecayingPeak) {
    const double rate = 48000.0, ceiling = std::pow(10.0, -1.0 / 20.0);
    const std::size_t frames = 24000;
    std::vector<float> in(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double envelope = 2.0 * ceiling * std::exp(-static_cast<double>(i) / 3000.0);
        const double v = envelope;  // no oscillation: each frame a little lower than the one before
        in[2 * i] = static_cast<float>(v);
        in[2 * i + 1] = static_cast<float>(0.5 * v);
    }
    // A release (0.5 ms) faster than the window, so that the held minimum
    // alone keeps the ceiling.
    Limiter limiter(2, rate, ceiling, 0.0015, 0.0005);
    const std::vector<float> out = limit(limiter, in);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_LE(truePeakOf(out, 2, rate), ceiling);
    const double deepest = std::pow(10.0, limiter.stats().deepestDb / 20.0);
    EXPECT_LT(limiter.stats().deepestDb, -5.0);
    for (std::size_t i = 0; i < frames; ++i) {
        if (std::fabs(in[2 * i]) < 1e-2f) continue;
        const double g = static_cast<double>(out[2 * i]) / static_cast<double>(in[2 * i]);
        ASSERT_GE(g, deepest - 1e-6) << "frame " << i;
        ASSERT_LE(g, 1.0 + 1e-6) << "frame " << i;
        ASSERT_NEAR(static_cast<double>(out[2 * i + 1]) / static_cast<double>(in[2 * i + 1]), g, 1e-5) << "linked";
    }
}

}  // namespace
}  // namespace qftest
