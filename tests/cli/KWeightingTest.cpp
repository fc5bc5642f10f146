// SPDX-License-Identifier: GPL-3.0-or-later
// Our K-weighting and block energies against libebur128 (the reference):
// the integrated loudness and the momentary and short-term series on noise,
// tones, level steps and silence at 44.1, 48 and 96 kHz in 1, 2, 6 and 8
// channels; the blocks as the stream is cut; and the loudness predicted
// after per-track gains against the gained programme itself, measured by
// libebur128 and by ffmpeg's ebur128 filter.
#include <ebur128.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "BlockLoudness.h"
#include "CliSupport.h"
#include "KWeighting.h"
#include "Loudness.h"
#include "LoudnessPrediction.h"

namespace qftest {
namespace {

using quillfen::cli::BlockEnergies;
using quillfen::cli::KWeighting;
using quillfen::cli::LoudnessAnalyser;
using quillfen::cli::LoudnessResult;
using quillfen::cli::SegmentGains;

// The contract is 0.01 LU from libebur128. The two agree to rounding (about
// 1e-12 LU); a tighter bound than the contract catches a slipped
// coefficient or gate that 0.01 LU would let pass.
constexpr double kAgreement = 1e-6;  // LU
constexpr double kPi = 3.14159265358979323846;

// libebur128's channel type of a label, as BS.1770-4 weights it (the test's
// own table).
int typeOf(const std::string& label) {
    if (label == "LF" || label == "M") return EBUR128_LEFT;
    if (label == "RF") return EBUR128_RIGHT;
    if (label == "C") return EBUR128_CENTER;
    if (label == "LS") return EBUR128_LEFT_SURROUND;
    if (label == "RS") return EBUR128_RIGHT_SURROUND;
    if (label == "LB") return EBUR128_Mp135;
    if (label == "RB") return EBUR128_Mm135;
    return EBUR128_UNUSED;  // LFE, LI, RI
}

std::vector<float> interleaved(const Planar& p) {
    std::vector<float> out(p.size() * p.front().size());
    for (std::size_t i = 0; i < p.front().size(); ++i)
        for (std::size_t c = 0; c < p.size(); ++c) out[i * p.size() + c] = p[c][i];
    return out;
}

// libebur128's figures, its momentary and short-term loudness asked for at
// the end of every 100 ms block.
struct Reference {
    double integrated = 0.0, maxMomentary = -INFINITY, maxShortTerm = -INFINITY;
    std::vector<double> momentary, shortTerm;
};
Reference measureWithLibebur128(const std::vector<std::string>& labels, const Planar& p, unsigned rate) {
    const unsigned channels = static_cast<unsigned>(labels.size());
    ebur128_state* st = ebur128_init(channels, rate, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I);
    for (unsigned c = 0; c < channels; ++c) ebur128_set_channel(st, c, typeOf(labels[c]));
    const std::vector<float> x = interleaved(p);
    const std::size_t n = p.front().size(), block = (rate + 5) / 10;
    Reference r;
    std::size_t at = 0;
    for (; at + block <= n; at += block) {
        ebur128_add_frames_float(st, x.data() + at * channels, block);
        double m, s;
        ebur128_loudness_momentary(st, &m);
        ebur128_loudness_shortterm(st, &s);
        r.momentary.push_back(m);
        r.shortTerm.push_back(s);
        r.maxMomentary = std::max(r.maxMomentary, m);
        r.maxShortTerm = std::max(r.maxShortTerm, s);
    }
    ebur128_add_frames_float(st, x.data() + at * channels, n - at);
    ebur128_loudness_global(st, &r.integrated);
    ebur128_destroy(&st);
    return r;
}

void expectSameLoudness(double ours, double theirs, const char* what) {
    if (std::isinf(theirs)) {
        EXPECT_EQ(ours, theirs) << what;
    } else {
        EXPECT_NEAR(ours, theirs, kAgreement) << what;
    }
}

// A white-noise sample in [-1, 1) from a linear congruential state.
double noise(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return static_cast<double>(s >> 8) / 8388608.0 - 1.0;
}

enum class Signal { Noise, Tones, Steps, Silence };

// Channel c of a test signal: noise at -20 dBFS; a tone per channel from
// 40 Hz to 12 kHz; a tone with noise stepping through 0, -20, -45 and -80 dB
// a second each (both gates have windows to drop); silence.
std::vector<float> signal(Signal kind, std::size_t c, std::size_t frames, double rate) {
    static const double kHz[] = {40.0, 997.0, 5000.0, 12000.0, 100.0, 3000.0, 250.0, 60.0};
    std::vector<float> x(frames, 0.0f);
    uint32_t s = static_cast<uint32_t>(c) * 2654435761u + 17u;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        switch (kind) {
            case Signal::Noise: x[i] = static_cast<float>(0.1 * noise(s)); break;
            case Signal::Tones: x[i] = static_cast<float>(0.3 * std::sin(2.0 * kPi * kHz[c] * t)); break;
            case Signal::Steps: {
                static const double kStepDb[] = {0.0, -20.0, -45.0, -80.0, 0.0};
                const double a = 0.5 *
                                 std::pow(10.0, kStepDb[std::min<std::size_t>(4, static_cast<std::size_t>(t))] / 20.0);
                x[i] = static_cast<float>(a * (0.7 * std::sin(2.0 * kPi * 440.0 * t) + 0.3 * noise(s)));
                break;
            }
            case Signal::Silence: break;
        }
    }
    return x;
}

LoudnessResult analyse(const std::vector<std::string>& labels, const Planar& p, double rate) {
    LoudnessAnalyser analyser(labels, rate);
    const std::vector<float> x = interleaved(p);
    const int64_t total = static_cast<int64_t>(p.front().size()), block = 4096;
    for (int64_t at = 0; at < total; at += block)
        analyser.add(x.data() + at * static_cast<int64_t>(p.size()), std::min(block, total - at));
    return analyser.finish();
}

// Every signal at every rate in every layout: the integrated loudness, the
// maxima and each point of the momentary and short-term series are
// libebur128's.
TEST(KWeighting, FiguresMatchLibebur128) {
    const std::vector<std::vector<std::string>> layouts = {
        {"M"}, {"LF", "RF"}, {"LF", "RF", "C", "LFE", "LS", "RS"}, {"LF", "RF", "C", "LFE", "LB", "RB", "LS", "RS"}};
    const std::pair<Signal, const char*> signals[] = {
        {Signal::Noise, "noise"}, {Signal::Tones, "tones"}, {Signal::Steps, "steps"}, {Signal::Silence, "silence"}};
    for (const unsigned rate : {44100u, 48000u, 96000u}) {
        for (const auto& labels : layouts) {
            for (const auto& [kind, name] : signals) {
                SCOPED_TRACE(std::string(name) + ", " + std::to_string(labels.size()) + " channels, " +
                             std::to_string(rate) + " Hz");
                const std::size_t frames = static_cast<std::size_t>(kind == Signal::Steps ? 5.3 * rate : 3.7 * rate);
                Planar p;
                for (std::size_t c = 0; c < labels.size(); ++c) p.push_back(signal(kind, c, frames, rate));
                const Reference theirs = measureWithLibebur128(labels, p, rate);
                const LoudnessResult ours = analyse(labels, p, rate);
                expectSameLoudness(ours.programme.integrated, theirs.integrated, "integrated");
                expectSameLoudness(ours.programme.maxMomentary, theirs.maxMomentary, "max momentary");
                expectSameLoudness(ours.programme.maxShortTerm, theirs.maxShortTerm, "max short-term");
                ASSERT_EQ(ours.momentary.size(), theirs.momentary.size());
                ASSERT_EQ(ours.shortTerm.size(), theirs.shortTerm.size());
                for (std::size_t b = 0; b < theirs.momentary.size(); ++b) {
                    SCOPED_TRACE("block " + std::to_string(b));
                    EXPECT_EQ(ours.momentary[b].frame, static_cast<int64_t>((b + 1) * ((rate + 5) / 10)));
                    expectSameLoudness(ours.momentary[b].lufs, theirs.momentary[b], "momentary");
                    expectSameLoudness(ours.shortTerm[b].lufs, theirs.shortTerm[b], "short-term");
                }
                // The energies the figures came from are there for others.
                ASSERT_EQ(ours.blockEnergy.size(), labels.size());
                EXPECT_EQ(ours.blockEnergy.front().size(), theirs.momentary.size());
                EXPECT_EQ(ours.channelWeight.size(), labels.size());
            }
        }
    }
}

// The reference pair LI RI of the leveller's 8-channel tracks is measured
// on its own, as a stereo pair, and the programme leaves it out.
TEST(KWeighting, ReferencePairMeasuredApart) {
    const std::vector<std::string> labels = {"LF", "RF", "C", "LFE", "LS", "RS", "LI", "RI"};
    const std::size_t frames = 4 * 48000;
    Planar p;
    for (std::size_t c = 0; c < labels.size(); ++c)
        p.push_back(tone(frames, 300.0 + 100.0 * static_cast<double>(c), c >= 6 ? 0.5 : 0.05,
                         static_cast<uint32_t>(c)));
    const LoudnessResult ours = analyse(labels, p, 48000.0);
    const Reference programme = measureWithLibebur128(labels, p, 48000);
    const Reference reference = measureWithLibebur128({"LF", "RF"}, {p[6], p[7]}, 48000);
    ASSERT_TRUE(ours.hasReference);
    EXPECT_NEAR(ours.programme.integrated, programme.integrated, kAgreement);
    EXPECT_NEAR(ours.reference.integrated, reference.integrated, kAgreement);
    EXPECT_NEAR(ours.reference.maxShortTerm, reference.maxShortTerm, kAgreement);
    EXPECT_EQ(ours.channelWeight, (std::vector<double>{1, 1, 1, 0, 1.41, 1.41, 0, 0}));
}

// How the frames arrive changes no bit of the energies; a cut keeps the two
// parts of its block apart, and they add up to the uncut block.
TEST(KWeighting, BlocksIndependentOfChunksAndCuts) {
    const double rate = 44100.0;  // blocks of 4410 frames
    const std::size_t frames = 30000;
    Planar p = {tone(frames, 220.0, 0.4, 1), tone(frames, 3000.0, 0.2, 2), tone(frames, 50.0, 0.6, 3)};
    const std::vector<float> x = interleaved(p);
    const auto run = [&](int64_t chunk, const std::vector<int64_t>& cuts) {
        KWeighting k(3, rate);
        std::size_t next = 0;
        for (int64_t at = 0; at < static_cast<int64_t>(frames);) {
            if (next < cuts.size() && cuts[next] == at) {
                k.mark();
                ++next;
                continue;
            }
            int64_t n = std::min<int64_t>(chunk, static_cast<int64_t>(frames) - at);
            if (next < cuts.size()) n = std::min(n, cuts[next] - at);
            k.add(x.data() + at * 3, n);
            at += n;
        }
        return k.take();
    };
    const BlockEnergies whole = run(static_cast<int64_t>(frames), {});
    EXPECT_EQ(whole.blocks(), 6);  // 30000 frames: 6 whole blocks and a part
    ASSERT_EQ(whole.segments.size(), 1u);
    for (const int64_t chunk : {1, 37, 4410, 5000}) EXPECT_EQ(run(chunk, {}).total(), whole.total()) << chunk;

    // Cuts inside block 0, on the edge of block 2 (twice: an empty segment)
    // and inside block 5.
    const BlockEnergies cut = run(1000, {1234, 8820, 8820, 25000});
    ASSERT_EQ(cut.segments.size(), 5u);
    const int64_t firstBlocks[] = {0, 0, 2, 2, 5};
    const int64_t firstFrames[] = {0, 1234, 8820, 8820, 25000};
    for (std::size_t s = 0; s < 5; ++s) {
        EXPECT_EQ(cut.segments[s].firstBlock, firstBlocks[s]) << s;
        EXPECT_EQ(cut.segments[s].firstFrame, firstFrames[s]) << s;
    }
    const auto sum = whole.total(), parts = cut.total();
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t b = 0; b < 6; ++b) EXPECT_NEAR(parts[c][b], sum[c][b], 1e-13 * sum[c][b]) << c << " " << b;
    // The analyser's marks, queued between blocks on its own thread, cut the
    // same segments.
    LoudnessAnalyser analyser({"LF", "RF", "C"}, rate);
    int64_t at = 0;
    for (const int64_t c : {int64_t{1234}, int64_t{8820}, int64_t{8820}, int64_t{25000}}) {
        if (c > at) analyser.add(x.data() + at * 3, c - at);
        analyser.mark();
        at = c;
    }
    analyser.add(x.data() + at * 3, static_cast<int64_t>(frames) - at);
    const LoudnessResult marked = analyser.finish();
    ASSERT_EQ(marked.energies.segments.size(), 5u);
    for (std::size_t s = 0; s < 5; ++s) {
        EXPECT_EQ(marked.energies.segments[s].firstFrame, firstFrames[s]) << s;
        EXPECT_EQ(marked.energies.segments[s].energy, cut.segments[s].energy) << s;
    }
    // Block 0 is split 1234 : 3176; the first part holds roughly its share.
    const double share = cut.segments[0].energy[0][0] / sum[0][0];
    EXPECT_GT(share, 0.1);
    EXPECT_LT(share, 0.5);
}

