// SPDX-License-Identifier: GPL-3.0-or-later
// The true-peak detector (4x at 48 kHz) per sample and channel, on
// interleaved noise, against two baselines timed in the same iteration on the
// same bytes (BM_TruePeak measures every stretch: the kernel alone):
//   BM_TruePeak/channels/variant/mb  against the floor of one read of the
//                                    bytes (an OR over them, AVX2 where the
//                                    CPU has it), on 2 MB (in the caches) and
//                                    on 64 MB (from memory: more than the
//                                    last-level cache); ratio_to_floor =
//                                    ours / floor.
//   BM_TruePeakSkip/channels/material  the meter's analysis on 64 MB of
//                                    noise (0), music-like decaying notes
//                                    (1) and a steady full-scale tone (2):
//                                    every stretch measured (the kernel
//                                    alone) and with the skip of stretches
//                                    that cannot raise the maximum, each
//                                    from a fresh detector, against the
//                                    floor in the same iteration:
//                                    kernel_ratio, skip_ratio; skipped: the
//                                    share of frames the skip left out.
//   BM_TruePeakVsLibebur128/ch       against libebur128's true peak (its
//                                    EBUR128_MODE_TRUE_PEAK on the same
//                                    second of frames); speedup =
//                                    libebur128 / ours.
// variant: 0 portable, 1 AVX2, 2 AVX-512 (skipped where the CPU has none).
#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "CpuVariants.h"
#include "TruePeak.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kRate = 48000.0;
constexpr int64_t kSecond = 48000;  // frames

std::vector<float> noise(int channels, int64_t frames) {
    std::vector<float> x(static_cast<std::size_t>(frames * channels));
    uint32_t s = 12345u;
    for (float& v : x) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<double>(s >> 8) / 16777216.0 - 0.5);
    }
    return x;
}

#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX2
QF_TARGET_AVX2 uint32_t orAvx2(const float* x, std::size_t n) {
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        a = _mm256_or_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i)));
        b = _mm256_or_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i + 8)));
        c = _mm256_or_si256(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i + 16)));
        d = _mm256_or_si256(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i + 24)));
    }
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes),
                       _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)));
    uint32_t r = 0;
    for (uint32_t l : lanes) r |= l;
    for (; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, x + i, sizeof bits);
        r |= bits;
    }
    return r;
}
#endif

// One read of every byte: the floor a pass over the samples cannot beat.
uint32_t readOnce(const std::vector<float>& x) {
#if QF_INTRINSICS_UP_TO >= QF_CPU_VARIANT_AVX2
    if (quillfen::bestCpuVariant(quillfen::CpuVariant::Avx2) == quillfen::CpuVariant::Avx2)
        return orAvx2(x.data(), x.size());
#endif
    uint32_t r = 0;
    for (float v : x) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        r |= bits;
    }
    return r;
}

double since(Clock::time_point t0) { return std::chrono::duration<double, std::nano>(Clock::now() - t0).count(); }

// Each iteration runs the detector over the second of audio, then `other`
// over the same bytes; the manual time is the detector's. Returns the total
// nanoseconds of each and the samples they saw.
struct Totals {
    double oursNs = 0.0, otherNs = 0.0, samples = 0.0;
};
template <class Other>
Totals timeAgainst(benchmark::State& state, quillfen::cli::TruePeakDetector& detector, const std::vector<float>& x,
                   Other&& other) {
    Totals t;
    const int64_t frames = static_cast<int64_t>(x.size()) / detector.channels();
    for (auto _ : state) {
        auto t0 = Clock::now();
        detector.accumulate(x.data(), frames);
        benchmark::DoNotOptimize(detector.maxima().data());
        const double ours = since(t0);
        t0 = Clock::now();
        other();
        t.otherNs += since(t0);
        t.oursNs += ours;
        state.SetIterationTime(ours * 1e-9);
    }
    t.samples = static_cast<double>(state.iterations()) * static_cast<double>(x.size());
    return t;
}

