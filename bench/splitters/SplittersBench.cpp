// SPDX-License-Identifier: GPL-3.0-or-later
// Hollow4_6 and Lamina4_6 at FFT 2048, overlap 4, 4 frames per call, against
// a memory floor: a loop that reads the same inputs and writes the same
// outputs with no arithmetic, timed in the same iterations. Counters:
// ns_per_bin, floor_ns_per_bin and x_floor, the ratio; for Lamina4_6 also
// roots_ns_per_bin and x_roots against its five square roots alone.
#include <cmath>

#include "Hollow4_6Description.h"
#include "Lamina4_6Description.h"
#include "SpectralBench.h"
#include "CpuVariants.h"

namespace {

using qfbench::kBins;
using qfbench::kFrames;

// The memory floors: copies built like the plug-in loops (distinct buffers,
// the same vector clones), so the ratio measures the arithmetic alone.
QF_VECTOR_CLONES void copyTwoToThree(const float* __restrict l, const float* __restrict r, float* __restrict o0,
                                     float* __restrict o1, float* __restrict o2, int32_t bins) {
    for (int32_t k = 0; k < bins; ++k) {
        o0[k] = l[k];
        o1[k] = r[k];
        o2[k] = l[k];
    }
}

QF_VECTOR_CLONES void copyTwoToFive(const float* __restrict l, const float* __restrict r, float* __restrict o0,
                                    float* __restrict o1, float* __restrict o2, float* __restrict o3,
                                    float* __restrict o4, int32_t bins) {
    for (int32_t k = 0; k < bins; ++k) {
        o0[k] = l[k];
        o1[k] = r[k];
        o2[k] = l[k];
        o3[k] = r[k];
        o4[k] = l[k];
    }
}

// What the bits of Lamina4_6 with wrap on cost at least: its five correctly
// rounded square roots per bin (of values formed with one operation each)
// and its five stores, in the same vector clones. No cheaper square root
// gives the same bits, so this is the floor its arithmetic can reach.
QF_VECTOR_CLONES void fiveRootsToFive(const float* __restrict l, const float* __restrict r, float* __restrict o0,
                                      float* __restrict o1, float* __restrict o2, float* __restrict o3,
                                      float* __restrict o4, int32_t bins) {
    for (int32_t k = 0; k < bins; ++k) {
        o0[k] = std::sqrt(std::fabs(l[k] - r[k]));
        o1[k] = std::sqrt(std::fabs(l[k] * r[k]));
        o2[k] = std::sqrt(l[k] + r[k]);
        o3[k] = std::sqrt(std::fabs(l[k] * 3.0f - r[k]));
        o4[k] = std::sqrt(std::fabs(r[k] * 3.0f - l[k]));
    }
}

// The floors over an instance's own buffers, with what the plug-ins do after
// their vector loops.
void hollowFloor(quillfen::host::Instance& in) {
    for (int32_t f = 0; f < kFrames; ++f)
        copyTwoToThree(in.magIn(0, f), in.magIn(1, f), in.magOut(0, f), in.magOut(1, f), in.magOut(2, f), kBins);
    qfbench::afterWideLoop();
}

void laminaFloor(quillfen::host::Instance& in) {
    for (int32_t f = 0; f < kFrames; ++f)
        copyTwoToFive(in.magIn(0, f), in.magIn(1, f), in.magOut(0, f), in.magOut(1, f), in.magOut(2, f),
                      in.magOut(3, f), in.magOut(4, f), kBins);
    qfbench::afterWideLoop();
}

void laminaRoots(quillfen::host::Instance& in) {
    for (int32_t f = 0; f < kFrames; ++f)
        fiveRootsToFive(in.magIn(0, f), in.magIn(1, f), in.magOut(0, f), in.magOut(1, f), in.magOut(2, f),
                        in.magOut(3, f), in.magOut(4, f), kBins);
    qfbench::afterWideLoop();
}

void HollowMemoryFloor(benchmark::State& state) {
    auto in = qfbench::filledInstance("Hollow4_6");
    qfbench::measure(state, [&] { hollowFloor(*in); });
}

void Hollow(benchmark::State& state) {
    auto in = qfbench::filledInstance("Hollow4_6");
    in->setReal(quillfen::hollow4_6::kRearHumidity, 0.5);
    in->setInt(quillfen::hollow4_6::kWrapRears, static_cast<int32_t>(state.range(0)));
    in->setReal(quillfen::hollow4_6::kWrapHumidity, 0.5);
    qfbench::measure(state, [&] { in->process(); }, {{"floor", [&] { hollowFloor(*in); }}});
}

void LaminaMemoryFloor(benchmark::State& state) {
    auto in = qfbench::filledInstance("Lamina4_6");
    qfbench::measure(state, [&] { laminaFloor(*in); });
}

void Lamina(benchmark::State& state) {
    auto in = qfbench::filledInstance("Lamina4_6");
    in->setReal(quillfen::lamina4_6::kStageOneHumidity, 0.5);
    in->setReal(quillfen::lamina4_6::kStageTwoHumidity, 0.5);
    in->setInt(quillfen::lamina4_6::kWrapRears, static_cast<int32_t>(state.range(0)));
    in->setReal(quillfen::lamina4_6::kWrapHumidity, 0.5);
    qfbench::measure(state, [&] { in->process(); },
                     {{"floor", [&] { laminaFloor(*in); }}, {"roots", [&] { laminaRoots(*in); }}});
}

}  // namespace

BENCHMARK(HollowMemoryFloor);
BENCHMARK(Hollow)->ArgName("wrap")->Arg(0)->Arg(1);
BENCHMARK(LaminaMemoryFloor);
BENCHMARK(Lamina)->ArgName("wrap")->Arg(0)->Arg(1);
BENCHMARK_MAIN();
