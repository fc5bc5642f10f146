// Which transform library the command-line host's STFT uses: one real
// forward and one inverse transform per frame, as in the render loop, with
// FFTW3 (single precision, estimated plans) against KissFFT (float).
// Reported as frames per second and, for KissFFT, as time relative to FFTW3.
// Built and run by fft-choice.sh (KissFFT is not a dependency of the build).
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kissfft/kiss_fftr.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

std::vector<float> signal(int n) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(0.01 * i) + 0.3 * std::sin(0.37 * i));
    return x;
}


void Fftw(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    float* in = fftwf_alloc_real(static_cast<std::size_t>(n));
    fftwf_complex* spectrum = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    float* out = fftwf_alloc_real(static_cast<std::size_t>(n));
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, in, spectrum, FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, spectrum, out, FFTW_ESTIMATE);
    const std::vector<float> x = signal(n);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), in);
        fftwf_execute(forward);
        fftwf_execute(inverse);
        benchmark::DoNotOptimize(out[0]);
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(in);
    fftwf_free(spectrum);
    fftwf_free(out);
}

void Kiss(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    kiss_fftr_cfg forward = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    kiss_fftr_cfg inverse = kiss_fftr_alloc(n, 1, nullptr, nullptr);
    std::vector<kiss_fft_cpx> spectrum(static_cast<std::size_t>(n / 2 + 1));
    std::vector<float> out(static_cast<std::size_t>(n));
    const std::vector<float> x = signal(n);
    for (auto _ : state) {
        kiss_fftr(forward, x.data(), spectrum.data());
        kiss_fftri(inverse, spectrum.data(), out.data());
        benchmark::DoNotOptimize(out[0]);
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    kiss_fftr_free(forward);
    kiss_fftr_free(inverse);
}


void KissAgainstFftw(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Baseline measured here, in the same run, with the same frame count.
    float* in = fftwf_alloc_real(static_cast<std::size_t>(n));
    fftwf_complex* spectrum = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    float* out = fftwf_alloc_real(static_cast<std::size_t>(n));
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, in, spectrum, FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, spectrum, out, FFTW_ESTIMATE);
    const std::vector<float> x = signal(n);
    const int reps = 2000;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) {
        std::copy(x.begin(), x.end(), in);
        fftwf_execute(forward);
        fftwf_execute(inverse);
        benchmark::DoNotOptimize(out[0]);
    }
    const double fftw = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(in);
    fftwf_free(spectrum);
    fftwf_free(out);

    kiss_fftr_cfg kf = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    kiss_fftr_cfg ki = kiss_fftr_alloc(n, 1, nullptr, nullptr);
    std::vector<kiss_fft_cpx> ks(static_cast<std::size_t>(n / 2 + 1));
    std::vector<float> ko(static_cast<std::size_t>(n));
    double kiss = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto t1 = std::chrono::steady_clock::now();
        kiss_fftr(kf, x.data(), ks.data());
        kiss_fftri(ki, ks.data(), ko.data());
        benchmark::DoNotOptimize(ko[0]);
        kiss += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        ++frames;
    }
    state.counters["kiss/fftw time"] = (kiss / static_cast<double>(frames)) / fftw;
    kiss_fftr_free(kf);
    kiss_fftr_free(ki);
}

}  // namespace

BENCHMARK(Fftw)->RangeMultiplier(2)->Range(512, 16384);
BENCHMARK(Kiss)->RangeMultiplier(2)->Range(512, 16384);
BENCHMARK(KissAgainstFftw)->RangeMultiplier(2)->Range(512, 16384);
BENCHMARK_MAIN();
