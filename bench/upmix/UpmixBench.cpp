// SPDX-License-Identifier: GPL-3.0-or-later
// Sextant4_6 and Veer4_6 at FFT 2048, overlap 4, 4 frames per call, against a
// memory floor (a loop reading the same inputs and writing the same outputs
// with no arithmetic) and, for Sextant4_6, against a loop doing just its
// atan2 calls, each timed in the same iterations. Counters: ns_per_bin,
// <baseline>_ns_per_bin and x_<baseline>, the ratio.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Floats.h"
#include "Sextant4_6Description.h"
#include "SpectralBench.h"
#include "Veer4_6Description.h"
#include "CpuVariants.h"

namespace {

using qfbench::kBins;
using qfbench::kFrames;

// The memory floors: copies built like the plug-in loops (distinct buffers,
// the same vector clones), so the ratios measure the arithmetic alone.
QF_VECTOR_CLONES void copyFourToTwelve(const float* __restrict l, const float* __restrict r, const float* __restrict fl,
                                       const float* __restrict fr, float* __restrict o0, float* __restrict o1,
                                       float* __restrict o2, float* __restrict o3, float* __restrict o4,
                                       float* __restrict o5, float* __restrict o6, float* __restrict o7,
                                       float* __restrict o8, float* __restrict o9, float* __restrict o10,
                                       float* __restrict o11, int32_t bins) {
    for (int32_t k = 0; k < bins; ++k) {
        o0[k] = l[k];
        o1[k] = l[k];
        o2[k] = l[k];
        o3[k] = l[k];
        o4[k] = l[k];
        o5[k] = r[k];
        o6[k] = r[k];
        o7[k] = r[k];
        o8[k] = r[k];
        o9[k] = r[k];
        o10[k] = fl[k];
        o11[k] = fr[k];
    }
}

// Copies the five magnitudes and folds the raw bits of the two frequency
// inputs into a word, so that they are read with no float arithmetic.
QF_VECTOR_CLONES uint32_t copySevenToFive(const float* __restrict fl, const float* __restrict fr,
                                          const float* __restrict m0, const float* __restrict m1,
                                          const float* __restrict m2, const float* __restrict m3,
                                          const float* __restrict m4, float* __restrict o0, float* __restrict o1,
                                          float* __restrict o2, float* __restrict o3, float* __restrict o4,
                                          int32_t bins) {
    uint32_t seen = 0;
    for (int32_t k = 0; k < bins; ++k) {
        seen |= qfbench::rawBits(fl[k]) | qfbench::rawBits(fr[k]);
        o0[k] = m0[k];
        o1[k] = m1[k];
        o2[k] = m2[k];
        o3[k] = m3[k];
        o4[k] = m4[k];
    }
    return seen;
}

using qftest::atan2Rounded;

// The baselines over an instance's own buffers, with what the plug-ins do
// after their vector loops.
void sextantFloor(quillfen::host::Instance& in) {
    for (int32_t f = 0; f < kFrames; ++f) {
        auto o = [&](uint32_t p) { return in.magOut(p, f); };
        copyFourToTwelve(in.magIn(0, f), in.magIn(1, f), in.freqIn(0, f), in.freqIn(1, f), o(0), o(1), o(2), o(3), o(4),
                         o(5), o(6), o(7), o(8), o(9), o(10), o(11), kBins);
    }
    qfbench::afterWideLoop();
}

// The atan2 calls of one block: the magnitude angle always, and the frequency
// angle when `twoCalls` (every "Freq. Mode" but "Disabled").
void sextantAtan2(quillfen::host::Instance& in, bool twoCalls) {
    for (int32_t f = 0; f < kFrames; ++f) {
        const float* l = in.magIn(0, f);
        const float* r = in.magIn(1, f);
        const float* fl = in.freqIn(0, f);
        const float* fr = in.freqIn(1, f);
        float* alpha = in.magOut(10, f);
        float* beta = in.magOut(11, f);
        for (int32_t k = 0; k < kBins; ++k) {
            alpha[k] = atan2Rounded(l[k], r[k]);
            if (twoCalls) beta[k] = atan2Rounded(fr[k], fl[k]);
        }
    }
}

uint32_t veerFloor(quillfen::host::Instance& in) {
    uint32_t touched = 0;
    for (int32_t f = 0; f < kFrames; ++f) {
        auto m = [&](uint32_t p) { return in.magIn(p, f); };
        auto o = [&](uint32_t p) { return in.magOut(p, f); };
        touched |= copySevenToFive(in.freqIn(0, f), in.freqIn(1, f), m(0), m(1), m(2), m(3), m(4), o(0), o(1), o(2),
                                   o(3), o(4), kBins);
    }
    qfbench::afterWideLoop();
    return touched;
}

void SextantMemoryFloor(benchmark::State& state) {
    auto in = qfbench::filledInstance("Sextant4_6");
    qfbench::measure(state, [&] { sextantFloor(*in); });
}

// range(0): 0 for both atan2 calls, 1 for the magnitude angle alone.
void SextantAtan2Floor(benchmark::State& state) {
    auto in = qfbench::filledInstance("Sextant4_6");
    qfbench::measure(state, [&] { sextantAtan2(*in, state.range(0) == 0); });
}

// range(0): "Freq. Mode" item (0 HFTC, 4 Disabled); range(1): "Mode" item.
void Sextant(benchmark::State& state) {
    auto in = qfbench::filledInstance("Sextant4_6");
    const bool frequencies = state.range(0) != quillfen::sextant4_6::kFreqDisabled;
    in->setInt(quillfen::sextant4_6::kFreqMode, static_cast<int32_t>(state.range(0)));
    in->setInt(quillfen::sextant4_6::kMode, static_cast<int32_t>(state.range(1)));
    if (frequencies) in->setReal(quillfen::sextant4_6::kMagFreqRatio, 0.5);  // the frequencies take part
    qfbench::measure(state, [&] { in->process(); },
                     {{"atan2", [&] { sextantAtan2(*in, frequencies); }}, {"floor", [&] { sextantFloor(*in); }}});
}

// Every parameter at its default ("HFTC", "Sum", Mag/Freq Ratio 1: the
// frequencies change nothing), as a plain render runs it.
void SextantDefaults(benchmark::State& state) {
    auto in = qfbench::filledInstance("Sextant4_6");
    qfbench::measure(state, [&] { in->process(); },
                     {{"atan2", [&] { sextantAtan2(*in, true); }}, {"floor", [&] { sextantFloor(*in); }}});
}

// Veer4_6 of `library`, inputs filled, at "Mode" item `mode` and Depth 30.
std::unique_ptr<quillfen::host::Instance> veerAt(quillfen::host::Library& library, int64_t mode) {
    auto in = qfbench::filledInstance("Veer4_6", library);
    in->setInt(quillfen::veer4_6::kMode, static_cast<int32_t>(mode));
    in->setReal(quillfen::veer4_6::kDepth, 30.0);
    return in;
}

void VeerMemoryFloor(benchmark::State& state) {
    auto in = qfbench::filledInstance("Veer4_6");
    uint32_t touched = 0;
    qfbench::measure(state, [&] { touched |= veerFloor(*in); });
    benchmark::DoNotOptimize(touched);
}

// With QF_BENCH_CORVEL_BEFORE naming another build of the library (for
// instance one of the main branch), the same call on its Veer4_6 is timed in
// the same iterations too: x_before is this build / that one.
void Veer(benchmark::State& state) {
    auto in = veerAt(qfbench::corvel(), state.range(0));
    uint32_t touched = 0;
    const char* beforePath = std::getenv("QF_BENCH_CORVEL_BEFORE");
    if (beforePath == nullptr) {
        qfbench::measure(state, [&] { in->process(); }, {{"floor", [&] { touched |= veerFloor(*in); }}});
    } else {
        static quillfen::host::Library beforeLibrary(beforePath);
        auto before = veerAt(beforeLibrary, state.range(0));
        qfbench::measure(state, [&] { in->process(); },
                         {{"floor", [&] { touched |= veerFloor(*in); }}, {"before", [&] { before->process(); }}});
    }
    benchmark::DoNotOptimize(touched);
}

// In place: the host hands the magnitude inputs as the outputs of the same
// index. Against the separate-buffer call in the same iterations. Both first
// rewrite the shared buffers from a copy of the inputs, so that every call
// sees the same data (in place, C would otherwise decay into subnormals);
// the copy alone is the third figure, refill_ns_per_bin, to subtract from
// both.
void VeerInPlace(benchmark::State& state) {
    auto in = veerAt(qfbench::corvel(), state.range(0));
    constexpr uint32_t kPorts = 5;
    std::vector<std::vector<float>> copy(kPorts * kFrames), shared(kPorts * kFrames);
    std::vector<std::vector<float*>> frames(kPorts, std::vector<float*>(kFrames));
    std::vector<float**> ports(kPorts);
    std::vector<std::vector<float*>> freqFrames(2, std::vector<float*>(kFrames));
    std::vector<float**> freqPorts(2);
    for (uint32_t p = 0; p < kPorts; ++p) {
        for (int32_t f = 0; f < kFrames; ++f) {
            const float* m = in->magIn(p, static_cast<uint32_t>(f));
            copy[p * kFrames + f].assign(m, m + kBins);
            shared[p * kFrames + f] = copy[p * kFrames + f];
            frames[p][f] = shared[p * kFrames + f].data();
        }
        ports[p] = frames[p].data();
    }
    for (uint32_t p = 0; p < 2; ++p) {
        for (int32_t f = 0; f < kFrames; ++f) freqFrames[p][f] = in->freqIn(p, static_cast<uint32_t>(f));
        freqPorts[p] = freqFrames[p].data();
    }
    auto refill = [&] {
        for (std::size_t i = 0; i < copy.size(); ++i) std::copy(copy[i].begin(), copy[i].end(), shared[i].begin());
    };
    qfbench::measure(state,
                     [&] {
                         refill();
                         in->processRaw(nullptr, nullptr, freqPorts.data(), ports.data(), ports.data());
                     },
                     {{"separate",
                       [&] {
                           refill();
                           in->process();
                       }},
                      {"refill", refill}});
}

}  // namespace

BENCHMARK(SextantMemoryFloor);
BENCHMARK(SextantAtan2Floor)->ArgName("disabled")->Arg(0)->Arg(1);
BENCHMARK(Sextant)->ArgNames({"freqMode", "mode"})->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2}});
BENCHMARK(SextantDefaults);
BENCHMARK(VeerMemoryFloor);
BENCHMARK(Veer)->ArgName("mode")->Arg(0)->Arg(1);
BENCHMARK(VeerInPlace)->ArgName("mode")->Arg(0)->Arg(1);
BENCHMARK_MAIN();
