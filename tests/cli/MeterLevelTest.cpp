// SPDX-License-Identifier: GPL-3.0-or-later
// meter, level and demo, end to end through the built program.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "CliSupport.h"

namespace qftest {
namespace {

// The meter row of a channel as its figures give it: peak and RMS of the
// samples in dB, floored at -110, printed "%+8.1f%+8.1f".
std::string modelRow(const std::vector<float>& x, std::size_t count) {
    float peak = 0.0f;
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        peak = std::max(peak, std::fabs(x[i]));
        sum += static_cast<double>(x[i]) * x[i];
    }
    const double peakDb = std::max(-110.0, 20.0 * std::log10(static_cast<double>(peak)));
    const double rmsDb = count ? std::max(-110.0, 20.0 * std::log10(std::sqrt(sum / static_cast<double>(count))))
                               : -110.0;
    char row[64];
    std::snprintf(row, sizeof row, "%+8.1f%+8.1f", peakDb, rmsDb);
    return row;
}

using Meter = CliTest;

TEST_F(Meter, ReadOutPerChannelAtTheEndAndAsItGoes) {
    REQUIRE_PLUGIN("Pello1_1");
    // LF gets louder in its second half; RF is silent; C is a short burst.
    const std::size_t frames = 48000;
    std::vector<float> lf = tone(frames, 1000.0, 0.25, 1);
    const std::vector<float> loud = tone(frames, 1000.0, 0.7, 2);
    std::copy(loud.begin() + frames / 2, loud.end(), lf.begin() + frames / 2);
    std::vector<float> c(frames, 0.0f);
    for (std::size_t i = 100; i < 600; ++i) c[i] = 0.05f * static_cast<float>(i % 7) - 0.15f;
    const Planar input = {lf, std::vector<float>(frames, 0.0f), c};
    writeAudio(path("in.wav"), input);

    const Result r = run({"meter", path("in.wav"), "--every", "0.5", "--block", "1000", "--no-loudness"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    // Rows after "at 0.500 s" hold the first 24000 samples; the last rows all 48000.
    const auto at = std::find(out.begin(), out.end(), "  at 0.500 s");
    ASSERT_NE(at, out.end()) << r.out;
    ASSERT_GE(out.end() - at, 5);
    EXPECT_EQ(*(at + 2), "  LF  " + modelRow(lf, 24000));
    EXPECT_EQ(*(at + 3), "  RF  " + modelRow(input[1], 24000));
    EXPECT_EQ(*(at + 4), "  C   " + modelRow(c, 24000));
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[out.size() - 3], "  LF  " + modelRow(lf, frames));
    EXPECT_EQ(out[out.size() - 2], "  RF  " + modelRow(input[1], frames));
    EXPECT_EQ(out[out.size() - 1], "  C   " + modelRow(c, frames));
    EXPECT_NE(out[out.size() - 2].find("-110.0  -110.0"), std::string::npos);
    EXPECT_EQ(r.out.find("  LFE"), std::string::npos);  // only the file's channels
}

// --- level ----------------------------------------------------------------

struct Track {
    std::size_t frames;
    double front, centre, lfe, rear, reference;  // amplitudes
};

Planar makeTrack(const Track& t, int channels, uint32_t seed) {
    Planar p;
    p.push_back(tone(t.frames, 440.0, t.front, seed + 1));
    p.push_back(tone(t.frames, 550.0, t.front * 0.9, seed + 2));
    p.push_back(tone(t.frames, 330.0, t.centre, seed + 3));
    p.push_back(tone(t.frames, 50.0, t.lfe, seed + 4));
    p.push_back(tone(t.frames, 900.0, t.rear, seed + 5));
    p.push_back(tone(t.frames, 950.0, t.rear * 1.1, seed + 6));
    if (channels == 8) {
        p.push_back(tone(t.frames, 1000.0, t.reference, seed + 7));
        p.push_back(tone(t.frames, 1000.0, t.reference, seed + 8));
    }
    return p;
}

// Output / input of every sample of one channel with a clear input is the
// same factor: the track's gain applies from its first sample to its last.
// Returns that factor (0 when the channel is silent).
double constantGain(const std::vector<float>& in, const std::vector<float>& out, const std::string& where) {
    double gain = 0.0, worst = 0.0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (std::fabs(in[i]) < 1e-3f) continue;
        const double g = static_cast<double>(out[i]) / in[i];
        if (gain == 0.0) gain = g;
        worst = std::max(worst, std::fabs(g / gain - 1.0));
    }
    EXPECT_LT(worst, 1e-6) << where << ": the gain changes inside the track";
    return gain;
}

double peakDb(const std::vector<float>& x) {
    float peak = 0.0f;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    return 20.0 * std::log10(static_cast<double>(peak));
}

using Level = CliTest;

TEST_F(Level, HighestPeakAfterGainLandsOnOutputAndTracksEndExactly) {
    REQUIRE_PLUGIN("TOLV2_1");
    // Track lengths that no block size of 1024 divides: each track's last
    // block is shorter.
    const Track tracks[] = {{4410, 0.5, 0.3, 0.2, 0.15, 0.4},
                            {3001, 0.1, 0.08, 0.05, 0.02, 0.05},
                            {5000, 0.3, 0.35, 0.0, 0.1, 0.2}};
    struct Case {
        int channels;
        double output;
        const char* rearsToFronts;
    } cases[] = {{8, -1.0, "0"}, {6, 3.5, "-4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels");
        std::vector<std::string> args = {"level"};
        std::vector<Planar> inputs;
        for (int t = 0; t < 3; ++t) {
            inputs.push_back(makeTrack(tracks[t], c.channels, static_cast<uint32_t>(10 * t)));
            const std::string name = path("track" + std::to_string(t + 1) + ".wav");
            writeAudio(name, inputs.back());
            args.push_back(name);
        }
        char output[32];
        std::snprintf(output, sizeof output, "%g", c.output);
        args.insert(args.end(), {"-o", path("levelled"), "--output", output, "--rears-to-fronts", c.rearsToFronts,
                                 "--block", "1024"});
        const Result r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("Track 1: " + path("track1.wav") + " -> " + path("levelled/track1.wav") +
                             ", 4410 samples\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("Track 3: " + path("track3.wav") + " -> " + path("levelled/track3.wav") +
                             ", 5000 samples\n"),
                  std::string::npos)
            << r.out;

        double highest = -200.0;
        std::vector<double> lfGains;
        for (int t = 0; t < 3; ++t) {
            const Planar out = readAudio(path("levelled/track" + std::to_string(t + 1) + ".wav"));
            ASSERT_EQ(out.size(), static_cast<std::size_t>(c.channels));
            ASSERT_EQ(out[0].size(), tracks[t].frames);
            for (int k = 0; k < 6; ++k) {
                constantGain(inputs[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)],
                             out[static_cast<std::size_t>(k)],
                             "track " + std::to_string(t + 1) + " channel " + std::to_string(k));
                if (k != 3 || tracks[t].lfe > 0.0)
                    highest = std::max(highest, peakDb(out[static_cast<std::size_t>(k)]));
            }
            lfGains.push_back(constantGain(inputs[static_cast<std::size_t>(t)][0], out[0], "LF"));
            for (int k = 6; k < c.channels; ++k)
                EXPECT_EQ(out[static_cast<std::size_t>(k)],
                          inputs[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)]);
        }
        // Measured peaks are kept to three decimals in the measurements text.
        EXPECT_NEAR(highest, c.output, 0.002);
        // The tracks do get different gains, so a boundary in the wrong
        // place would have shown above.
        EXPECT_GT(std::fabs(20.0 * std::log10(lfGains[0] / lfGains[1])), 1.0);
        EXPECT_GT(std::fabs(20.0 * std::log10(lfGains[1] / lfGains[2])), 1.0);

        // The saved measurements give the same files without measuring again.
        const std::string saved = slurp(path("levelled/measurements.txt"));
        EXPECT_EQ(std::count(saved.begin(), saved.end(), '/'), 3);
        std::vector<std::string> again(args.begin(), args.end());
        again[static_cast<std::size_t>(std::find(again.begin(), again.end(), path("levelled")) - again.begin())] =
            path("again");
        again.insert(again.end(), {"--measurements", path("levelled/measurements.txt")});
        const Result reuse = run(again);
        ASSERT_EQ(reuse.code, 0) << reuse.err;
        // The same table, but for the directory the tracks went to.
        std::string shown = reuse.out;
        for (std::size_t at; (at = shown.find(path("again/"))) != std::string::npos;)
            shown.replace(at, path("again/").size(), path("levelled/"));
        EXPECT_EQ(shown, r.out);
        for (int t = 1; t <= 3; ++t)
            EXPECT_EQ(slurp(path("again/track" + std::to_string(t) + ".wav")),
                      slurp(path("levelled/track" + std::to_string(t) + ".wav")));
        fs::remove_all(path("levelled"));
        fs::remove_all(path("again"));
    }
}