// Every kernel variant the CPU runs gives the portable loop's bits, sums and
// filter state alike, for channel counts that fill their registers, leave
// lanes over and leave none (1 to 12), on loud noise, a tone and a decay
// into silence.
TEST(KWeighting, EveryVariantGivesThePortableBits) {
    quillfen::CpuVariantOf<quillfen::cli::KWeightFn> variants[quillfen::cli::kKWeightVariants];
    const int count = quillfen::cli::kWeightVariants(variants);
    ASSERT_GE(count, 1);
    ASSERT_EQ(variants[0].variant, quillfen::CpuVariant::Portable);
    const quillfen::cli::KCoefficients k = quillfen::cli::kWeightingCoefficients(48000.0);
    const int64_t frames = 3000;
    for (const int channels : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12}) {
        std::vector<float> x(static_cast<std::size_t>(frames * channels));
        uint32_t s = 99u + static_cast<uint32_t>(channels);
        for (int64_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) {
                const double decay = i < frames / 2 ? 1.0 : 0.0;  // silence after half: the filter rings down
                const double v = c % 2 == 0 ? noise(s) : 0.5 * std::sin(0.01 * static_cast<double>(i * (c + 1)));
                x[static_cast<std::size_t>(i * channels + c)] = static_cast<float>(decay * v);
            }
        std::vector<double> refState(static_cast<std::size_t>(channels) * 4, 0.0), refSums(channels, 0.0);
        variants[0].run(k, x.data(), channels, frames, refState.data(), refSums.data());
        for (int v = 1; v < count; ++v) {
            SCOPED_TRACE(std::string(quillfen::cpuVariantName(variants[v].variant)) + ", " + std::to_string(channels) +
                         " channels");
            std::vector<double> state(refState.size(), 0.0), sums(refSums.size(), 0.0);
            // In two calls, as a block's end cuts a chunk.
            variants[v].run(k, x.data(), channels, 1234, state.data(), sums.data());
            variants[v].run(k, x.data() + 1234 * channels, channels, frames - 1234, state.data(), sums.data());
            EXPECT_EQ(sums, refSums);
            EXPECT_EQ(state, refState);
        }
    }
}

