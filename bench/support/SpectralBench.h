// SPDX-License-Identifier: GPL-3.0-or-later
// Shared parts of the spectral plug-in benchmarks: an instance of the built
// Corvel 4.6 library at FFT 2048 (1025 bins), overlap 4, 4 frames per call,
// driven through our host layer, and ns-per-bin figures with ratios against
// baselines timed in the same iterations.
#pragma once

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>
#include <memory>
#include <random>
#include <string>

#include "BiduleHost.h"
#include "CpuVariants.h"

namespace qfbench {

inline constexpr int32_t kFrames = 4;
inline constexpr int32_t kFftSize = 2048;
inline constexpr int32_t kBins = kFftSize / 2 + 1;
inline constexpr double kBinsPerCall = double(kFrames) * kBins;

// The built library, or the one QF_BENCH_CORVEL names (for instance a build
// without CPU dispatch, to see what other CPUs get).
inline quillfen::host::Library& corvel() {
    static quillfen::host::Library library(std::getenv("QF_BENCH_CORVEL") != nullptr ? std::getenv("QF_BENCH_CORVEL")
                                                                                     : QF_CORVEL_BUNDLE);
    return library;
}

// A fresh instance after the host's set-up (every default reported).
inline std::unique_ptr<quillfen::host::Instance> makeInstance(const char* className,
                                                              quillfen::host::Library& library = corvel()) {
    return library.create(library.find(className)->uniqueId,
                          quillfen::host::makeHostInfo(512, 48000.0, kFftSize, 4, kFrames));
}

// Magnitudes 0..4 on every magnitude input; frequencies 0..24 kHz on the
// first frequency input and within 200 Hz of it on the others.
inline void fillInputs(quillfen::host::Instance& in, uint32_t seed = 1) {
    using plogue::biduleSDK::PortKind;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> mag(0.0f, 4.0f), freq(0.0f, 24000.0f), spread(-200.0f, 200.0f);
    for (int32_t f = 0; f < kFrames; ++f) {
        for (uint32_t p = 0; p < in.count(PortKind::Magnitude, false); ++p)
            for (int32_t k = 0; k < kBins; ++k) in.magIn(p, f)[k] = mag(rng);
        const uint32_t freqPorts = in.count(PortKind::Frequency, false);
        for (int32_t k = 0; k < kBins && freqPorts > 0; ++k) {
            const float base = freq(rng);
            in.freqIn(0, f)[k] = base;
            for (uint32_t p = 1; p < freqPorts; ++p) in.freqIn(p, f)[k] = base + spread(rng);
        }
    }
}

// A fresh instance with its inputs filled (seed 1).
inline std::unique_ptr<quillfen::host::Instance> filledInstance(const char* className,
                                                                quillfen::host::Library& library = corvel()) {
    auto in = makeInstance(className, library);
    fillInputs(*in);
    return in;
}

// One baseline: a name and the loop it times.
struct Baseline {
    const char* name;
    std::function<void()> run;
};

// Times `call` alone when no baselines are given. Otherwise every iteration
// runs `call` and then each baseline, each timed on its own, so that a change
// in the machine's load reaches all of them alike. Counters: ns_per_bin of
// `call`, and per baseline <name>_ns_per_bin and x_<name> (call / baseline).
template <class Call>
void measure(benchmark::State& state, Call&& call, std::initializer_list<Baseline> against = {}) {
    using Clock = std::chrono::steady_clock;
    std::vector<Baseline> baselines(against);
    std::vector<double> baselineNs(baselines.size(), 0.0);
    double callNs = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        call();
        benchmark::ClobberMemory();
        callNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        for (std::size_t b = 0; b < baselines.size(); ++b) {
            const auto baselineStart = Clock::now();
            baselines[b].run();
            benchmark::ClobberMemory();
            baselineNs[b] += std::chrono::duration<double, std::nano>(Clock::now() - baselineStart).count();
        }
    }
    const double bins = double(state.iterations()) * kBinsPerCall;
    state.counters["ns_per_bin"] = callNs / bins;
    for (std::size_t b = 0; b < baselines.size(); ++b) {
        state.counters[std::string(baselines[b].name) + "_ns_per_bin"] = baselineNs[b] / bins;
        if (baselineNs[b] > 0.0) state.counters[std::string("x_") + baselines[b].name] = callNs / baselineNs[b];
    }
}

// What the plug-ins do after their vector loops, so that a floor pays it too.
inline void afterWideLoop() {
    static const quillfen::CpuVariant variant = quillfen::bestCpuVariant(quillfen::kCompiledUpTo);
    quillfen::cleanUpperRegistersAfter(variant);
}

// The raw bits of a float: lets a baseline consume an input it does not
// copy with an integer OR instead of arithmetic.
inline uint32_t rawBits(float x) { return std::bit_cast<uint32_t>(x); }

}  // namespace qfbench
