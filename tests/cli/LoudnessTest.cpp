// Loudness and true peak: the EBU's sine cases, the channel weighting, the
// 100 ms windows against libebur128's own, and the integrated loudness against
// ffmpeg's ebur128 filter on the same files.
#include <ebur128.h>

#include <cmath>
#include <cstdio>
#include <limits>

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
    EXPECT_DOUBLE_EQ(r.programme.integrated, integrated);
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
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed (apt-get install ffmpeg)";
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
        const std::string file = path("p" + std::to_string(labels.size()) + ".wav");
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

}  // namespace
}  // namespace qftest