// A programme of tracks, each with its own gain per channel, and the
// concatenation of the gained tracks as the leveller writes it (single
// precision).
struct Programme {
    std::vector<Planar> tracks;
    SegmentGains gains;  // [track][channel], linear
    double rate = 48000.0;

    Planar gained(double extraDb = 0.0) const {
        const double extra = std::pow(10.0, extraDb / 20.0);
        Planar out(tracks.front().size());
        for (std::size_t t = 0; t < tracks.size(); ++t)
            for (std::size_t c = 0; c < out.size(); ++c) {
                const float g = static_cast<float>(gains[t][c] * extra);
                for (float v : tracks[t][c]) out[c].push_back(v * g);
            }
        return out;
    }
    // The ungained programme through our K-weighting, cut at every track.
    BlockEnergies energies() const {
        KWeighting k(static_cast<int>(tracks.front().size()), rate);
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            if (t > 0) k.mark();
            const std::vector<float> x = interleaved(tracks[t]);
            k.add(x.data(), static_cast<int64_t>(tracks[t].front().size()));
        }
        return k.take();
    }
};

const std::vector<std::string> k51 = {"LF", "RF", "C", "LFE", "LS", "RS"};
const std::vector<double> k51Weights = {1, 1, 1, 0, 1.41, 1.41};

