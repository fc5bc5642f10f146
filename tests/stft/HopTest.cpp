// SPDX-License-Identifier: GPL-3.0-or-later
// The hop around a spectral plug-in wires it as its layout says: each
// plug-in input takes the frame of its channel, each output channel is the
// sum of its ports and takes the phase of its source, the sum of the left
// and right spectra among them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "Hop.h"
#include "Reconstruction.h"

namespace {

using qftest::errorDb;
using quillfen::stft::Analysis;
using quillfen::stft::kPhaseSum;
using quillfen::stft::Resynthesis;
using quillfen::stft::SpectralLayout;
using quillfen::stft::StftShape;
using Signals = std::vector<std::vector<float>>;  // [channel][sample]
using Frames = std::vector<std::vector<float>>;   // [port][bin]

std::vector<float> sine(double hz, double amplitude, std::size_t length) {
    std::vector<float> x(length);
    for (std::size_t i = 0; i < length; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
    return x;
}

std::vector<const float*> pointers(const Frames& frames) {
    std::vector<const float*> p;
    for (const auto& f : frames) p.push_back(f.data());
    return p;
}

std::vector<float*> pointers(Frames& frames) {
    std::vector<float*> p;
    for (auto& f : frames) p.push_back(f.data());
    return p;
}

// A plug-in's frame: its inputs in, its magnitude outputs to fill.
using Plugin = std::function<void(const Frames& freqIn, const Frames& magIn, Frames& magOut)>;

// Runs `in` through the hop around `plugin` as a host does, one hop at a
// time; returns the output channels aligned with the input.
Signals run(const SpectralLayout& layout, const StftShape& shape, const Signals& in, std::size_t magOuts,
            const Plugin& plugin) {
    Analysis analysis(layout, shape);
    Resynthesis resynthesis(layout, shape);
    const auto bins = static_cast<std::size_t>(shape.bins()), hop = static_cast<std::size_t>(shape.hop());
    const auto latency = static_cast<std::size_t>(shape.latency()), length = in.front().size();
    Frames freqIn(layout.freqFrom.size(), std::vector<float>(bins)),
        magIn(layout.magFrom.size(), std::vector<float>(bins));
    Frames magOut(magOuts, std::vector<float>(bins)), summed(layout.outputs.size(), std::vector<float>(bins));
    Signals out(layout.outputs.size());
    std::vector<std::vector<float>> hopIn(in.size(), std::vector<float>(hop));
    for (std::size_t at = 0; at < length + latency; at += hop) {
        for (std::size_t c = 0; c < in.size(); ++c)
            for (std::size_t i = 0; i < hop; ++i) hopIn[c][i] = at + i < length ? in[c][at + i] : 0.0f;
        analysis.push(pointers(static_cast<const Frames&>(hopIn)).data());
        quillfen::stft::feed(layout, analysis.frame(), bins, pointers(freqIn).data(), pointers(magIn).data());
        plugin(freqIn, magIn, magOut);
        for (std::size_t o = 0; o < layout.outputs.size(); ++o) {
            quillfen::stft::sumOutput(layout, o, pointers(static_cast<const Frames&>(magOut)).data(), bins,
                                      summed[o].data());
            const float* samples = resynthesis.add(o, summed[o].data(), analysis.frame());
            out[o].insert(out[o].end(), samples, samples + hop);
        }
    }
    for (auto& o : out) qftest::alignWithInput(o, latency, length);
    return out;
}

// Two channels crossed over in the plug-in: its frequency inputs take the
// other channel's, its first output carries the right channel, its other two
// half the left each. Every output channel gives back the input channel its
// ports carry, and only with the phase of that channel.
TEST(Hop, EachOutputIsTheSumOfItsPortsWithThePhaseOfItsSource) {
    const StftShape shape{1024, 4, 48000.0};
    const Signals in{sine(440.0, 0.5, 9000), sine(1234.5, 0.3, 9000)};
    SpectralLayout layout;
    layout.inputNames = {"L", "R"};
    layout.freqFrom = {1, 0};
    layout.magFrom = {0, 1};
    layout.outputs = {{"R", {0}, 1}, {"L", {1, 2}, 0}};
    int call = 0;
    float frequencyIn0 = 0.0f;  // Hz, at bin 26 (1218.75 Hz) in the middle of the signal
    const Signals out = run(layout, shape, in, 3, [&](const Frames& freqIn, const Frames& magIn, Frames& magOut) {
        if (++call == 20) frequencyIn0 = freqIn[0][26];
        magOut[0] = magIn[1];
        for (std::size_t k = 0; k < magIn[0].size(); ++k) magOut[1][k] = magOut[2][k] = 0.5f * magIn[0][k];
    });
    EXPECT_NEAR(frequencyIn0, 1234.5, 1.0) << "frequency input 0 takes channel R's";
    EXPECT_LT(errorDb(in[1], out[0]), -90.0);
    EXPECT_LT(errorDb(in[0], out[1]), -90.0);

    layout.outputs = {{"R", {0}, 0}};
    const Signals wrongPhase = run(layout, shape, in, 3,
                                   [](const Frames&, const Frames& magIn, Frames& magOut) { magOut[0] = magIn[1]; });
    EXPECT_GT(errorDb(in[1], wrongPhase[0]), -20.0) << "the phase comes from the output's own source";
}

// With one channel silent, the sum of the left and right spectra is the other
// channel's spectrum exactly: an output that borrows the sum's phase gives
// what one that borrows that channel's phase gives, whichever side it is on.
TEST(Hop, TheSumsPhaseIsThatOfTheLeftAndRightSpectraAdded) {
    const std::vector<float> x = sine(700.0, 0.4, 6000), silence(x.size(), 0.0f);
    for (const StftShape shape : {StftShape{512, 2, 48000.0}, StftShape{2048, 8, 48000.0}}) {
        for (std::size_t sounding : {0u, 1u}) {
            SCOPED_TRACE(std::to_string(shape.fftSize) + (sounding == 0 ? " left" : " right"));
            SpectralLayout layout;
            layout.inputNames = {"L", "R"};
            layout.magFrom = {0, 1};
            layout.outputs = {{"C", {0}, kPhaseSum}, {"L", {0}, 0}, {"R", {0}, 1}};
            const Signals in = sounding == 0 ? Signals{x, silence} : Signals{silence, x};
            const Signals out = run(layout, shape, in, 1, [](const Frames&, const Frames& magIn, Frames& magOut) {
                for (std::size_t k = 0; k < magIn[0].size(); ++k) magOut[0][k] = magIn[0][k] + magIn[1][k];
            });
            EXPECT_LT(errorDb(x, out[0]), -90.0);
            EXPECT_EQ(out[0], out[1 + sounding]);
            EXPECT_GT(errorDb(x, out[2 - sounding]), -20.0) << "the silent channel lends no phase";
        }
    }
}

}  // namespace
