// SPDX-License-Identifier: GPL-3.0-or-later
// The STFT library on its own: resynthesis of unchanged magnitudes with
// their own phase gives the input back, and the frequency stream reports the
// frequency of a sine that sits between two bins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <numbers>
#include <vector>

#include "Reconstruction.h"
#include "Stft.h"

namespace {

using qftest::errorDb;
using quillfen::stft::Analyser;
using quillfen::stft::StftShape;
using quillfen::stft::Synthesiser;

std::vector<float> testSignal(std::size_t length) {
    std::vector<float> x(length);
    uint32_t state = 12345;
    for (std::size_t i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
        x[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 1234.5 * static_cast<double>(i) / 48000.0) +
                                  0.4 * noise);
    }
    return x;
}

// Runs x through analysis and resynthesis; returns the output aligned with x.
std::vector<float> roundTrip(const StftShape& shape, const std::vector<float>& x) {
    Analyser analyser(shape);
    Synthesiser synthesiser(shape);
    const std::size_t hop = static_cast<std::size_t>(shape.hop());
    const std::size_t latency = static_cast<std::size_t>(shape.latency());
    std::vector<float> padded(x);
    padded.resize(x.size() + latency + hop, 0.0f);
    std::vector<float> y;
    for (std::size_t start = 0; start + hop <= padded.size(); start += hop) {
        analyser.push(&padded[start]);
        const float* out = synthesiser.add(analyser.magnitude(), analyser.phasors());
        y.insert(y.end(), out, out + hop);
    }
    qftest::alignWithInput(y, latency, x.size());
    return y;
}

TEST(Stft, UnchangedMagnitudesReconstructTheInputAtEverySizeAndOverlap) {
    for (int size : {512, 1024, 2048, 4096, 8192, 16384}) {
        for (int overlap : {2, 4, 8, 16}) {
            const StftShape shape{size, overlap, 48000.0};
            const std::vector<float> x = testSignal(static_cast<std::size_t>(3 * size + 777));
            const std::vector<float> y = roundTrip(shape, x);
            EXPECT_LT(errorDb(x, y), -90.0) << "fft " << size << " overlap " << overlap;
            // Also sample by sample, at the very first and very last samples.
            EXPECT_NEAR(y.front(), x.front(), 1e-4f) << size << "/" << overlap;
            EXPECT_NEAR(y.back(), x.back(), 1e-4f) << size << "/" << overlap;
        }
    }
}

TEST(Stft, FrequencyStreamGivesTheSineFrequencyBetweenBins) {
    // 1000.7 Hz lies between bins at 48 kHz / 2048 = 23.4375 Hz spacing.
    for (int overlap : {2, 4, 8, 16}) {
        const StftShape shape{2048, overlap, 48000.0};
        Analyser analyser(shape);
        const double hz = 1000.7;
        std::vector<float> hop(static_cast<std::size_t>(shape.hop()));
        int64_t n = 0;
        for (int frame = 0; frame < 3 * overlap; ++frame) {
            for (float& s : hop)
                s = static_cast<float>(0.5 *
                                       std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n++) / 48000.0));
            analyser.push(hop.data());
        }
        const int peakBin = static_cast<int>(std::lround(hz / (48000.0 / 2048)));
        EXPECT_NEAR(analyser.frequency()[peakBin], hz, 0.05) << "overlap " << overlap;
        // A neighbouring bin sees the same sine one bin away from its centre;
        // at overlap 2 a phase advance tells only +-1 bin apart, so the check
        // starts at overlap 4.
        if (overlap >= 4) {
            EXPECT_NEAR(analyser.frequency()[peakBin + 1], hz, 1.0) << "overlap " << overlap;
        }
        // The magnitude of a full-window sine reads about its amplitude (Hann
        // scalloping between bins stays within 1.5 dB).
        EXPECT_GT(analyser.magnitude()[peakBin], 0.5 * 0.84);
        EXPECT_LT(analyser.magnitude()[peakBin], 0.5 * 1.01);
    }
}

// Streams of every output of one analysis and resynthesis pass: magnitudes,
// frequencies and resynthesised samples, frame after frame.
struct Streams {
    std::vector<float> magnitude, frequency, samples;
};

Streams run(Analyser& analyser, Synthesiser& synthesiser, const std::vector<float>& x) {
    const StftShape& shape = analyser.shape();
    const std::size_t hop = static_cast<std::size_t>(shape.hop()), bins = static_cast<std::size_t>(shape.bins());
    Streams s;
    for (std::size_t start = 0; start + hop <= x.size(); start += hop) {
        analyser.push(&x[start]);
        s.magnitude.insert(s.magnitude.end(), analyser.magnitude(), analyser.magnitude() + bins);
        s.frequency.insert(s.frequency.end(), analyser.frequency(), analyser.frequency() + bins);
        const float* out = synthesiser.add(analyser.magnitude(), analyser.phasors());
        s.samples.insert(s.samples.end(), out, out + hop);
    }
    return s;
}

