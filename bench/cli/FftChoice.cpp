// SPDX-License-Identifier: GPL-3.0-or-later
// Which transform library the command-line host's STFT uses: one real
// forward and one inverse transform per frame, as in the render loop, with
// FFTW3 (single precision, estimated plans) against KissFFT (float).
// Reported as frames per second and, for KissFFT, as time relative to FFTW3.
// Built and run by fft-choice.sh (KissFFT is not a dependency of the build).
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kissfft/kiss_fftr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

std::vector<float> signal(int n) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(0.01 * i) + 0.3 * std::sin(0.37 * i));
    return x;
}


// One forward and one inverse FFTW3 transform of n samples (estimated plans).
class FftwFrame {
public:
    explicit FftwFrame(int n)
        : n_(n),
          in_(fftwf_alloc_real(static_cast<std::size_t>(n))),
          spectrum_(fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1))),
          out_(fftwf_alloc_real(static_cast<std::size_t>(n))),
          forward_(fftwf_plan_dft_r2c_1d(n, in_, spectrum_, FFTW_ESTIMATE)),
          inverse_(fftwf_plan_dft_c2r_1d(n, spectrum_, out_, FFTW_ESTIMATE)) {}
    ~FftwFrame() {
        fftwf_destroy_plan(forward_);
        fftwf_destroy_plan(inverse_);
        fftwf_free(in_);
        fftwf_free(spectrum_);
        fftwf_free(out_);
    }
    FftwFrame(const FftwFrame&) = delete;
    FftwFrame& operator=(const FftwFrame&) = delete;

    void run(const std::vector<float>& x) {
        std::copy(x.begin(), x.begin() + n_, in_);
        fftwf_execute(forward_);
        fftwf_execute(inverse_);
        benchmark::DoNotOptimize(out_[0]);
    }

private:
    int n_;
    float* in_;
    fftwf_complex* spectrum_;
    float* out_;
    fftwf_plan forward_, inverse_;
};

// The same with KissFFT (float).
class KissFrame {
public:
    explicit KissFrame(int n)
        : forward_(kiss_fftr_alloc(n, 0, nullptr, nullptr)),
          inverse_(kiss_fftr_alloc(n, 1, nullptr, nullptr)),
          spectrum_(static_cast<std::size_t>(n / 2 + 1)),
          out_(static_cast<std::size_t>(n)) {}
    ~KissFrame() {
        kiss_fftr_free(forward_);
        kiss_fftr_free(inverse_);
    }
    KissFrame(const KissFrame&) = delete;
    KissFrame& operator=(const KissFrame&) = delete;

    void run(const std::vector<float>& x) {
        kiss_fftr(forward_, x.data(), spectrum_.data());
        kiss_fftri(inverse_, spectrum_.data(), out_.data());
        benchmark::DoNotOptimize(out_[0]);
    }

private:
    kiss_fftr_cfg forward_, inverse_;
    std::vector<kiss_fft_cpx> spectrum_;
    std::vector<float> out_;
};

template <typename Frame>
void FramesPerSecond(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Frame frame(n);
    const std::vector<float> x = signal(n);
    for (auto _ : state) frame.run(x);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void Fftw(benchmark::State& state) { FramesPerSecond<FftwFrame>(state); }
void Kiss(benchmark::State& state) { FramesPerSecond<KissFrame>(state); }

void KissAgainstFftw(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<float> x = signal(n);
    // Baseline measured here, in the same run, with the same frame count.
    double fftw = 0.0;
    {
        FftwFrame frame(n);
        const int reps = 2000;
        const auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < reps; ++r) frame.run(x);
        fftw = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
    }
    KissFrame frame(n);
    double kiss = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto t1 = std::chrono::steady_clock::now();
        frame.run(x);
        kiss += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        ++frames;
    }
    state.counters["kiss/fftw time"] = (kiss / static_cast<double>(frames)) / fftw;
}

}  // namespace

BENCHMARK(Fftw)->RangeMultiplier(2)->Range(512, 16384);
BENCHMARK(Kiss)->RangeMultiplier(2)->Range(512, 16384);
BENCHMARK(KissAgainstFftw)->RangeMultiplier(2)->Range(512, 16384);
BENCHMARK_MAIN();
