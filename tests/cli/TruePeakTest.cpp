// SPDX-License-Identifier: GPL-3.0-or-later
// The true-peak detector: against libebur128's true peak on noise, clipped
// square waves and low sines, against the known continuous peak of sines,
// never below the sample peak, at every rate's oversampling factor; and the
// streaming, the channels and the 100 ms block peaks of the loudness
// analysis.
#include <ebur128.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Loudness.h"
#include "TruePeak.h"
#include "TruePeakKernels.h"

namespace qftest {
namespace {

using quillfen::CpuVariant;
using quillfen::CpuVariantOf;
using quillfen::cli::TruePeakDetector;
using quillfen::cli::TruePeakKernel;

constexpr double kPi = 3.14159265358979323846;

double db(double linear) { return 20.0 * std::log10(linear); }

// A sine of `dbfs` amplitude with 20 ms raised-cosine fades at both ends, so
// that no step at the edges rings above the tone's own peak.
std::vector<float> fadedSine(double rate, double hz, double dbfs, double phase, std::size_t n) {
    std::vector<float> x(n);
    const double a = std::pow(10.0, dbfs / 20.0);
    const std::size_t fade = static_cast<std::size_t>(rate / 50.0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t edge = std::min(i, n - 1 - i);
        const double g = edge < fade ? 0.5 - 0.5 * std::cos(kPi * static_cast<double>(edge) / static_cast<double>(fade))
                                     : 1.0;
        x[i] = static_cast<float>(a * g * std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate + phase));
    }
    return x;
}

// Uniform white noise of peak `a`, from a fixed seed.
std::vector<float> whiteNoise(std::size_t n, uint32_t seed, double a) {
    std::vector<float> x(n);
    uint32_t s = seed;
    for (float& v : x) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<float>(a * (static_cast<double>(s >> 8) / 8388608.0 - 1.0));
    }
    return x;
}

// A sine driven `gain` times past full scale and clipped at +-1.
std::vector<float> clippedSquare(double rate, double hz, double gain, std::size_t n) {
    std::vector<float> x = fadedSine(rate, hz, 0.0, 0.1, n);
    for (float& v : x) v = std::clamp(v * static_cast<float>(gain), -1.0f, 1.0f);
    return x;
}

double libebur128TruePeak(const std::vector<float>& x, double rate) {
    ebur128_state* st = ebur128_init(1, static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float(st, x.data(), x.size());
    double peak = 0.0;
    ebur128_true_peak(st, 0, &peak);
    ebur128_destroy(&st);
    return peak;
}

// The variants of the kernel this CPU runs, plainest first.
std::vector<CpuVariantOf<TruePeakKernel>> runnableKernels() {
    CpuVariantOf<TruePeakKernel> k[quillfen::cli::kTruePeakVariants];
    return {k, k + quillfen::cli::truePeakKernels(k)};
}

double ourTruePeak(const std::vector<float>& x, double rate, CpuVariant variant = CpuVariant::Avx512) {
    TruePeakDetector d(1, rate, variant);
    d.accumulate(x.data(), static_cast<int64_t>(x.size()));
    d.flush();
    return d.maxima()[0];
}

double samplePeak(const std::vector<float>& x) {
    float p = 0.0f;
    for (float v : x) p = std::max(p, std::fabs(v));
    return p;
}

// The figures, at each rate that oversamples and on every variant of the
// kernel: within 0.05 dB of libebur128 on noise, clipped square waves and
// sines below an eighth of the rate; within 0.1 dB of the continuous peak of
// sines (997 Hz, and near a quarter of the rate, where the crests can fall
// halfway between two samples, 3 dB above them); never below the sample peak.
TEST(TruePeakDetector, FiguresAgainstLibebur128AndTheContinuousPeak) {
    for (const auto& kernel : runnableKernels()) {
        for (double rate : {44100.0, 48000.0, 96000.0}) {
            const std::size_t n = static_cast<std::size_t>(rate / 2);
            struct Case {
                std::string what;
                std::vector<float> x;
                double continuousDb;  // NaN: libebur128 is the reference
            } cases[] = {
                {"997 Hz", fadedSine(rate, 997.0, -0.5, 0.3, n), -0.5},
                {"below a quarter of the rate", fadedSine(rate, rate / 4.0 - 37.3, -0.5, 0.3, n), -0.5},
                {"above a quarter of the rate", fadedSine(rate, rate / 4.0 + 11.7, -0.5, 1.1, n), -0.5},
                {"a quarter of the rate, crests between samples", fadedSine(rate, rate / 4.0, -0.5, kPi / 4.0, n),
                 -0.5},
                {"near an eighth of the rate", fadedSine(rate, rate / 8.0 - 13.0, -1.0, 0.2, n), -1.0},
                {"sine at an eighth of the rate", fadedSine(rate, rate / 8.0 - 13.0, -1.0, 0.2, n), NAN},
                {"300 Hz", fadedSine(rate, 300.0, -6.0, 0.7, n), NAN},
                {"white noise", whiteNoise(n, 7, 0.5), NAN},
                {"loud white noise", whiteNoise(n, 99, 0.9), NAN},
                {"square at 100 Hz", clippedSquare(rate, 100.0, 10.0, n), NAN},
                {"square at 1 kHz", clippedSquare(rate, 1000.0, 3.0, n), NAN},
                {"square at 3 kHz", clippedSquare(rate, 3001.0, 2.0, n), NAN},
                {"square at 7 kHz", clippedSquare(rate, 7000.0, 1.5, n), NAN},
            };
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(quillfen::cpuVariantName(kernel.variant)) + ", " +
                             std::to_string(static_cast<int>(rate)) + " Hz, " + c.what);
                const double ours = ourTruePeak(c.x, rate, kernel.variant);
                EXPECT_GE(ours, samplePeak(c.x));
                if (std::isnan(c.continuousDb)) {
                    EXPECT_NEAR(db(ours), db(libebur128TruePeak(c.x, rate)), 0.05);
                } else {
                    EXPECT_NEAR(db(ours), c.continuousDb, 0.1);
                }
            }
        }
    }
}

