// SPDX-License-Identifier: GPL-3.0-or-later
// The STFT's own stages against FFTW's transforms of the same size, timed
// in the same iterations: one analysis push (with and without the
// frequencies) against one r2c, one resynthesis add against one c2r. The
// transforms are planned as the STFT plans them (FFTW_ESTIMATE); the c2r
// with a measured plan is timed beside them for reference. Counters:
// us per call and x_r2c / x_c2r, the push or add over the bare transform.
// Shapes: 4096 at overlap 2 (the upmix render's) and the default 2048 at 4.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "Stft.h"

namespace {

using quillfen::stft::Analyser;
using quillfen::stft::Complex;
using quillfen::stft::StftShape;
using quillfen::stft::Synthesiser;
using Clock = std::chrono::steady_clock;

// A bare transform of one size and direction on FFTW's aligned buffers.
class Transform {
public:
    Transform(int n, bool forward, unsigned flags)
        : real_(fftwf_alloc_real(static_cast<std::size_t>(n))),
          complex_(fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1))) {
        plan_ = forward ? fftwf_plan_dft_r2c_1d(n, real_, complex_, flags)
                        : fftwf_plan_dft_c2r_1d(n, complex_, real_, flags);
        for (int i = 0; i < n; ++i) real_[i] = std::sin(0.01f * static_cast<float>(i));
        for (int k = 0; k <= n / 2; ++k) complex_[k][0] = complex_[k][1] = 1.0f / static_cast<float>(k + 1);
    }
    ~Transform() {
        fftwf_destroy_plan(plan_);
        fftwf_free(complex_);
        fftwf_free(real_);
    }
    // For c2r: the input is restored first, as FFTW's c2r overwrites it.
    void run() { fftwf_execute(plan_); }

private:
    float* real_;
    fftwf_complex* complex_;
    fftwf_plan plan_ = nullptr;
};

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

StftShape shapeOf(const benchmark::State& state) {
    StftShape s;
    s.fftSize = static_cast<int>(state.range(0));
    s.overlap = static_cast<int>(state.range(1));
    return s;
}

void BM_AnalysisPush(benchmark::State& state) {
    const StftShape shape = shapeOf(state);
    const bool frequencies = state.range(2) != 0;
    Analyser analyser(shape, frequencies);
    Transform r2c(shape.fftSize, true, FFTW_ESTIMATE);
    std::vector<float> hop(static_cast<std::size_t>(shape.hop()));
    double pushUs = 0.0, r2cUs = 0.0;
    int t = 0;
    for (auto _ : state) {
        for (float& v : hop) v = 0.5f * std::sin(0.05f * static_cast<float>(t++));
        auto start = Clock::now();
        analyser.push(hop.data());
        benchmark::DoNotOptimize(analyser.frequency());
        pushUs += since(start);
        start = Clock::now();
        r2c.run();
        r2cUs += since(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["push_us"] = pushUs / n;
    state.counters["r2c_us"] = r2cUs / n;
    state.counters["x_r2c"] = pushUs / r2cUs;
}

void BM_ResynthesisAdd(benchmark::State& state) {
    const StftShape shape = shapeOf(state);
    Synthesiser synthesiser(shape);
    Transform c2r(shape.fftSize, false, FFTW_ESTIMATE), measured(shape.fftSize, false, FFTW_MEASURE);
    const auto bins = static_cast<std::size_t>(shape.bins());
    std::vector<float> magnitude(bins, 0.25f);
    std::vector<Complex> phasors(bins);
    for (std::size_t k = 0; k < bins; ++k) phasors[k] = std::polar(1.0f, 0.37f * static_cast<float>(k));
    double addUs = 0.0, c2rUs = 0.0, measuredUs = 0.0;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(synthesiser.add(magnitude.data(), phasors.data()));
        addUs += since(start);
        start = Clock::now();
        c2r.run();
        c2rUs += since(start);
        start = Clock::now();
        measured.run();
        measuredUs += since(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["add_us"] = addUs / n;
    state.counters["c2r_us"] = c2rUs / n;
    state.counters["c2r_measured_us"] = measuredUs / n;
    state.counters["x_c2r"] = addUs / c2rUs;
}

}  // namespace

// {fft size, overlap, frequencies}
BENCHMARK(BM_AnalysisPush)->Args({4096, 2, 1})->Args({4096, 2, 0})->Args({2048, 4, 1})->Args({2048, 4, 0});
BENCHMARK(BM_ResynthesisAdd)->Args({4096, 2})->Args({2048, 4});
BENCHMARK_MAIN();
