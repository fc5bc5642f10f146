// SPDX-License-Identifier: GPL-3.0-or-later
// The vectorised, correctly rounded atan2 of the upmixer: ns per pair of
// each CPU variant against the C library's (float)atan2 loop on the same
// 4100 pairs (magnitudes 0..4, as Sextant4_6 sees them), timed in the same
// iterations; counter x_library is variant / library.
//
// With --check=N (N pairs, e.g. --check=4e9) it runs the long exactness
// check instead: N random finite pairs (any bit pattern, and pairs within a
// few binades of each other, half and half) on 6 threads, every variant
// against the library bit for bit; prints the pairs checked, the
// mismatches and how many pairs the rounding test left to the library.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CpuVariants.h"
#include "RoundedAtan2.h"

namespace {

// The lanes as each variant builds them; the rounding test below uses the
// portable ones.
#define QF_CPU_VARIANT_SOURCE "RoundedAtan2Lanes.inc"
#include "CpuVariantBlocks.inc"

using quillfen::angles::RoundedAtan2Variant;

constexpr int32_t kPairs = 4100;  // 4 frames of 1025 bins

struct Pairs {
    std::vector<float> y, x, out;
    Pairs() : y(kPairs), x(kPairs), out(kPairs) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> mag(0.0f, 4.0f);
        for (int32_t k = 0; k < kPairs; ++k) y[k] = mag(rng), x[k] = mag(rng);
    }
};

void libraryLoop(Pairs& p) {
    for (int32_t k = 0; k < kPairs; ++k)
        p.out[k] = static_cast<float>(std::atan2(static_cast<double>(p.y[k]), static_cast<double>(p.x[k])));
}

void Library(benchmark::State& state) {
    Pairs p;
    for (auto _ : state) {
        libraryLoop(p);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_pair"] = benchmark::Counter(double(kPairs), benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
}

void Variant(benchmark::State& state, RoundedAtan2Variant v) {
    using Clock = std::chrono::steady_clock;
    Pairs p;
    double variantNs = 0.0, libraryNs = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        v.run(p.y.data(), p.x.data(), p.out.data(), kPairs);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        libraryLoop(p);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        variantNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        libraryNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double pairs = double(state.iterations()) * kPairs;
    state.counters["ns_per_pair"] = variantNs / pairs;
    state.counters["library_ns_per_pair"] = libraryNs / pairs;
    state.counters["x_library"] = variantNs / libraryNs;
}

// Whether the rounding test alone decides (float)atan2(y, x) for finite y, x.
bool decided(float y, float x) {
    using namespace portable;
    const double r = approximateAtan2(doubleLanes(y), doubleLanes(x))[0];
    return static_cast<float>(r * (1.0 - kAtan2Margin)) == static_cast<float>(r * (1.0 + kAtan2Margin));
}

int longCheck(double requested) {
    RoundedAtan2Variant list[quillfen::angles::kMaxAtan2Variants];
    const int count = quillfen::angles::roundedAtan2Variants(list);
    constexpr int kThreads = 6;
    constexpr std::size_t kChunk = 1 << 16;
    const auto total = static_cast<uint64_t>(requested);
    std::atomic<uint64_t> next{0}, done{0}, mismatches{0}, undecided{0};
    auto work = [&](unsigned seed) {
        std::mt19937_64 rng(seed);
        std::vector<float> y(kChunk), x(kChunk), expected(kChunk), out(kChunk);
        uint64_t localUndecided = 0;
        for (;;) {
            const uint64_t start = next.fetch_add(kChunk);
            if (start >= total) break;
            for (std::size_t i = 0; i < kChunk; ++i) {
                const uint64_t word = rng();
                float a = std::bit_cast<float>(static_cast<uint32_t>(word));
                float b = std::bit_cast<float>(static_cast<uint32_t>(word >> 32));
                if (!std::isfinite(a)) a = 1.0f;
                if (!std::isfinite(b)) b = -1.0f;
                if (i % 2 == 1) {  // within a few binades: the same exponent field give or take 3
                    const uint32_t aBits = std::bit_cast<uint32_t>(a);
                    const uint32_t exponent = (aBits >> 23) & 0xffu;
                    const uint32_t shifted = std::clamp<int>(int(exponent) + int((word >> 40) % 7) - 3, 0, 254);
                    b = std::bit_cast<float>((std::bit_cast<uint32_t>(b) & 0x807fffffu) | (shifted << 23));
                }
                y[i] = a;
                x[i] = b;
                expected[i] = static_cast<float>(std::atan2(static_cast<double>(a), static_cast<double>(b)));
                if (!decided(a, b)) ++localUndecided;
            }
            for (int v = 0; v < count; ++v) {
                list[v].run(y.data(), x.data(), out.data(), static_cast<int32_t>(kChunk));
                if (std::memcmp(out.data(), expected.data(), kChunk * sizeof(float)) == 0) continue;
                for (std::size_t i = 0; i < kChunk; ++i) {
                    if (std::bit_cast<uint32_t>(out[i]) == std::bit_cast<uint32_t>(expected[i])) continue;
                    if (mismatches.fetch_add(1) < 10)
                        std::printf("MISMATCH %s: atan2(%a, %a) gave %a, the library %a\n",
                                    quillfen::cpuVariantName(list[v].variant), y[i], x[i], out[i], expected[i]);
                }
            }
            done += kChunk;
        }
        undecided += localUndecided;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, 1000u + unsigned(t));
    for (auto& t : threads) t.join();
    const uint64_t checked = done.load();
    std::printf("variants:");
    for (int v = 0; v < count; ++v) std::printf(" %s", quillfen::cpuVariantName(list[v].variant));
    std::printf("\npairs checked per variant: %llu\nmismatches: %llu\nleft to the library: %llu (1 in %.0f)\n",
                static_cast<unsigned long long>(checked), static_cast<unsigned long long>(mismatches.load()),
                static_cast<unsigned long long>(undecided.load()),
                undecided.load() ? double(checked) / double(undecided.load()) : 0.0);
    return mismatches.load() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--check=", 8) == 0) return longCheck(std::atof(argv[i] + 8));
    benchmark::RegisterBenchmark("Atan2Library", Library);
    RoundedAtan2Variant list[quillfen::angles::kMaxAtan2Variants];
    const int count = quillfen::angles::roundedAtan2Variants(list);
    for (int v = 0; v < count; ++v)
        benchmark::RegisterBenchmark((std::string("RoundedAtan2/") + quillfen::cpuVariantName(list[v].variant)).c_str(),
                                     Variant, list[v]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