TEST_F(Level, SingleTrackIsLevelledToo) {
    REQUIRE_PLUGIN("TOLV2_1");
    const Planar input = makeTrack({6000, 0.2, 0.1, 0.1, 0.05, 0.1}, 8, 3);
    writeAudio(path("only.wav"), input);
    const Result r = run({"level", path("only.wav"), "-o", path("out"), "--output", "-2"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Planar out = readAudio(path("out/only.wav"));
    double highest = -200.0;
    for (int k = 0; k < 6; ++k) {
        constantGain(input[static_cast<std::size_t>(k)], out[static_cast<std::size_t>(k)],
                     "channel " + std::to_string(k));
        highest = std::max(highest, peakDb(out[static_cast<std::size_t>(k)]));
    }
    EXPECT_NEAR(highest, -2.0, 0.002);
}

// A 6-channel track after an 8-channel one is measured with silent LI/RI.
TEST_F(Level, SixChannelTrackAfterEightHasSilentReference) {
    REQUIRE_PLUGIN("TOLV2_1");
    writeAudio(path("a.wav"), makeTrack({3000, 0.3, 0.2, 0.1, 0.1, 0.5}, 8, 1));
    writeAudio(path("b.wav"), makeTrack({2000, 0.2, 0.1, 0.1, 0.1, 0.5}, 6, 2));
    const Result r = run({"level", path("a.wav"), path("b.wav"), "-o", path("out"), "--block", "512"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string saved = slurp(path("out/measurements.txt"));
    const std::vector<std::string> rows = lines(saved);
    ASSERT_EQ(rows.size(), 2u) << saved;
    EXPECT_EQ(rows[0].find("-110.000:-110.000;-110.000:-110.000;/"), std::string::npos) << saved;
    EXPECT_NE(rows[1].find("-110.000:-110.000;-110.000:-110.000;/"), std::string::npos) << saved;
    EXPECT_EQ(readAudio(path("out/b.wav")).size(), 6u);
}

// Tracks longer than the batches the passes hand between their threads (a
// block of 1000 makes batches of 65000 frames): one of three batches and a
// bit, one of exactly one batch, one of one and a bit, with a 6-channel
// track between two of 8. A batch from the wrong buffer, a track cut in the
// wrong place or LI/RI left over from the track before would show in the
// samples or the measurements.
TEST_F(Level, TracksOfSeveralBatchesKeepTheirSamplesInPlace) {
    REQUIRE_PLUGIN("TOLV2_1");
    struct Case {
        Track track;
        int channels;
    } cases[] = {{{195001, 0.4, 0.3, 0.2, 0.1, 0.3}, 8},
                 {{65000, 0.1, 0.05, 0.05, 0.02, 0.2}, 6},
                 {{70003, 0.25, 0.3, 0.1, 0.2, 0.1}, 8}};
    std::vector<std::string> args = {"level"};
    std::vector<Planar> inputs;
    for (std::size_t t = 0; t < 3; ++t) {
        inputs.push_back(makeTrack(cases[t].track, cases[t].channels, static_cast<uint32_t>(20 + t)));
        args.push_back(path("long" + std::to_string(t + 1) + ".wav"));
        writeAudio(args.back(), inputs.back());
    }
    args.insert(args.end(), {"-o", path("out"), "--block", "1000"});
    const Result r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<double> lfGains;
    for (std::size_t t = 0; t < 3; ++t) {
        SCOPED_TRACE("track " + std::to_string(t + 1));
        const Planar out = readAudio(path("out/long" + std::to_string(t + 1) + ".wav"));
        ASSERT_EQ(out.size(), static_cast<std::size_t>(cases[t].channels));
        ASSERT_EQ(out[0].size(), cases[t].track.frames);
        for (std::size_t k = 0; k < 6; ++k) {
            const double g = constantGain(inputs[t][k], out[k], "channel " + std::to_string(k));
            if (k == 0) lfGains.push_back(g);
        }
        for (std::size_t k = 6; k < out.size(); ++k) EXPECT_EQ(out[k], inputs[t][k]) << "channel " << k;
    }
    EXPECT_GT(std::fabs(20.0 * std::log10(lfGains[0] / lfGains[1])), 1.0);
    EXPECT_GT(std::fabs(20.0 * std::log10(lfGains[1] / lfGains[2])), 1.0);
    const std::vector<std::string> rows = lines(slurp(path("out/measurements.txt")));
    ASSERT_EQ(rows.size(), 3u);
    const std::string silentPair = "-110.000:-110.000;-110.000:-110.000;/";
    EXPECT_EQ(rows[0].find(silentPair), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find(silentPair), std::string::npos) << rows[1];
    EXPECT_EQ(rows[2].find(silentPair), std::string::npos) << rows[2];
}

using Demo = CliTest;

TEST_F(Demo, RunsFromNothing) {
    for (const char* p : {"Pello1_1", "TOLV2_1", "EvenSweep4_6", "Brink4_6", "Sextant4_6", "Lamina4_6"})
        REQUIRE_PLUGIN(p);
    const Result r = run({"demo", path("demo")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Avg. RMS"), std::string::npos);
    EXPECT_NE(r.out.find("Track 3"), std::string::npos);
    for (const char* f :
         {"pan.wav", "brink.wav", "upmix.wav", "split.wav", "levelled/programme-1.wav", "levelled/measurements.txt"})
        EXPECT_TRUE(fs::exists(path(std::string("demo/") + f))) << f;
}

}  // namespace
}  // namespace qftest
