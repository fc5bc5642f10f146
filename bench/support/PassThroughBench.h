// SPDX-License-Identifier: GPL-3.0-or-later
// Timing harness for the audio plug-ins: a plug-in's process call, made
// through its handle, against the floor of a pass-through (memcpy of the same
// channels) on the same buffers, measured in the same run.
//
// Each benchmark iteration times a batch of process calls, then a batch of
// floor copies, so both see the same machine state. Counters:
//   ns_per_sample_ch        plug-in time per sample and channel
//   floor_ns_per_sample_ch  memcpy time per sample and channel
//   ratio_to_floor          plug-in time / floor time
//
// Two buffer layouts: the host layer's own buffers (one heap block per port,
// as it allocates them), and `Buffers` below, cache-line aligned and padded.
// The layout alone moves both figures (store splits, 4 KiB address aliasing
// between the ports), so both are reported.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "BiduleHost.h"

namespace qfbench {

inline constexpr int kBatch = 16;  // calls per timed batch

// Audio buffers for every port of an instance, in one block: each starts on
// a 64-byte boundary and is followed by one spare cache line.
class Buffers {
public:
    Buffers(uint32_t inputs, uint32_t outputs, int32_t blockSize) {
        const std::size_t stride = (static_cast<std::size_t>(blockSize) + 15) / 16 * 16 + 16;  // floats
        storage_.assign(stride * (inputs + outputs) + 16, 0.0f);
        float* base = storage_.data();
        while (reinterpret_cast<std::uintptr_t>(base) % 64 != 0) ++base;
        for (uint32_t p = 0; p < inputs; ++p) in_.push_back(base + stride * p);
        for (uint32_t p = 0; p < outputs; ++p) out_.push_back(base + stride * (inputs + p));
    }
    float* in(uint32_t port) { return in_[port]; }
    float* out(uint32_t port) { return out_[port]; }
    float** inputs() { return in_.data(); }
    float** outputs() { return out_.data(); }

private:
    std::vector<float> storage_;
    std::vector<float*> in_, out_;
};

// `n` samples of noise of the given peak level.
inline void fillNoise(float* data, std::size_t n, float level, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-level, level);
    for (std::size_t i = 0; i < n; ++i) data[i] = noise(rng);
}

struct NoChange {
    void operator()() const {}
};

// Times `process()` against `floor()` (copies of `channels` channels of
// `blockSize` samples). Register with ->UseManualTime(): the reported time is
// the plug-in's. With `beforeBlock` (a parameter change before every block,
// untimed) each call is timed on its own, so the figure then also holds one
// clock read per call (some 20 ns here).
template <class Process, class Floor, class Before = NoChange>
void runAgainstFloor(benchmark::State& state, int32_t blockSize, uint32_t channels, Process&& process, Floor&& floor,
                     Before&& beforeBlock = NoChange{}) {
    using Clock = std::chrono::steady_clock;
    double pluginNs = 0.0, floorNs = 0.0;
    for (auto _ : state) {
        double plugin = 0.0;
        if constexpr (std::is_same_v<std::decay_t<Before>, NoChange>) {
            const auto t0 = Clock::now();
            for (int b = 0; b < kBatch; ++b) process();
            plugin = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        } else {
            for (int b = 0; b < kBatch; ++b) {
                beforeBlock();
                const auto t0 = Clock::now();
                process();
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
    const double units = static_cast<double>(state.iterations()) * kBatch * static_cast<double>(blockSize) * channels;
    state.counters["ns_per_sample_ch"] = pluginNs / units;
    state.counters["floor_ns_per_sample_ch"] = floorNs / units;
    state.counters["ratio_to_floor"] = pluginNs / floorNs;
}

// An audio plug-in under test: its instance, and the buffers it runs on (the
// host layer's, or aligned ones passed through processRaw).
class AudioRig {
public:
    AudioRig(quillfen::host::Library& library, const char* uniqueId, const quillfen::host::HostInfo& info,
             bool alignedBuffers)
        : instance_(library.create(uniqueId, info)),
          inputs_(instance_->count(plogue::biduleSDK::PortKind::Audio, false)),
          outputs_(instance_->count(plogue::biduleSDK::PortKind::Audio, true)),
          aligned_(alignedBuffers),
          buffers_(inputs_, outputs_, info.blockSize) {}

    quillfen::host::Instance& instance() { return *instance_; }
    int32_t blockSize() const { return instance_->hostInfo().blockSize; }
    float* in(uint32_t port) { return aligned_ ? buffers_.in(port) : instance_->audioIn(port); }
    float* out(uint32_t port) { return aligned_ ? buffers_.out(port) : instance_->audioOut(port); }

    // One process call through the handle.
    void process() {
        if (aligned_) instance_->processRaw(buffers_.inputs(), buffers_.outputs(), nullptr, nullptr, nullptr);
        else instance_->process();
    }

    // The floor: input port map[k] copied to output port k, for k < count.
    void copy(const uint32_t* map, uint32_t count) {
        const auto bytes = static_cast<std::size_t>(blockSize()) * sizeof(float);
        for (uint32_t k = 0; k < count; ++k) std::memcpy(out(k), in(map[k]), bytes);
    }

    // Times process against copy(map, count).
    template <class Before = NoChange>
    void run(benchmark::State& state, const uint32_t* map, uint32_t count, Before&& beforeBlock = NoChange{}) {
        runAgainstFloor(
            state, blockSize(), count, [this] { process(); }, [this, map, count] { copy(map, count); },
            std::forward<Before>(beforeBlock));
    }

private:
    std::unique_ptr<quillfen::host::Instance> instance_;
    uint32_t inputs_, outputs_;
    bool aligned_;
    Buffers buffers_;
};

// Input port k to output port k, for the pass-through plug-ins.
inline constexpr uint32_t kSamePort[] = {0, 1, 2, 3, 4, 5, 6, 7};

}  // namespace qfbench