// The factor per rate, the delay that goes with it, and no oversampling from
// 192 kHz: there the true peak is the sample peak to the bit.
TEST(TruePeakDetector, FactorPerRateAndNoneFrom192k) {
    const struct {
        double rate;
        int factor, latency;
    } cases[] = {{44100.0, 4, 6},   {48000.0, 4, 6},  {88200.0, 4, 6}, {96000.0, 2, 12},
                 {176400.0, 2, 12}, {192000.0, 1, 0}, {384000.0, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(quillfen::cli::truePeakFactor(c.rate), c.factor);
        const TruePeakDetector d(2, c.rate);
        EXPECT_EQ(d.factor(), c.factor);
        EXPECT_EQ(d.latency(), c.latency);
    }
    const std::vector<float> x = whiteNoise(5000, 3, 0.7);
    EXPECT_EQ(ourTruePeak(x, 192000.0), samplePeak(x));
}

// Streaming: any split of the input into calls gives the same bits; the
// per-frame peaks are at least the frame's own sample, their maximum is the
// running maximum, and a channel run beside others reads what it reads alone.
TEST(TruePeakDetector, StreamingAndChannelsChangeNothing) {
    const double rate = 48000.0;
    const std::size_t n = 20000;
    const int channels = 11;  // more than a vector of 8, not a multiple of it
    std::vector<std::vector<float>> planar;
    for (int c = 0; c < channels; ++c)
        planar.push_back(c % 2 ? whiteNoise(n, static_cast<uint32_t>(c), 0.3 + 0.05 * c)
                               : clippedSquare(rate, 500.0 + 300.0 * c, 1.0 + 0.2 * c, n));
    std::vector<float> interleaved(n * channels);
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) interleaved[i * channels + static_cast<std::size_t>(c)] = planar[c][i];

    TruePeakDetector whole(channels, rate);
    whole.accumulate(interleaved.data(), static_cast<int64_t>(n));
    whole.flush();
    for (int c = 0; c < channels; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(whole.maxima()[static_cast<std::size_t>(c)], static_cast<float>(ourTruePeak(planar[c], rate)));
    }
    for (int64_t block : {1, 7, 512, 513, 4096}) {
        SCOPED_TRACE("block " + std::to_string(block));
        TruePeakDetector split(channels, rate);
        std::vector<float> peaks(n * channels, -1.0f);
        for (int64_t at = 0; at < static_cast<int64_t>(n); at += block) {
            const int64_t frames = std::min<int64_t>(block, static_cast<int64_t>(n) - at);
            split.peaks(interleaved.data() + at * channels, frames, peaks.data() + at * channels);
        }
        std::vector<float> highest(channels, 0.0f);
        for (std::size_t j = 0; j < peaks.size(); ++j) {
            ASSERT_GE(peaks[j], std::fabs(interleaved[j])) << j;
            highest[j % channels] = std::max(highest[j % channels], peaks[j]);
        }
        EXPECT_EQ(highest, split.maxima());
        split.flush();
        EXPECT_EQ(split.maxima(), whole.maxima());
    }
}

