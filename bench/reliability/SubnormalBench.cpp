// SPDX-License-Identifier: GPL-3.0-or-later
// What subnormal inputs cost against normal ones, for every plug-in of both
// libraries. Nothing here sets flush-to-zero or denormals-are-zero: the
// plug-ins' single-precision results are part of their contract, and flushing
// would change them. The figure to read is the counter subnormal/normal, the
// time of a block of subnormal input over the time of the same block at a
// normal level, both measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>

#include "Suite.h"

namespace {

using namespace qftest;
using Clock = std::chrono::steady_clock;

// The normal signal scaled into the subnormal range (below 1.18e-38).
constexpr float kSubnormalScale = 1e-39f;

void subnormalCost(benchmark::State& state, PluginCase plugin) {
    auto instance = libraryOf(plugin).create(plugin.uniqueId, hostInfoFor(512, 48000.0, 2048, 4));
    makeBusy(*instance, traitsOf(plugin.className));
    GuardedBuffers normal(*instance), subnormal(*instance);
    NormalSignal signalA(instance->hostInfo(), 1), signalB(instance->hostInfo(), 1);
    normal.fillInputs(signalA);
    subnormal.fillInputs([&](PortKind kind, uint32_t port, std::size_t i) {
        return signalB(kind, port, i) * kSubnormalScale;
    });

    Clock::duration normalTime{}, subnormalTime{};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        normal.process(*instance);
        const Clock::time_point t1 = Clock::now();
        subnormal.process(*instance);
        const Clock::time_point t2 = Clock::now();
        normalTime += t1 - t0;
        subnormalTime += t2 - t1;
        benchmark::ClobberMemory();
    }
    const double n = static_cast<double>(state.iterations());
    const double normalNs = std::chrono::duration<double, std::nano>(normalTime).count() / n;
    const double subnormalNs = std::chrono::duration<double, std::nano>(subnormalTime).count() / n;
    state.counters["normal_ns"] = normalNs;
    state.counters["subnormal_ns"] = subnormalNs;
    state.counters["subnormal/normal"] = normalNs > 0.0 ? subnormalNs / normalNs : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    for (const PluginCase& plugin : allPlugins()) {
        if (plugin.bundle == qftest::kProbeBundle) continue;  // the libraries' plug-ins only
        benchmark::RegisterBenchmark(("Subnormal/" + plugin.className).c_str(), subnormalCost, plugin);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
