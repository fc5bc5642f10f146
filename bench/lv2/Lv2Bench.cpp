// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 adapter's run() for every plug-in of the bundle, at runs of 1 and
// 512 samples (48 kHz, noise on every input), against a baseline measured in
// the same iterations:
// - audio plug-ins: the same plug-in driven through our host layer in blocks
//   of the same size (the adapter's own cost shows in the ratio);
// - spectral plug-ins: the STFT alone (analysis of every input, resynthesis
//   of every output, nothing in between), the floor any STFT host pays.
// Counters: ns_per_frame (one sample of every channel), baseline_ns_per_frame,
// ratio_to_baseline, and x_realtime (seconds of audio per second of work).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Adapter.h"
#include "BiduleHost.h"

namespace {

using quillfen::lv2::Adapter;
using quillfen::lv2::PortType;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
constexpr uint32_t kFramesPerBatch = 8192;

void fillNoise(std::vector<float>& v, uint32_t seed) {
    uint32_t s = seed * 2654435761u + 1u;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<double>(s >> 8) / 16777216.0 - 0.5);
    }
}

struct Rig {
    std::unique_ptr<Adapter> adapter;
    std::vector<float> controls;
    std::vector<std::vector<float>> audio;
    std::vector<float*> ins, outs;
};

Rig makeRig(const quillfen::lv2::CatalogueEntry& entry) {
    Rig r;
    r.adapter = std::make_unique<Adapter>(entry, kRate);
    const auto& ports = r.adapter->plan().ports;
    r.controls.resize(ports.size());
    r.audio.resize(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (ports[i].type == PortType::AudioIn || ports[i].type == PortType::AudioOut) {
            r.audio[i].resize(kFramesPerBatch);
            fillNoise(r.audio[i], static_cast<uint32_t>(i + 1));
            r.adapter->connect(static_cast<uint32_t>(i), r.audio[i].data());
            (ports[i].type == PortType::AudioIn ? r.ins : r.outs).push_back(r.audio[i].data());
        } else {
            r.controls[i] = ports[i].defaultValue;
            r.adapter->connect(static_cast<uint32_t>(i), &r.controls[i]);
        }
    }
    r.adapter->activate();
    return r;
}

// Runs the adapter over one batch in runs of `block`; returns nanoseconds.
double adapterBatch(Rig& r, uint32_t block) {
    const auto t0 = Clock::now();
    for (uint32_t at = 0; at < kFramesPerBatch; at += block) r.adapter->run(block);
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

void report(benchmark::State& state, double ns, double baselineNs) {
    const double frames = static_cast<double>(state.iterations()) * kFramesPerBatch;
    state.counters["ns_per_frame"] = ns / frames;
    state.counters["baseline_ns_per_frame"] = baselineNs / frames;
    state.counters["ratio_to_baseline"] = ns / baselineNs;
    state.counters["x_realtime"] = frames / kRate / (ns * 1e-9);
}

void BM_AudioPlugin(benchmark::State& state, const quillfen::lv2::CatalogueEntry& entry, const std::string& library) {
    Rig r = makeRig(entry);
    const uint32_t block = static_cast<uint32_t>(state.range(0));
    quillfen::host::Library lib(library);
    auto instance = lib.create(std::string(entry.uniqueId),
                               quillfen::host::makeHostInfo(static_cast<int32_t>(block), kRate));
    double ns = 0.0, baselineNs = 0.0;
    for (auto _ : state) {
        const double a = adapterBatch(r, block);
        const auto t0 = Clock::now();
        for (uint32_t at = 0; at < kFramesPerBatch; at += block) {
            for (uint32_t c = 0; c < r.ins.size(); ++c) std::copy_n(r.ins[c] + at, block, instance->audioIn(c));
            instance->process();
        }
        const double b = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        ns += a;
        baselineNs += b;
        state.SetIterationTime(a * 1e-9);
    }
    report(state, ns, baselineNs);
}

void BM_SpectralPlugin(benchmark::State& state, const quillfen::lv2::CatalogueEntry& entry) {
    Rig r = makeRig(entry);
    const uint32_t block = static_cast<uint32_t>(state.range(0));
    const quillfen::stft::StftShape shape{2048, 4, kRate};
    std::vector<std::unique_ptr<quillfen::stft::Analyser>> analysers;
    std::vector<std::unique_ptr<quillfen::stft::Synthesiser>> synthesisers;
    const bool frequencies = !r.adapter->plan().layout.freqFrom.empty();
    for (std::size_t c = 0; c < r.ins.size(); ++c)
        analysers.push_back(std::make_unique<quillfen::stft::Analyser>(shape, frequencies));
    for (std::size_t o = 0; o < r.outs.size(); ++o)
        synthesisers.push_back(std::make_unique<quillfen::stft::Synthesiser>(shape));
    const uint32_t hop = static_cast<uint32_t>(shape.hop());
    double ns = 0.0, baselineNs = 0.0;
    for (auto _ : state) {
        const double a = adapterBatch(r, block);
        const auto t0 = Clock::now();
        for (uint32_t at = 0; at + hop <= kFramesPerBatch; at += hop) {
            for (std::size_t c = 0; c < analysers.size(); ++c) analysers[c]->push(r.ins[c] + at);
            for (std::size_t o = 0; o < synthesisers.size(); ++o) {
                const auto& from = *analysers[o % analysers.size()];
                benchmark::DoNotOptimize(synthesisers[o]->add(from.magnitude(), from.phasors()));
            }
        }
        const double b = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        ns += a;
        baselineNs += b;
        state.SetIterationTime(a * 1e-9);
    }
    report(state, ns, baselineNs);
}

// The built library whose registry holds the class.
std::string libraryOf(std::string_view uniqueId) {
    for (const char* path : {QF_TOLV_BUNDLE, QF_CORVEL_BUNDLE}) {
        if (quillfen::host::Library(path).find(std::string(uniqueId)) != nullptr) return path;
    }
    throw std::runtime_error(std::string(uniqueId) + " is in no built library");
}

// Every plug-in of the bundle, the audio ones first, as
// BM_AudioPlugin/CLASS/BLOCK and BM_SpectralPlugin/CLASS/BLOCK.
void registerEveryPlugin() {
    for (bool spectral : {false, true}) {
        for (const auto& entry : quillfen::lv2::catalogue()) {
            if (Adapter(entry, kRate).plan().spectral != spectral) continue;
            const std::string name(quillfen::lv2::className(entry.uniqueId));
            benchmark::internal::Benchmark* b =
                spectral ? benchmark::RegisterBenchmark(("BM_SpectralPlugin/" + name).c_str(), BM_SpectralPlugin, entry)
                         : benchmark::RegisterBenchmark(("BM_AudioPlugin/" + name).c_str(), BM_AudioPlugin, entry,
                                                        libraryOf(entry.uniqueId));
            b->Arg(1)->Arg(512)->UseManualTime();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerEveryPlugin();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