// Every variant of the kernel the CPU runs gives the plain loop's bits, per
// sample and in the running maxima, for both filters (4x and 2x), channel
// counts that do and do not fill a vector, lengths with a tail, and samples
// from the subnormal to the huge.
TEST(TruePeakKernels, EveryVariantGivesThePlainLoopsBits) {
    uint32_t s = 2024u;
    const auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return static_cast<double>(s >> 8) / 16777216.0;
    };
    const struct { int factor, history, coefCount; } filters[] = {{4, 11, 18}, {2, 23, 12}};
    for (const auto& filter : filters)
        for (int channels : {1, 2, 3, 6, 8, 11, 16, 17}) {
            const int factor = filter.factor, history = filter.history, coefCount = filter.coefCount;
            const int frames = 301;
            std::vector<float> coefs(static_cast<std::size_t>(coefCount)), flat;
            for (float& h : coefs) h = static_cast<float>(next() - 0.3);
            for (int i = 0; i < (history + frames) * channels; ++i)
                flat.push_back(static_cast<float>((next() - 0.5) * std::pow(10.0, 40.0 * next() - 38.0)));
            const int foldSize = std::lcm(channels, 16);
            const auto runOn = [&](TruePeakKernel kernel, std::vector<float>& peaks, std::vector<float>& fold) {
                peaks.assign(static_cast<std::size_t>(frames * channels), -1.0f);
                fold.assign(static_cast<std::size_t>(foldSize), 0.0f);
                kernel({flat.data(),
                        frames * channels,
                        channels,
                        {factor, history, coefs.data()},
                        peaks.data(),
                        fold.data(),
                        foldSize});
            };
            std::vector<float> wantPeaks, wantFold;
            runOn(&quillfen::cli::truePeakReference, wantPeaks, wantFold);
            for (const auto& kernel : runnableKernels()) {
                SCOPED_TRACE(std::string(quillfen::cpuVariantName(kernel.variant)) + ", " + std::to_string(factor) +
                             "x, " + std::to_string(channels) + " channels");
                std::vector<float> peaks, fold;
                runOn(kernel.run, peaks, fold);
                for (std::size_t j = 0; j < peaks.size(); ++j)
                    ASSERT_EQ(std::bit_cast<uint32_t>(peaks[j]), std::bit_cast<uint32_t>(wantPeaks[j])) << j;
                EXPECT_EQ(fold, wantFold);
                // Without the per-sample peaks (the running maximum's loop).
                std::vector<float> maximaOnly(static_cast<std::size_t>(foldSize), 0.0f);
                kernel.run({flat.data(),
                            frames * channels,
                            channels,
                            {factor, history, coefs.data()},
                            nullptr,
                            maximaOnly.data(),
                            foldSize});
                EXPECT_EQ(maximaOnly, wantFold);
            }
        }
    // This machine's widest variant is among those tested.
    EXPECT_EQ(runnableKernels().back().run, quillfen::cli::widestTruePeakKernel());
}

// The filter's phases as the design states them (a Hann-windowed sinc of
// 49 taps at the oversampled rate, each phase scaled to a DC gain of 1):
// phase k's tap i weighs the sample i frames back. Phase 0 is the sample.
std::vector<std::vector<double>> designedPhases(int factor) {
    std::vector<std::vector<double>> phases(static_cast<std::size_t>(factor));
    phases[0] = {1.0};
    for (int k = 1; k < factor; ++k) {
        double sum = 0.0;
        for (int i = 0; i < 48 / factor; ++i) {
            const int j = k + factor * i;
            const double m = (j - 24) / static_cast<double>(factor);
            const double h = std::sin(kPi * m) / (kPi * m) * 0.5 * (1.0 - std::cos(2.0 * kPi * j / 48.0));
            phases[static_cast<std::size_t>(k)].push_back(h);
            sum += h;
        }
        for (double& h : phases[static_cast<std::size_t>(k)]) h /= sum;
    }
    return phases;
}

