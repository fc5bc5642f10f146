// SPDX-License-Identifier: GPL-3.0-or-later
// Brink4_6 and EvenSweep4_6 per block of 64 and 512 samples at 48 kHz, on
// noise below full scale, against memcpy of the same channels: the six
// pass-through channels of Brink4_6, and the input copied to each of the
// five outputs of EvenSweep4_6. On the host layer's buffers (aligned=0) and
// on aligned, padded ones (aligned=1).
#include "EvenSweep4_6Description.h"
#include "PassThroughBench.h"

namespace {

quillfen::host::HostInfo hostInfo(const benchmark::State& state) {
    return quillfen::host::makeHostInfo(static_cast<int32_t>(state.range(0)), 48000.0, 2048, 4);
}

constexpr uint32_t kFromInput0[] = {0, 0, 0, 0, 0};

void BM_Brink4_6(benchmark::State& state) {
    quillfen::host::Library library(QF_CORVEL_BUNDLE);
    qfbench::AudioRig rig(library, "com.quillfen.Brink4_6", hostInfo(state), state.range(1) != 0);
    for (uint32_t ch = 0; ch < 6; ++ch)  // no overload
        qfbench::fillNoise(rig.in(ch), static_cast<std::size_t>(rig.blockSize()), 0.9f, ch + 1);
    rig.run(state, qfbench::kSamePort, 6);
}
BENCHMARK(BM_Brink4_6)->ArgNames({"block", "aligned"})->ArgsProduct({{64, 512}, {0, 1}})->UseManualTime();

void BM_EvenSweep4_6(benchmark::State& state) {
    quillfen::host::Library library(QF_CORVEL_BUNDLE);
    qfbench::AudioRig rig(library, "com.quillfen.EvenSweep4_6", hostInfo(state), state.range(1) != 0);
    rig.instance().setReal(quillfen::evensweep4_6::kPan, -30.0);
    qfbench::fillNoise(rig.in(0), static_cast<std::size_t>(rig.blockSize()), 0.9f, 1);
    rig.run(state, kFromInput0, 5);
}
BENCHMARK(BM_EvenSweep4_6)->ArgNames({"block", "aligned"})->ArgsProduct({{64, 512}, {0, 1}})->UseManualTime();

// The pan moves before every block (automation), so the gains are computed
// anew each time: the trigonometry's share at small blocks.
void BM_EvenSweep4_6_MovingPan(benchmark::State& state) {
    quillfen::host::Library library(QF_CORVEL_BUNDLE);
    qfbench::AudioRig rig(library, "com.quillfen.EvenSweep4_6", hostInfo(state), state.range(1) != 0);
    qfbench::fillNoise(rig.in(0), static_cast<std::size_t>(rig.blockSize()), 0.9f, 1);
    double pan = -170.0;
    rig.run(state, kFromInput0, 5, [&] {
        pan = pan >= 170.0 ? -170.0 : pan + 0.37;
        rig.instance().setReal(quillfen::evensweep4_6::kPan, pan);
    });
}
BENCHMARK(BM_EvenSweep4_6_MovingPan)->ArgNames({"block", "aligned"})->ArgsProduct({{64, 512}, {0, 1}})->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
