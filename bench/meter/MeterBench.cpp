// SPDX-License-Identifier: GPL-3.0-or-later
// Pello1_1 per block of 64 and 512 samples at 48 kHz, eight channels of noise,
// against memcpy of the eight channels; on the host layer's buffers
// (aligned=0) and on aligned, padded ones (aligned=1).
#include "PassThroughBench.h"

namespace {

void BM_Pello1_1(benchmark::State& state) {
    quillfen::host::Library library(QF_TOLV_BUNDLE);
    qfbench::AudioRig rig(library, "com.quillfen.Pello1_1",
                          quillfen::host::makeHostInfo(static_cast<int32_t>(state.range(0)), 48000.0),
                          state.range(1) != 0);
    for (uint32_t ch = 0; ch < 8; ++ch)
        qfbench::fillNoise(rig.in(ch), static_cast<std::size_t>(rig.blockSize()), 0.5f, ch + 1);
    rig.run(state, qfbench::kSamePort, 8);
}
BENCHMARK(BM_Pello1_1)->ArgNames({"block", "aligned"})->ArgsProduct({{64, 512}, {0, 1}})->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