Planar track51(double seconds, double amplitude, uint32_t seed, double rate) {
    const std::size_t n = static_cast<std::size_t>(seconds * rate);
    Planar p;
    for (std::size_t c = 0; c < 6; ++c)
        p.push_back(tone(n, 150.0 + 410.0 * static_cast<double>(c), amplitude, seed + static_cast<uint32_t>(c), rate));
    return p;
}

// Tracks of lengths that are no multiple of 100 ms, at levels far apart,
// with gains that differ per channel and per track: the predicted loudness
// is the gained programme's as libebur128 measures it. What the filter
// carries over a cut from one gain into the next is the one difference;
// the figures below bound it on these programmes.
TEST(KWeighting, PredictionMatchesTheGainedProgramme) {
    struct Case {
        const char* what;
        double rate;
        std::vector<std::pair<double, double>> tracks;  // seconds, amplitude
        SegmentGains gains;
        double tolerance;  // LU
    } cases[] = {
        {"equal gains: exact",
         48000.0,
         {{2.37, 0.3}, {3.01, 0.05}, {1.55, 0.5}},
         {{1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
         1e-9},
        {"per-channel gains, 48 kHz",
         48000.0,
         {{2.37, 0.3}, {3.01, 0.05}, {1.55, 0.5}},
         {{1, 0.5, 2, 1, 0.7, 1.3}, {3, 3, 2.5, 1, 3.2, 2.9}, {0.4, 0.45, 0.3, 1, 0.5, 0.35}},
         0.005},
        {"tracks 20 dB apart by gain, 44.1 kHz",
         44100.0,
         {{1.21, 0.2}, {2.03, 0.2}, {1.77, 0.2}},
         {{1, 1, 1, 1, 1, 1}, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, {1, 1, 1, 1, 1, 1}},
         0.005},
        {"a quiet track under the gate, 96 kHz",
         96000.0,
         {{1.5, 0.3}, {2.2, 0.0002}, {1.3, 0.3}},
         {{0.5, 0.5, 0.5, 1, 0.5, 0.5}, {1.5, 1.5, 1.5, 1, 1.5, 1.5}, {1, 1, 1, 1, 1, 1}},
         0.005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Programme prog;
        prog.rate = c.rate;
        for (std::size_t t = 0; t < c.tracks.size(); ++t)
            prog.tracks.push_back(track51(c.tracks[t].first, c.tracks[t].second, static_cast<uint32_t>(10 * t),
                                          c.rate));
        prog.gains = c.gains;
        const double predicted = quillfen::cli::predictIntegrated(prog.energies(), k51Weights, prog.gains);
        const Reference measured = measureWithLibebur128(k51, prog.gained(), static_cast<unsigned>(c.rate));
        EXPECT_NEAR(predicted, measured.integrated, c.tolerance);
        std::printf("    %s: predicted %.6f, measured %.6f LUFS (%+.2e LU)\n", c.what, predicted, measured.integrated,
                    predicted - measured.integrated);
    }
}

// The programme gain to a target, applied to the audio, reads the target;
// where a quiet track crosses the absolute gate as the gain moves it, it
// takes more than one round. Silence has no gain.
TEST(KWeighting, GainToTargetReachesIt) {
    Programme prog;
    // Two quiet tracks about 8 LU apart, around -66 and -74 LUFS: only the
    // first is above the absolute gate as it is; lifted to the target, the
    // second joins it and lowers the loudness, so the first guess misses.
    prog.tracks = {track51(2.0, 0.00046, 1, 48000.0), track51(3.0, 0.00018, 2, 48000.0)};
    prog.gains = {{1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}};
    const BlockEnergies energies = prog.energies();
    const double before = quillfen::cli::predictIntegrated(energies, k51Weights, prog.gains);
    for (const double target : {-23.0, -14.0}) {
        SCOPED_TRACE(target);
        const double guess = std::pow(10.0, (target - before) / 20.0);
        SegmentGains shifted = prog.gains;
        for (auto& row : shifted)
            for (double& g : row) g *= guess;
        EXPECT_LT(quillfen::cli::predictIntegrated(energies, k51Weights, shifted), target - 0.5);
        const auto gain = quillfen::cli::gainToTarget(energies, k51Weights, prog.gains, target);
        ASSERT_TRUE(gain.has_value());
        EXPECT_NEAR(gain->loudness, target, 1e-9);
        EXPECT_GE(gain->rounds, 2);
        const Reference measured = measureWithLibebur128(k51, prog.gained(gain->gainDb), 48000);
        EXPECT_NEAR(measured.integrated, target, 0.01);
    }
    Programme silent;
    silent.tracks = {Planar(6, std::vector<float>(48000, 0.0f))};
    silent.gains = {{1, 1, 1, 1, 1, 1}};
    EXPECT_FALSE(quillfen::cli::gainToTarget(silent.energies(), k51Weights, silent.gains, -23.0).has_value());
}

// End to end against an independent meter: ffmpeg's ebur128 filter reads the
// written, gained programme at the predicted loudness.
using PredictionVsFfmpeg = CliTest;

TEST_F(PredictionVsFfmpeg, WithinAHundredthOfAnLU) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
        if (std::getenv("QF_REQUIRE_LV2_TOOLS") != nullptr) FAIL() << "ffmpeg is not installed";
        GTEST_SKIP() << "ffmpeg is not installed (apt-get install ffmpeg)";
    }
    Programme prog;
    prog.tracks = {track51(2.4, 0.3, 3, 48000.0), track51(3.3, 0.08, 4, 48000.0)};
    prog.gains = {{0.8, 0.7, 1.1, 1, 0.6, 0.65}, {1.9, 2.1, 1.5, 1, 2.4, 2.2}};
    const double predicted = quillfen::cli::predictIntegrated(prog.energies(), k51Weights, prog.gains);
    const std::string file = path("programme.wav");
    writeAudio(file, prog.gained());
    // The last integrated loudness of the filter's metadata (0.001 LU; the
    // summary rounds to 0.1).
    const std::string command = "ffmpeg -nostdin -hide_banner -i " + quote(file) +
                                " -af ebur128=metadata=1,ametadata=print:file=- -f null - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    double theirs = NAN;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) std::sscanf(line, "lavfi.r128.I=%lf", &theirs);
    pclose(pipe);
    ASSERT_FALSE(std::isnan(theirs));
    EXPECT_NEAR(predicted, theirs, 0.01);
    std::printf("    predicted %.4f, ffmpeg %.3f LUFS\n", predicted, theirs);
}

}  // namespace
}  // namespace qftest

