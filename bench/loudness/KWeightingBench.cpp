// SPDX-License-Identifier: GPL-3.0-or-later
// The K-weighting kernel, each CPU variant, on 10 s of 8-channel (and
// 6-channel) interleaved noise at 48 kHz, one 100 ms block per call as the
// analyser runs it, against the memory floor of the same bytes: one pass
// reading every 64-bit word of the buffer into an XOR, timed in the same
// iterations. Counters: ns_per_sample_ch, floor_ns_per_sample_ch,
// ratio_to_floor (kernel time / floor time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KWeighting.h"

namespace {

using quillfen::cli::KWeightFn;

std::vector<float> noise(std::size_t samples) {
    std::vector<float> x(samples);
    uint32_t s = 12345u;
    for (float& v : x) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<double>(s >> 8) / 16777216.0 - 0.5);
    }
    return x;
}

// Every word of the buffer, read once; the XOR keeps the compiler from
// dropping the reads and vectorises freely (integer operations).
uint64_t readOnce(const float* x, std::size_t samples) {
    const std::size_t words = samples * sizeof(float) / sizeof(uint64_t);
    uint64_t acc = 0;
    for (std::size_t i = 0; i < words; ++i) {
        uint64_t w;
        std::memcpy(&w, reinterpret_cast<const char*>(x) + i * sizeof(uint64_t), sizeof w);
        acc ^= w;
    }
    return acc;
}

void BM_KWeighting(benchmark::State& state) {
    quillfen::CpuVariantOf<KWeightFn> variants[quillfen::cli::kKWeightVariants];
    const int count = quillfen::cli::kWeightVariants(variants);
    const int v = static_cast<int>(state.range(0));
    if (v >= count) {
        state.SkipWithError("the CPU does not run this variant");
        return;
    }
    state.SetLabel(quillfen::cpuVariantName(variants[v].variant));
    const int channels = static_cast<int>(state.range(1));
    const int64_t frames = 480000, block = 4800;
    const std::vector<float> x = noise(static_cast<std::size_t>(frames * channels));
    const quillfen::cli::KCoefficients k = quillfen::cli::kWeightingCoefficients(48000.0);
    std::vector<double> filter(static_cast<std::size_t>(channels) * 4, 0.0), sums(channels, 0.0);
    using Clock = std::chrono::steady_clock;
    double kernelNs = 0.0, floorNs = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int64_t at = 0; at < frames; at += block)
            variants[v].run(k, x.data() + at * channels, channels, block, filter.data(), sums.data());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(readOnce(x.data(), x.size()));
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(sums.data());
        const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
        kernelNs += ns;
        floorNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        state.SetIterationTime(ns * 1e-9);
    }
    const double units = static_cast<double>(state.iterations()) * static_cast<double>(frames * channels);
    state.counters["ns_per_sample_ch"] = kernelNs / units;
    state.counters["floor_ns_per_sample_ch"] = floorNs / units;
    state.counters["ratio_to_floor"] = kernelNs / floorNs;
}
BENCHMARK(BM_KWeighting)->ArgNames({"variant", "channels"})->ArgsProduct({{0, 1, 2}, {6, 8}})->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