void BM_TruePeak(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const auto variant = static_cast<quillfen::CpuVariant>(state.range(1));
    quillfen::cli::TruePeakDetector detector(channels, kRate, variant);
    detector.skipStretches(false);  // the kernel alone
    if (detector.variant() != variant) {
        state.SkipWithError("this CPU does not run the variant");
        return;
    }
    const int64_t bytes = state.range(2) << 20;
    const std::vector<float> x = noise(channels, bytes / 4 / channels);
    const Totals t = timeAgainst(state, detector, x, [&] { benchmark::DoNotOptimize(readOnce(x)); });
    state.counters["ns_per_sample_ch"] = t.oursNs / t.samples;
    state.counters["floor_ns_per_sample_ch"] = t.otherNs / t.samples;
    state.counters["ratio_to_floor"] = t.oursNs / t.otherNs;
}
BENCHMARK(BM_TruePeak)
    ->ArgNames({"channels", "variant", "mb"})
    ->ArgsProduct({{1, 2, 6, 8}, {0, 1, 2}, {2, 64}})
    ->UseManualTime();

// Notes of 200 ms at 330 Hz and up, decaying from peaks between 0.3 and 0.9,
// over a little noise: a crest that the running maximum soon covers.
std::vector<float> decayingNotes(int channels, int64_t frames) {
    std::vector<float> x = noise(channels, frames);
    const int64_t note = 9600;
    for (int64_t n = 0; n < frames; ++n) {
        const int64_t k = n / note;
        const double t = static_cast<double>(n % note) / kRate;
        const double peak = 0.3 + 0.6 * static_cast<double>((k * 7) % 11) / 10.0;
        for (int c = 0; c < channels; ++c) {
            float& v = x[static_cast<std::size_t>(n * channels + c)];
            const double tone = std::sin(2.0 * 3.14159265358979 * (330.0 + 55.0 * c) * t);
            v = static_cast<float>(peak * std::exp(-12.0 * t) * tone + 0.02 * v);
        }
    }
    return x;
}

std::vector<float> material(int which, int channels, int64_t frames) {
    if (which == 0) return noise(channels, frames);
    if (which == 1) return decayingNotes(channels, frames);
    std::vector<float> x(static_cast<std::size_t>(frames * channels));
    for (int64_t n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c)
            x[static_cast<std::size_t>(n * channels + c)] =
                static_cast<float>(0.99 * std::sin(2.0 * 3.14159265358979 * 997.0 * static_cast<double>(n) / kRate));
    return x;
}

void BM_TruePeakSkip(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const std::vector<float> x = material(static_cast<int>(state.range(1)), channels, (int64_t{64} << 18) / channels);
    const int64_t frames = static_cast<int64_t>(x.size()) / channels;
    double kernelNs = 0.0, skipNs = 0.0, floorNs = 0.0, skipped = 0.0;
    for (auto _ : state) {
        quillfen::cli::TruePeakDetector every(channels, kRate), skipping(channels, kRate);
        every.skipStretches(false);
        auto t0 = Clock::now();
        every.accumulate(x.data(), frames);
        benchmark::DoNotOptimize(every.maxima().data());
        kernelNs += since(t0);
        t0 = Clock::now();
        skipping.accumulate(x.data(), frames);
        benchmark::DoNotOptimize(skipping.maxima().data());
        const double ours = since(t0);
        skipNs += ours;
        t0 = Clock::now();
        benchmark::DoNotOptimize(readOnce(x));
        floorNs += since(t0);
        if (skipping.maxima() != every.maxima()) state.SkipWithError("the skip changed the maxima");
        skipped += static_cast<double>(skipping.skippedFrames()) / static_cast<double>(frames);
        state.SetIterationTime(ours * 1e-9);
    }
    state.counters["kernel_ratio"] = kernelNs / floorNs;
    state.counters["skip_ratio"] = skipNs / floorNs;
    state.counters["skipped"] = skipped / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TruePeakSkip)->ArgNames({"channels", "material"})->ArgsProduct({{2, 8}, {0, 1, 2}})->UseManualTime();

void BM_TruePeakVsLibebur128(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    quillfen::cli::TruePeakDetector detector(channels, kRate);
    ebur128_state* st = ebur128_init(static_cast<unsigned>(channels), 48000, EBUR128_MODE_TRUE_PEAK);
    const std::vector<float> x = noise(channels, kSecond);
    const Totals t = timeAgainst(state, detector, x,
                                 [&] { ebur128_add_frames_float(st, x.data(), static_cast<std::size_t>(kSecond)); });
    ebur128_destroy(&st);
    state.counters["ns_per_sample_ch"] = t.oursNs / t.samples;
    state.counters["libebur128_ns_per_sample_ch"] = t.otherNs / t.samples;
    state.counters["speedup"] = t.otherNs / t.oursNs;
}
BENCHMARK(BM_TruePeakVsLibebur128)->ArgNames({"channels"})->Arg(1)->Arg(8)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
