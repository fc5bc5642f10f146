// SPDX-License-Identifier: GPL-3.0-or-later
// Loudness and true peak: the EBU's sine cases, the channel weighting, the
// 100 ms windows against libebur128's own, and the integrated loudness, the
// loudness range and the PLR against ffmpeg's ebur128 filter on the same
// files.
#include <ebur128.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "CliSupport.h"
#include "Loudness.h"

namespace qftest {
namespace {

using quillfen::cli::LoudnessAnalyser;
using quillfen::cli::LoudnessResult;

constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

std::vector<float> sine(std::size_t frames, double hz, double dbfs) {
    std::vector<float> x(frames);
    const double a = std::pow(10.0, dbfs / 20.0);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(a * std::sin(2.0 * kPi * hz * static_cast<double>(i) / kRate));
    return x;
}

std::vector<float> interleave(const Planar& p) {
    std::vector<float> out(p.size() * p.front().size());
    for (std::size_t i = 0; i < p.front().size(); ++i)
        for (std::size_t c = 0; c < p.size(); ++c) out[i * p.size() + c] = p[c][i];
    return out;
}

LoudnessResult analyse(const std::vector<std::string>& labels, const Planar& p, int threads = 0, int64_t block = 4096) {
    LoudnessAnalyser analyser(labels, kRate, threads);
    const std::vector<float> frames = interleave(p);
    const int64_t total = static_cast<int64_t>(p.front().size());
    for (int64_t at = 0; at < total; at += block)
        analyser.add(frames.data() + at * static_cast<int64_t>(p.size()), std::min(block, total - at));
    return analyser.finish();
}

const std::vector<std::string> kStereo = {"LF", "RF"};
const std::vector<std::string> k51 = {"LF", "RF", "C", "LFE", "LS", "RS"};
const std::vector<std::string> kEight = {"LF", "RF", "C", "LFE", "LS", "RS", "LI", "RI"};

// 1 kHz sines of 20 s: the EBU's stereo cases (-23 dBFS on L and R reads
// -23.0 LUFS, -20 dBFS reads -20.0) and what the channel weighting makes of
// one front channel (half the power: -3.01 LU), one surround channel (1.41
// times: +1.49 LU; a 7.1 back channel counts 1), a loud LFE (left out) and
// the reference pair (measured apart from the programme).
TEST(Loudness, SineCasesAndChannelWeighting) {
    const std::size_t n = 20 * 48000;
    const std::vector<float> silent(n, 0.0f);
    struct Case {
        const char* what;
        std::vector<std::string> labels;
        std::vector<double> dbfs;     // per channel; -200 for silence
        double programme, reference;  // LUFS; NaN where there is none
    } cases[] = {
        {"stereo -23", kStereo, {-23, -23}, -23.0, NAN},
        {"stereo -20", kStereo, {-20, -20}, -20.0, NAN},
        {"LF alone", k51, {-23, -200, -200, -200, -200, -200}, -23.0 - 3.0103, NAN},
        {"LS alone", k51, {-200, -200, -200, -200, -23, -200}, -23.0 - 3.0103 + 10.0 * std::log10(1.41), NAN},
        {"loud LFE left out", k51, {-23, -23, -200, 0, -200, -200}, -23.0, NAN},
        {"7.1 back channel at full weight",
         {"LF", "RF", "C", "LFE", "LB", "RB", "LS", "RS"},
         {-200, -200, -200, -200, -23, -200, -200, -200},
         -23.0 - 3.0103,
         NAN},
        {"7.1 side channel as surround",
         {"LF", "RF", "C", "LFE", "LB", "RB", "LS", "RS"},
         {-200, -200, -200, -200, -200, -200, -200, -23},
         -23.0 - 3.0103 + 10.0 * std::log10(1.41),
         NAN},
        {"reference pair apart", kEight, {-23, -23, -200, -200, -200, -200, -10, -10}, -23.0, -10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Planar p;
        for (double db : c.dbfs) p.push_back(db < -100 ? silent : sine(n, 1000.0, db));
        const LoudnessResult r = analyse(c.labels, p);
        ASSERT_TRUE(r.hasProgramme);
        EXPECT_NEAR(r.programme.integrated, c.programme, 0.05);
        // A steady sine: every window reads the same, and there is no range.
        EXPECT_NEAR(r.programme.maxMomentary, c.programme, 0.05);
        EXPECT_NEAR(r.programme.maxShortTerm, c.programme, 0.05);
        EXPECT_NEAR(r.programme.range, 0.0, 0.05);
        EXPECT_EQ(r.hasReference, !std::isnan(c.reference));
        if (r.hasReference) {
            EXPECT_NEAR(r.reference.integrated, c.reference, 0.05);
        }
        // True peak of a 1 kHz sine: its amplitude; silence has none.
        ASSERT_EQ(r.truePeakDb.size(), c.dbfs.size());
        for (std::size_t ch = 0; ch < c.dbfs.size(); ++ch) {
            if (c.dbfs[ch] < -100) {
                EXPECT_EQ(r.truePeakDb[ch], -std::numeric_limits<double>::infinity()) << ch;
            } else {
                EXPECT_NEAR(r.truePeakDb[ch], c.dbfs[ch], 0.05) << ch;
            }
        }
    }
}

// A programme that changes level: the maxima and the short-term series taken
// from 100 ms steps are what libebur128's own momentary and short-term
// queries give at the same points, and the split over threads and the block
// size change nothing.
TEST(Loudness, WindowsMatchLibebur128AndSplitChangesNothing) {
    const std::size_t n = 12 * 48000 + 777;
    Planar p = {tone(n, 440.0, 0.3, 1), tone(n, 660.0, 0.2, 2),  tone(n, 220.0, 0.1, 3),
                tone(n, 50.0, 0.5, 4),  tone(n, 900.0, 0.05, 5), tone(n, 950.0, 0.05, 6)};
    // A loud burst from 4.05 s to 4.5 s and a quiet stretch from 8 s.
    for (auto& ch : p) {
        for (std::size_t i = 194400; i < 216000; ++i) ch[i] *= 3.0f;
        for (std::size_t i = 384000; i < n; ++i) ch[i] *= 0.1f;
    }
    const LoudnessResult r = analyse(k51, p);

    ebur128_state* st = ebur128_init(6, 48000, EBUR128_MODE_S | EBUR128_MODE_I);
    const int types[] = {EBUR128_LEFT,   EBUR128_RIGHT,         EBUR128_CENTER,
                         EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    for (unsigned c = 0; c < 6; ++c) ebur128_set_channel(st, c, types[c]);
    const std::vector<float> frames = interleave(p);
    double maxM = -INFINITY, maxS = -INFINITY;
    std::vector<double> series;
    for (std::size_t at = 0; at + 4800 <= n; at += 4800) {
        ebur128_add_frames_float(st, frames.data() + at * 6, 4800);
        double m, s;
        ebur128_loudness_momentary(st, &m);
        ebur128_loudness_shortterm(st, &s);
        maxM = std::max(maxM, m);
        maxS = std::max(maxS, s);
        series.push_back(s);
    }
    double integrated;
    ebur128_add_frames_float(st, frames.data() + (n - n % 4800) * 6, n % 4800);
    ebur128_loudness_global(st, &integrated);
    ebur128_destroy(&st);

    EXPECT_NEAR(r.programme.maxMomentary, maxM, 1e-6);
    EXPECT_NEAR(r.programme.maxShortTerm, maxS, 1e-6);
    EXPECT_GT(r.programme.maxMomentary, r.programme.maxShortTerm + 3.0);  // the burst is shorter than 3 s
    EXPECT_NEAR(r.programme.integrated, integrated, 1e-9);  // our own gating of the same blocks, to rounding
    ASSERT_EQ(r.shortTerm.size(), series.size());
    for (std::size_t i = 0; i < series.size(); ++i) {
        EXPECT_EQ(r.shortTerm[i].frame, static_cast<int64_t>(4800 * (i + 1)));
        EXPECT_NEAR(r.shortTerm[i].lufs, series[i], 1e-6) << i;
    }
    EXPECT_EQ(r.shortTermAt(4800 * 5 + 10), r.shortTerm[4].lufs);
    EXPECT_EQ(r.shortTermAt(100), -INFINITY);

    for (const auto& [threads, block] : {std::pair{1, 4096}, std::pair{3, 1000}, std::pair{0, 1}}) {
        SCOPED_TRACE("threads " + std::to_string(threads) + ", block " + std::to_string(block));
        if (block == 1)
            p = {std::vector<float>(p[0].begin(), p[0].begin() + 30000),
                 std::vector<float>(p[1].begin(), p[1].begin() + 30000),
                 std::vector<float>(30000, 0.1f),
                 std::vector<float>(30000),
                 std::vector<float>(30000),
                 std::vector<float>(30000)};
        const LoudnessResult a = analyse(k51, p, 0), b = analyse(k51, p, threads, block);
        EXPECT_EQ(a.programme.integrated, b.programme.integrated);
        EXPECT_EQ(a.programme.maxMomentary, b.programme.maxMomentary);
        EXPECT_EQ(a.programme.maxShortTerm, b.programme.maxShortTerm);
        EXPECT_EQ(a.truePeakDb, b.truePeakDb);
        EXPECT_EQ(a.shortTerm.size(), b.shortTerm.size());
    }
}

// Integrated loudness within 0.1 LU of ffmpeg's ebur128 filter, on a stereo
// and a 5.1 programme that change level, made here.
using LoudnessVsFfmpeg = CliTest;

TEST_F(LoudnessVsFfmpeg, IntegratedWithinATenthOfAnLU) {
    REQUIRE_FFMPEG();
    const std::size_t n = 15 * 48000;
    for (const auto& labels : {kStereo, k51}) {
        SCOPED_TRACE(std::to_string(labels.size()) + " channels");
        Planar p;
        for (std::size_t c = 0; c < labels.size(); ++c)
            p.push_back(tone(n, 200.0 + 170.0 * static_cast<double>(c), 0.4 / static_cast<double>(c + 1),
                             static_cast<uint32_t>(c)));
        // Quieter in the middle third: the relative gate has work to do.
        for (auto& ch : p)
            for (std::size_t i = n / 3; i < 2 * n / 3; ++i) ch[i] *= 0.05f;
        std::string name = "p";
        name += std::to_string(labels.size());
        const std::string file = path(name + ".wav");
        writeAudio(file, p);
        double integrated = 0.0, peak = 0.0;
        ASSERT_TRUE(ffmpegLoudness(file, integrated, peak));
        const LoudnessResult r = quillfen::cli::analyseFile(file);
        EXPECT_NEAR(r.programme.integrated, integrated, 0.1);
        double highest = -INFINITY;
        for (double tp : r.truePeakDb) highest = std::max(highest, tp);
        EXPECT_NEAR(highest, peak, 0.2);
    }
}

// ffmpeg's ebur128 filter's own range figures at the end of `file`, to
// 0.001 LU (its per-frame metadata; the summary rounds to 0.1), and its
// summary's integrated loudness and true peak.
struct FfmpegRange {
    double range = NAN, low = NAN, high = NAN, integrated = NAN, truePeak = NAN;
};
FfmpegRange ffmpegRange(const std::string& file) {
    FfmpegRange f;
    const std::string command = "ffmpeg -nostdin -hide_banner -i " + quote(file) +
                                " -af ebur128=metadata=1,ametadata=print:file=- -f null - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return f;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::sscanf(line, "lavfi.r128.LRA=%lf", &f.range);
        std::sscanf(line, "lavfi.r128.LRA.low=%lf", &f.low);
        std::sscanf(line, "lavfi.r128.LRA.high=%lf", &f.high);
    }
    pclose(pipe);
    if (!ffmpegLoudness(file, f.integrated, f.truePeak)) f.integrated = NAN;
    return f;
}

// Pink noise: white noise through three one-pole low-passes in parallel,
// about -3 dB per octave from 10 Hz to 10 kHz at 48 kHz.
std::vector<float> pink(std::size_t frames, uint32_t seed) {
    std::vector<float> x(frames);
    uint32_t s = seed * 747796405u + 1u;
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        s = s * 1664525u + 1013904223u;
        const double white = static_cast<double>(s >> 8) / 8388608.0 - 1.0;
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        x[i] = static_cast<float>(0.1 * (b0 + b1 + b2 + white * 0.1848));
    }
    return x;
}

// The loudness range of EBU Tech 3342 (from 3 s windows every 100 ms), its
// percentiles and the PLR, as `meter --json` reports them, within 0.1 LU of
// ffmpeg's ebur128 filter on the cases where libebur128's range (3 s windows
// once a second) read far from it: a tone after silence, a slow tremolo,
// steps in level, and pink noise ridden slowly like a programme.
TEST_F(LoudnessVsFfmpeg, RangeAndPercentilesWithinATenthOfAnLU) {
    REQUIRE_PLUGIN("Pello1_1");
    REQUIRE_FFMPEG();
    const auto at = [](double seconds) { return static_cast<std::size_t>(seconds * kRate); };
    const auto gain = [](double db) { return std::pow(10.0, db / 20.0); };
    struct Case {
        const char* what;
        double seconds;
        std::function<double(double t)> gainDb;  // the level ride over a 1 kHz sine (or pink noise)
        bool noise;
    } cases[] = {
        {"3 s of silence then a tone", 10.0, [](double t) { return t < 3.0 ? -200.0 : -20.0; }, false},
        {"0.5 Hz tremolo", 10.0,
         [](double t) { return 20.0 * std::log10(0.6 + 0.4 * std::sin(2.0 * kPi * 0.5 * t)) - 20.0; }, false},
        {"6 s at -30 then 6 s at -20 LUFS", 12.0, [](double t) { return t < 6.0 ? -27.0 : -17.0; }, false},
        {"pink noise, ridden slowly", 30.0, [](double t) { return -6.0 + 5.0 * std::sin(2.0 * kPi * t / 17.0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> x = c.noise ? pink(at(c.seconds), 7) : sine(at(c.seconds), 1000.0, 0.0);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(x[i] * gain(c.gainDb(static_cast<double>(i) / kRate)));
        const std::string file = path("case.wav");
        writeAudio(file, {x});
        const FfmpegRange theirs = ffmpegRange(file);
        ASSERT_FALSE(std::isnan(theirs.range) || std::isnan(theirs.integrated));
        const Result r = run({"meter", file, "--json"});
        ASSERT_EQ(r.code, 0) << r.err;
        const nlohmann::json ours = nlohmann::json::parse(r.out)["files"][0]["loudness"];
        EXPECT_NEAR(ours["range_lu"].get<double>(), theirs.range, 0.1);
        EXPECT_NEAR(ours["loudness_range_low"].get<double>(), theirs.low, 0.1);
        EXPECT_NEAR(ours["loudness_range_high"].get<double>(), theirs.high, 0.1);
        // A range of a few LU, so that the case measures something.
        EXPECT_GT(theirs.range, 1.5);
        // ffmpeg's summary gives 0.1 dB and 0.1 LU, and its true peak
        // oversamples differently: a quarter of a dB.
        EXPECT_NEAR(ours["plr_lu"].get<double>(), theirs.truePeak - theirs.integrated, 0.25);
    }
}

// The range needs a 3 s window wholly inside the file: none for 2.9 s, a
// figure from 3 s on; the PLR needs only the loudness and the true peak.
using LoudnessRangeReport = CliTest;

TEST_F(LoudnessRangeReport, NeedsAWholeShortTermWindow) {
    REQUIRE_PLUGIN("Pello1_1");
    for (const double seconds : {2.9, 3.0}) {
        SCOPED_TRACE(seconds);
        const std::string file = path("short.wav");
        writeAudio(file, {sine(static_cast<std::size_t>(seconds * kRate), 1000.0, -20.0)});
        const Result r = run({"meter", file, "--json"});
        ASSERT_EQ(r.code, 0) << r.err;
        const nlohmann::json l = nlohmann::json::parse(r.out)["files"][0]["loudness"];
        EXPECT_EQ(l["range_lu"].is_null(), seconds < 3.0);
        EXPECT_EQ(l["loudness_range_low"].is_null(), seconds < 3.0);
        EXPECT_EQ(l["loudness_range_high"].is_null(), seconds < 3.0);
        if (seconds >= 3.0) {
            // One window: both percentiles are its 0.01 LU bin.
            EXPECT_EQ(l["range_lu"].get<double>(), 0.0);
            EXPECT_NEAR(l["loudness_range_low"].get<double>(), -23.0, 0.02);
        }
        // A mono sine at -20 dBFS reads -23 LUFS: a PLR of 3 LU.
        EXPECT_NEAR(l["plr_lu"].get<double>(), 3.0, 0.05);
    }
}

}  // namespace
}  // namespace qftest
