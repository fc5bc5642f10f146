// SPDX-License-Identifier: GPL-3.0-or-later
// Upmix51's run() (runs of 1 and 512 samples, 48 kHz, noise in) against
// qfhost upmix's own work in the same iterations: the same preset's graph
// from the loaded libraries in the batch form qfhost upmix runs (analysis,
// then the plug-ins and the resynthesis; on one thread here, so the figure
// is CPU time, not wall time), with the same LFE, delay and gain stages.
// Counters: ns_per_frame, baseline_ns_per_frame, ratio_to_baseline (the LV2
// plug-in's CPU time per sample over qfhost's), x_realtime.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <vector>

#include "Plugins.h"
#include "Upmix51.h"
#include "UpmixPresets.h"

namespace {

using namespace quillfen::lv2;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
constexpr uint32_t kFrames = 16384;  // per iteration; whole hops of every offered shape

void fillNoise(std::vector<float>& v, uint32_t seed) {
    uint32_t s = seed * 2654435761u + 1u;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<double>(s >> 8) / 16777216.0 - 0.5) * 0.5f;
    }
}

void BM_Upmix51(benchmark::State& state) {
    const auto preset = static_cast<std::size_t>(state.range(0));
    const uint32_t block = static_cast<uint32_t>(state.range(1));
    const quillfen::presets::Preset& p = upmixPresets()[preset];
    state.SetLabel(p.name);
    std::array<std::vector<float>, 8> audio;
    for (uint32_t c = 0; c < 8; ++c) audio[c].resize(kFrames);
    fillNoise(audio[0], 1);
    fillNoise(audio[1], 2);
    std::array<float, kUpmixPorts> controls{};
    Upmix51 upmix(kRate);
    for (uint32_t c = kPresetPort; c < kUpmixPorts; ++c) upmix.connect(c, &controls[c]);
    // The stages on, as a film preset has them.
    controls[kPresetPort] = static_cast<float>(preset);
    controls[kLfeOnPort] = 1.0f;
    controls[kLfeHzPort] = 120.0f;
    controls[kDelayPort] = 10.0f;
    controls[kGainPort] = -3.0f;
    controls[kEnabledPort] = 1.0f;
    upmix.activate();

    quillfen::cli::Bundles bundles(QF_BUNDLE_DIR);
    quillfen::cli::UpmixStages stages;
    stages.lfeCrossoverHz = 120.0;
    stages.surroundDelayMs = 10.0;
    stages.gainDb = -3.0;
    quillfen::cli::UpmixGraph graph(bundles, p, kRate, stages);
    auto batch = graph.makeBatch(static_cast<int>(kFrames / static_cast<uint32_t>(graph.hop())));
    std::array<std::vector<float>, 6> out;
    for (auto& o : out) o.resize(kFrames);
    const float* in[2] = {audio[0].data(), audio[1].data()};
    float* out6[6] = {out[0].data(), out[1].data(), out[2].data(), out[3].data(), out[4].data(), out[5].data()};

    double ns = 0.0, baselineNs = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (uint32_t at = 0; at < kFrames; at += block) {
            for (uint32_t c = 0; c < 8; ++c) upmix.connect(c, audio[c].data() + at);
            upmix.run(block);
        }
        const auto t1 = Clock::now();
        graph.analyse(in, *batch);
        graph.play(*batch, out6);
        const auto t2 = Clock::now();
        const double a = std::chrono::duration<double, std::nano>(t1 - t0).count();
        ns += a;
        baselineNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        state.SetIterationTime(a * 1e-9);
    }
    const double frames = static_cast<double>(state.iterations()) * kFrames;
    state.counters["ns_per_frame"] = ns / frames;
    state.counters["baseline_ns_per_frame"] = baselineNs / frames;
    state.counters["ratio_to_baseline"] = ns / baselineNs;
    state.counters["x_realtime"] = frames / kRate / (ns * 1e-9);
}

void offeredPresets(benchmark::internal::Benchmark* b) {
    for (std::size_t k = 0; k < upmixPresets().size(); ++k)
        for (int block : {1, 512}) b->Args({static_cast<int64_t>(k), block});
}

}  // namespace

BENCHMARK(BM_Upmix51)->ArgNames({"preset", "block"})->Apply(offeredPresets)->UseManualTime();

BENCHMARK_MAIN();
