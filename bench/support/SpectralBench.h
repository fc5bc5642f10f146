// Shared parts of the spectral plug-in benchmarks: an instance of the built
// Corvel 4.6 library at FFT 2048 (1025 bins), overlap 4, 4 frames per call,
// driven through our host layer, and ns-per-bin figures with ratios against
// a baseline measured earlier in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "BiduleHost.h"
#include "VectorClones.h"

namespace qfbench {

inline constexpr int32_t kFrames = 4;
inline constexpr int32_t kFftSize = 2048;
inline constexpr int32_t kBins = kFftSize / 2 + 1;
inline constexpr double kBinsPerCall = double(kFrames) * kBins;

inline quillfen::host::Library& corvel() {
    static quillfen::host::Library library(QF_CORVEL_BUNDLE);
    return library;
}

// A fresh instance after the host's set-up (every default reported).
inline std::unique_ptr<quillfen::host::Instance> makeInstance(const char* className) {
    auto& library = corvel();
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

// Baselines of this run, by name, in ns per bin.
inline std::map<std::string, double>& baselines() {
    static std::map<std::string, double> values;
    return values;
}

// Runs `call` once per benchmark iteration and reports ns per bin. With a
// `baseline` name, stores the figure under it; with `ratios`, adds one
// counter per named baseline already measured: this figure over that one.
template <class Call>
void measure(benchmark::State& state, Call&& call, const std::string& baseline,
             std::initializer_list<const char*> ratios = {}) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        call();
        benchmark::ClobberMemory();
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double perBin = ns / (double(state.iterations()) * kBinsPerCall);
    state.counters["ns_per_bin"] = perBin;
    if (!baseline.empty()) baselines()[baseline] = perBin;
    for (const char* name : ratios) {
        const auto it = baselines().find(name);
        if (it != baselines().end() && it->second > 0.0) state.counters[std::string("x_") + name] = perBin / it->second;
    }
}

// What the plug-ins do after their vector loops, so that a floor pays it too.
inline void afterWideLoop() {
    static const bool wide = qfHasAvx512();
    if (wide) qfCleanUpperRegisters();
}

// The raw bits of a float: lets a baseline consume an input it does not
// copy with an integer OR instead of arithmetic.
inline uint32_t rawBits(float x) { return std::bit_cast<uint32_t>(x); }

}  // namespace qfbench
