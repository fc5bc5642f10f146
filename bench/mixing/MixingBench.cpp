// Brink4_6 and EvenSweep4_6 per block of 64 and 512 samples at 48 kHz, on
// noise below full scale, against memcpy of the same channels: the six
// pass-through channels of Brink4_6, and the input copied to each of the
// five outputs of EvenSweep4_6.
#include <cstring>

#include "PassThroughBench.h"

namespace {

quillfen::host::HostInfo hostInfo(const benchmark::State& state) {
    return quillfen::host::makeHostInfo(static_cast<int32_t>(state.range(0)), 48000.0, 2048, 4);
}

void BM_Brink4_6(benchmark::State& state) {
    quillfen::host::Library library(QF_CORVEL_BUNDLE);
    auto brink = library.create("com.quillfen.Brink4_6", hostInfo(state));
    for (uint32_t ch = 0; ch < 6; ++ch) qfbench::fillNoise(*brink, ch, 0.9f, ch + 1);  // no overload
    qfbench::runAgainstFloor(state, *brink, 6, qfbench::copyChannels(*brink, 6));
}
BENCHMARK(BM_Brink4_6)->Arg(64)->Arg(512)->UseManualTime();

void BM_EvenSweep4_6(benchmark::State& state) {
    quillfen::host::Library library(QF_CORVEL_BUNDLE);
    auto panner = library.create("com.quillfen.EvenSweep4_6", hostInfo(state));
    panner->setReal(0, -30.0);
    qfbench::fillNoise(*panner, 0, 0.9f, 1);
    auto floor = [&panner] {
        const auto bytes = static_cast<std::size_t>(panner->hostInfo().blockSize) * sizeof(float);
        for (uint32_t k = 0; k < 5; ++k) std::memcpy(panner->audioOut(k), panner->audioIn(0), bytes);
    };
    qfbench::runAgainstFloor(state, *panner, 5, floor);
}
BENCHMARK(BM_EvenSweep4_6)->Arg(64)->Arg(512)->UseManualTime();

// The pan moves before every block (automation), so the gains are computed
// anew each time: the trigonometry's share at small blocks.
void BM_EvenSweep4_6_MovingPan(benchmark::State& state) {
    quillfen::host::Library library(QF_CORVEL_BUNDLE);
    auto panner = library.create("com.quillfen.EvenSweep4_6", hostInfo(state));
    qfbench::fillNoise(*panner, 0, 0.9f, 1);
    double pan = -170.0;
    auto floor = [&panner] {
        const auto bytes = static_cast<std::size_t>(panner->hostInfo().blockSize) * sizeof(float);
        for (uint32_t k = 0; k < 5; ++k) std::memcpy(panner->audioOut(k), panner->audioIn(0), bytes);
    };
    qfbench::runAgainstFloor(state, *panner, 5, floor, [&] {
        pan = pan >= 170.0 ? -170.0 : pan + 0.37;
        panner->setReal(0, pan);
    });
}
BENCHMARK(BM_EvenSweep4_6_MovingPan)->Arg(64)->Arg(512)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