// A host that changes the shape on its audio thread builds for the largest
// size once and reshapes: after any earlier shape and signal, a reshaped pair
// gives exactly what a pair built for the shape gives.
TEST(Stft, ReshapedTransformsEqualFreshOnesBitForBit) {
    const std::vector<float> x = testSignal(40000);
    const StftShape first{16384, 16, 44100.0};
    Analyser reusedAnalyser(first, true, 16384);
    Synthesiser reusedSynthesiser(first, 16384);
    (void)run(reusedAnalyser, reusedSynthesiser, x);  // leaves history and overlap-add state behind
    for (const StftShape shape :
         {StftShape{512, 2, 48000.0}, StftShape{2048, 4, 48000.0}, StftShape{1024, 16, 96000.0},
          StftShape{8192, 8, 48000.0}, StftShape{16384, 2, 48000.0}, StftShape{4096, 4, 44100.0}}) {
        SCOPED_TRACE(std::to_string(shape.fftSize) + "/" + std::to_string(shape.overlap));
        Analyser freshAnalyser(shape);
        Synthesiser freshSynthesiser(shape);
        const Streams expected = run(freshAnalyser, freshSynthesiser, x);
        reusedAnalyser.reshape(shape);
        reusedSynthesiser.reshape(shape);
        const Streams got = run(reusedAnalyser, reusedSynthesiser, x);
        ASSERT_FALSE(expected.samples.empty());
        EXPECT_EQ(0, std::memcmp(expected.magnitude.data(), got.magnitude.data(),
                                 expected.magnitude.size() * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(expected.frequency.data(), got.frequency.data(),
                                 expected.frequency.size() * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(expected.samples.data(), got.samples.data(), expected.samples.size() * sizeof(float)));
    }
}

// A host that keeps many frames has the results put into its own arrays:
// bit for bit what the transforms' own arrays hold, also across frames
// without frequencies, while those arrays keep what they held.
TEST(Stft, ResultsPutIntoTheCallersArraysEqualTheTransformsOwn) {
    const std::vector<float> x = testSignal(30000);
    using quillfen::stft::Complex;
    for (const StftShape shape : {StftShape{512, 2, 48000.0}, StftShape{2048, 4, 44100.0}, StftShape{4096, 2, 48000.0},
                                  StftShape{16384, 16, 48000.0}}) {
        SCOPED_TRACE(std::to_string(shape.fftSize) + "/" + std::to_string(shape.overlap));
        const std::size_t hop = static_cast<std::size_t>(shape.hop()), bins = static_cast<std::size_t>(shape.bins());
        Analyser own(shape), into(shape);
        Synthesiser ownOut(shape), intoOut(shape);
        std::vector<float> magnitude(bins, -1.0f), frequency(bins, -1.0f), samples(hop);
        std::vector<Complex> phasors(bins);
        int frame = 0, frames = 0;
        for (std::size_t start = 0; start + hop <= x.size(); start += hop, ++frame) {
            // Frames 3 to 5 without frequencies; from 6 on with them again.
            const bool frequencies = frame < 3 || frame > 5;
            own.setFrequencies(frequencies);
            into.setFrequencies(frequencies);
            own.push(&x[start]);
            into.push(&x[start], {magnitude.data(), frequency.data(), phasors.data()});
            ASSERT_EQ(0, std::memcmp(own.magnitude(), magnitude.data(), bins * sizeof(float))) << frame;
            ASSERT_EQ(0, std::memcmp(own.phasors(), phasors.data(), bins * sizeof(Complex))) << frame;
            if (frequencies) {
                ASSERT_EQ(0, std::memcmp(own.frequency(), frequency.data(), bins * sizeof(float))) << frame;
            }
            const float* out = ownOut.add(own.magnitude(), own.phasors());
            intoOut.add(magnitude.data(), phasors.data(), samples.data());
            ASSERT_EQ(0, std::memcmp(out, samples.data(), hop * sizeof(float))) << frame;
            ++frames;
        }
        EXPECT_GT(frames, 8);
        // The analyser's own arrays are as reshape() left them.
        for (std::size_t k = 0; k < bins; ++k) ASSERT_EQ(into.magnitude()[k], 0.0f);
    }
}

TEST(Stft, OnlyTheOfferedSizesAndOverlapsAreAccepted) {
    using quillfen::stft::offeredFftSize;
    using quillfen::stft::offeredOverlap;
    for (int n : {512, 1024, 2048, 4096, 8192, 16384}) EXPECT_TRUE(offeredFftSize(n)) << n;
    for (int n : {0, -512, 256, 1000, 1536, 32768}) EXPECT_FALSE(offeredFftSize(n)) << n;
    for (int o : {2, 4, 8, 16}) EXPECT_TRUE(offeredOverlap(o)) << o;
    for (int o : {0, 1, 3, 6, 32}) EXPECT_FALSE(offeredOverlap(o)) << o;
}

}  // namespace
