// Pello1_1 per block of 64 and 512 samples at 48 kHz, eight channels of noise,
// against memcpy of the eight channels.
#include "PassThroughBench.h"

namespace {

void BM_Pello1_1(benchmark::State& state) {
    quillfen::host::Library library(QF_TOLV_BUNDLE);
    auto meter = library.create("com.quillfen.Pello1_1",
                                quillfen::host::makeHostInfo(static_cast<int32_t>(state.range(0)), 48000.0));
    for (uint32_t ch = 0; ch < 8; ++ch) qfbench::fillNoise(*meter, ch, 0.5f, ch + 1);
    qfbench::runAgainstFloor(state, *meter, 8, qfbench::copyChannels(*meter, 8));
}
BENCHMARK(BM_Pello1_1)->Arg(64)->Arg(512)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