namespace qftest {
namespace {

// level's loudness after levelling, predicted from its measuring pass,
// against the written files measured afresh; and the same figures when the
// applying pass measures them (measurements given, no measuring pass).
using LevelAfterPrediction = CliTest;

TEST_F(LevelAfterPrediction, MatchesTheWrittenTracks) {
    REQUIRE_PLUGIN("TOLV2_1");
    const std::size_t lengths[] = {4 * 48000 + 321, 3 * 48000 + 11};
    const double fronts[] = {0.4, 0.05};
    std::vector<std::string> args = {"level"};
    for (std::size_t t = 0; t < 2; ++t) {
        Planar p;
        for (int c = 0; c < 8; ++c)
            p.push_back(tone(lengths[t], 150.0 + 110.0 * c, fronts[t] * (c < 6 ? 1.0 - 0.1 * c : 0.5),
                             static_cast<uint32_t>(7 * t + c)));
        std::string name = "t";
        name += std::to_string(t + 1);
        const std::string file = path(name + ".wav");
        writeAudio(file, p);
        args.push_back(file);
    }
    std::vector<std::string> predicted = args, measured = args;
    predicted.insert(predicted.end(), {"-o", path("a"), "--report", path("a.json")});
    ASSERT_EQ(run(predicted).code, 0);
    measured.insert(measured.end(),
                    {"-o", path("b"), "--report", path("b.json"), "--measurements", path("a/measurements.txt")});
    ASSERT_EQ(run(measured).code, 0);
    for (const char* which : {"a.json", "b.json"}) {
        const nlohmann::json doc = nlohmann::json::parse(slurp(path(which)));
        ASSERT_EQ(doc["tracks"].size(), 2u);
        for (const nlohmann::json& track : doc["tracks"]) {
            SCOPED_TRACE(std::string(which) + ", track " + std::to_string(track["number"].get<int>()));
            const LoudnessResult written = quillfen::cli::analyseFile(track["output_file"].get<std::string>());
            const nlohmann::json& after = track["loudness_after"];
            // Rounding of the written samples only: 1e-4 LU; the range
            // figures are on 0.01 LU bins, which a value on an edge may
            // cross.
            EXPECT_NEAR(after["integrated_lufs"].get<double>(), written.programme.integrated, 1e-4);
            EXPECT_NEAR(after["max_momentary_lufs"].get<double>(), written.programme.maxMomentary, 1e-4);
            EXPECT_NEAR(after["max_short_term_lufs"].get<double>(), written.programme.maxShortTerm, 1e-4);
            EXPECT_NEAR(after["range_lu"].get<double>(), written.programme.range, 0.0101);
            EXPECT_NEAR(after["plr_lu"].get<double>(), written.programme.peakToLoudness, 1e-4);
            for (std::size_t c = 0; c < 8; ++c)
                EXPECT_NEAR(track["channels"][c]["true_peak_after_dbtp"].get<double>(), written.truePeakDb[c], 1e-4)
                    << c;
        }
    }
}

}  // namespace
}  // namespace qftest