// Skipping stretches whose sample peak cannot raise the running maximum
// gives the figures of measuring every stretch, to the bit. The material
// sits at the bound: after a loud tone sets the maximum P, blocks whose
// samples follow the signs of one phase's taps at a = P / G (1 + delta), G
// that phase's sum of |taps|, so that its points reach a G. Below the bound
// the skip must take them; above it they raise the maximum and must be
// measured. Also music-like material (decaying notes) and silence after a
// loud start, at 4x and 2x, one and three channels, in uneven calls.
TEST(TruePeakDetector, SkippingGivesTheFiguresOfMeasuringEverything) {
    struct Run {
        std::vector<float> maxima;
        int64_t skipped;
    };
    const auto measure = [](const std::vector<float>& x, int channels, double rate, bool skip, int64_t call) {
        TruePeakDetector d(channels, rate);
        d.skipStretches(skip);
        const int64_t frames = static_cast<int64_t>(x.size()) / channels;
        for (int64_t at = 0; at < frames; at += call)
            d.accumulate(x.data() + at * channels, std::min<int64_t>(call, frames - at));
        d.flush();
        return Run{d.maxima(), d.skippedFrames()};
    };
    for (double rate : {48000.0, 96000.0}) {
        const int factor = quillfen::cli::truePeakFactor(rate);
        const auto phases = designedPhases(factor);
        for (int channels : {1, 3}) {
            // The gap of silence keeps the tone out of the stretches that
            // decide on the first blocks of the body.
            const std::size_t lead = 4000, gap = 6000, body = 40000;
            const std::vector<float> tone = fadedSine(rate, 1000.0, -1.0, 0.4, lead);
            TruePeakDetector first(1, rate);
            first.accumulate(tone.data(), static_cast<int64_t>(lead));
            const double p = first.maxima()[0];
            // Each case: the sample of channel c at body frame n.
            struct Case {
                std::string what;
                std::function<double(int c, std::size_t n)> sample;
                int skip;  // 1: some frames must be skipped, -1: the maximum must rise, 0: either
            };
            std::vector<Case> cases;
            const auto gain = [](const std::vector<double>& h) {
                double g = 0.0;
                for (double t : h) g += std::fabs(t);
                return g;
            };
            double widest = 0.0;  // the bound: the largest gain of a phase
            for (const auto& h : phases) widest = std::max(widest, gain(h));
            for (std::size_t k = 1; k < phases.size(); ++k) {
                const std::vector<double>& h = phases[k];
                const double g = gain(h);
                for (double delta : {-1e-3, -3e-5, 0.0, 3e-5, 1e-3}) {
                    const double a = p / g * (1.0 + delta);
                    const std::size_t len = h.size();
                    cases.push_back({"phase " + std::to_string(k) + ", delta " + std::to_string(delta),
                                     [h, a, len](int c, std::size_t n) {
                                         const double s = h[len - 1 - n % len] < 0.0 ? -a : a;
                                         return c == 0 ? s : 0.5 * s;
                                     },
                                     delta <= -1e-3 && g == widest ? 1
                                     : delta >= 1e-3               ? -1
                                                                   : 0});
                }
            }
            cases.push_back({"decaying notes",
                             [&](int c, std::size_t n) {
                                 const double t = static_cast<double>(n % 9600) / rate;
                                 return 0.9 * std::exp(-8.0 * t - 0.3 * static_cast<double>(n / 9600)) *
                                        std::sin(2.0 * kPi * (220.0 + 110.0 * c) * t);
                             },
                             1});
            cases.push_back({"silence", [](int, std::size_t) { return 0.0; }, 1});
            for (const Case& c : cases) {
                SCOPED_TRACE(std::to_string(static_cast<int>(rate)) + " Hz, " + std::to_string(channels) +
                             " channels, " + c.what);
                std::vector<float> x;
                for (std::size_t n = 0; n < lead; ++n)
                    for (int ch = 0; ch < channels; ++ch) x.push_back(tone[n]);
                x.resize(x.size() + gap * static_cast<std::size_t>(channels), 0.0f);
                for (std::size_t n = 0; n < body; ++n)
                    for (int ch = 0; ch < channels; ++ch) x.push_back(static_cast<float>(c.sample(ch, n)));
                const int64_t whole = static_cast<int64_t>(lead + gap + body);
                const Run measured = measure(x, channels, rate, false, whole);
                EXPECT_EQ(measured.skipped, 0);
                Run skipped{};
                for (int64_t call : {whole, int64_t{3001}}) {
                    skipped = measure(x, channels, rate, true, call);
                    ASSERT_EQ(skipped.maxima.size(), measured.maxima.size());
                    for (std::size_t ch = 0; ch < measured.maxima.size(); ++ch)
                        EXPECT_EQ(std::bit_cast<uint32_t>(skipped.maxima[ch]),
                                  std::bit_cast<uint32_t>(measured.maxima[ch]))
                            << ch << " in calls of " << call;
                }
                if (c.skip > 0) {
                    EXPECT_GT(skipped.skipped, static_cast<int64_t>(body / 4));
                } else if (c.skip < 0) {
                    EXPECT_GT(measured.maxima[0], p);
                }
            }
        }
    }
}

