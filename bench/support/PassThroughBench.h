// Timing harness for the audio plug-ins: a plug-in's process call, made
// through its handle on the host layer's buffers, against the floor of a
// pass-through (memcpy of the same channels) measured in the same run.
//
// Each benchmark iteration times a batch of process calls, then a batch of
// floor copies, so both see the same machine state. Counters:
//   ns_per_sample_ch        plug-in time per sample and channel
//   floor_ns_per_sample_ch  memcpy time per sample and channel
//   ratio_to_floor          plug-in time / floor time
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>

#include "BiduleHost.h"

namespace qfbench {

inline constexpr int kBatch = 16;  // calls per timed batch

// Fills audio input `port` of `instance` with noise of the given peak level.
inline void fillNoise(quillfen::host::Instance& instance, uint32_t port, float level, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-level, level);
    const auto n = static_cast<std::size_t>(instance.hostInfo().blockSize);
    float* in = instance.audioIn(port);
    for (std::size_t i = 0; i < n; ++i) in[i] = noise(rng);
}

// Times `instance.process()` against `floor` (copies of `channels` channels of
// blockSize samples each). Register with ->UseManualTime(): the reported time
// is the plug-in's. With `beforeBlock` (a parameter change before every
// block, untimed) each call is timed on its own, so the figure then also
// holds one clock read per call (some 20 ns here).
struct NoChange {
    void operator()() const {}
};
template <class Floor, class Before = NoChange>
void runAgainstFloor(benchmark::State& state, quillfen::host::Instance& instance, uint32_t channels, Floor&& floor,
                     Before&& beforeBlock = NoChange{}) {
    using Clock = std::chrono::steady_clock;
    double pluginNs = 0.0, floorNs = 0.0;
    for (auto _ : state) {
        double plugin = 0.0;
        if constexpr (std::is_same_v<std::decay_t<Before>, NoChange>) {
            const auto t0 = Clock::now();
            for (int b = 0; b < kBatch; ++b) instance.process();
            plugin = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        } else {
            for (int b = 0; b < kBatch; ++b) {
                beforeBlock();
                const auto t0 = Clock::now();
                instance.process();
                plugin += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
            }
        }
        const auto t1 = Clock::now();
        for (int b = 0; b < kBatch; ++b) {
            floor();
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();
        pluginNs += plugin;
        floorNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        state.SetIterationTime(plugin * 1e-9);
    }
    const double units = static_cast<double>(state.iterations()) * kBatch *
                         static_cast<double>(instance.hostInfo().blockSize) * channels;
    state.counters["ns_per_sample_ch"] = pluginNs / units;
    state.counters["floor_ns_per_sample_ch"] = floorNs / units;
    state.counters["ratio_to_floor"] = pluginNs / floorNs;
}

// The floor of a pass-through: input port k copied to output port k.
inline auto copyChannels(quillfen::host::Instance& instance, uint32_t channels) {
    return [&instance, channels] {
        const auto bytes = static_cast<std::size_t>(instance.hostInfo().blockSize) * sizeof(float);
        for (uint32_t k = 0; k < channels; ++k) std::memcpy(instance.audioOut(k), instance.audioIn(k), bytes);
    };
}

}  // namespace qfbench