// The check that lets a stretch be skipped, on every variant: true exactly
// when every |sample| is below its position's limit, whatever the position
// of the one that is not (in a full register group or in the tail), and
// false for a NaN or a sample equal to its limit.
TEST(TruePeakKernels, EveryVariantOfTheSkipCheckFindsTheFirstSampleNotBelow) {
    CpuVariantOf<quillfen::cli::TruePeakBelow> checks[quillfen::cli::kTruePeakVariants];
    const int count = quillfen::cli::truePeakBelowChecks(checks);
    const int limitSize = 48;  // 3 channels x 16
    std::vector<float> limits(limitSize);
    for (int k = 0; k < limitSize; ++k) limits[static_cast<std::size_t>(k)] = 0.25f * static_cast<float>(1 + k % 3);
    for (int i = 0; i < count; ++i)
        for (int64_t n : {int64_t{5}, int64_t{64}, int64_t{200}, int64_t{333}}) {
            std::vector<float> x(static_cast<std::size_t>(n));
            for (int64_t j = 0; j < n; ++j)  // just below the limit, alternating in sign
                x[static_cast<std::size_t>(j)] = (j % 2 ? -1.0f : 1.0f) *
                                                 std::nextafter(limits[static_cast<std::size_t>(j % limitSize)], 0.0f);
            SCOPED_TRACE(std::string(quillfen::cpuVariantName(checks[i].variant)) + ", " + std::to_string(n));
            EXPECT_TRUE(checks[i].run(x.data(), n, limits.data(), limitSize));
            for (int64_t at : {int64_t{0}, n / 2, n - 1})
                for (float bad : {limits[static_cast<std::size_t>(at % limitSize)], -1.0f, NAN}) {
                    std::vector<float> y = x;
                    y[static_cast<std::size_t>(at)] = bad;
                    EXPECT_FALSE(checks[i].run(y.data(), n, limits.data(), limitSize)) << at << " " << bad;
                }
        }
}

// The 100 ms block peaks of the loudness analysis: (rate + 5) / 10 frames
// each, the last partial block included, each at least its samples' peak,
// their maximum the channel's true peak; only when asked for.
TEST(TruePeakDetector, BlockPeaksOfTheLoudnessAnalysis) {
    const double rate = 44100.0;
    const std::size_t n = 44100 / 2 + 1234;  // five whole blocks of 4410 frames and a partial one
    const std::vector<float> a = clippedSquare(rate, 997.0, 2.0, n), b = whiteNoise(n, 5, 0.25);
    std::vector<float> interleaved(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        interleaved[2 * i] = a[i];
        interleaved[2 * i + 1] = i < n / 2 ? b[i] : 0.0f;
    }
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        quillfen::cli::LoudnessAnalyser analyser({"LF", "RF"}, rate);
        analyser.keepBlockPeaks(keep);
        for (std::size_t at = 0; at < n; at += 1000)
            analyser.add(interleaved.data() + 2 * at, static_cast<int64_t>(std::min<std::size_t>(1000, n - at)));
        const quillfen::cli::LoudnessResult r = analyser.finish();
        if (!keep) {
            EXPECT_TRUE(r.truePeakBlocks.empty());
            continue;
        }
        ASSERT_EQ(r.truePeakBlocks.size(), 2u);
        for (std::size_t c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            const std::vector<float>& blocks = r.truePeakBlocks[c];
            ASSERT_EQ(blocks.size(), 6u);
            for (std::size_t k = 0; k < blocks.size(); ++k) {
                float sample = 0.0f;
                for (std::size_t i = k * 4410; i < std::min(n, (k + 1) * 4410); ++i)
                    sample = std::max(sample, std::fabs(interleaved[2 * i + c]));
                EXPECT_GE(blocks[k], sample) << k;
            }
            EXPECT_NEAR(db(*std::max_element(blocks.begin(), blocks.end())), r.truePeakDb[c], 1e-9);
        }
        // The second channel falls silent from the middle of the third block.
        EXPECT_GT(r.truePeakBlocks[1][2], 0.0f);
        EXPECT_EQ(r.truePeakBlocks[1][4], 0.0f);
    }
}

}  // namespace
}  // namespace qftest
