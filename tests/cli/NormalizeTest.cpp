// SPDX-License-Identifier: GPL-3.0-or-later
// qfhost normalize end to end: the written files measured by ffmpeg's
// ebur128 filter (integrated loudness and true peak) for mono, stereo and
// 5.1 at several targets and sample formats; the ceiling held by a lower
// gain (and the miss reported) or by the limiter (and the target reached);
// several inputs into a directory; and the bad inputs.
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliSupport.h"
#include "Loudness.h"

namespace qftest {
namespace {

using json = nlohmann::json;

#define REQUIRE_FFMPEG()                                                         \
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {                   \
        if (std::getenv("QF_REQUIRE_LV2_TOOLS") != nullptr)                      \
            FAIL() << "ffmpeg is not installed and QF_REQUIRE_LV2_TOOLS is set"; \
        GTEST_SKIP() << "ffmpeg is not installed (apt-get install ffmpeg)";      \
    }

// Programme-like material: noise in 250 ms phrases of changing level, each
// opening with a transient 12 dB up that decays in 5 ms, low-passed (two
// poles near 4 kHz and a stronger low end), as music has little energy near
// Nyquist, at about `amplitude`; each channel its own noise and level.
Planar programmeLike(std::size_t channels, double seconds, double amplitude, uint32_t seed, double rate = 48000.0) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    const auto phrase = static_cast<std::size_t>(0.25 * rate);
    Planar p(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c) {
        uint32_t s = seed * 747796405u + static_cast<uint32_t>(c) * 2891336453u + 1u;
        double low = 0.0, lp1 = 0.0, lp2 = 0.0;
        for (std::size_t i = 0; i < frames; ++i) {
            s = s * 1664525u + 1013904223u;
            const double white = static_cast<double>(s >> 8) / 16777216.0 - 0.5;
            const std::size_t k = i / phrase;
            const double level = 0.3 + 0.7 * std::fabs(std::sin(1.7 * static_cast<double>(k) + static_cast<double>(c)));
            const double hit = 1.0 + 3.0 * std::exp(-static_cast<double>(i % phrase) / (0.005 * rate));
            const double x = level * hit * white;
            lp1 += 0.45 * (x - lp1);
            lp2 += 0.45 * (lp1 - lp2);
            low = 0.98 * low + 0.02 * x;
            p[c][i] = static_cast<float>(amplitude * 4.0 * (lp2 + 3.0 * low) / (1.0 + static_cast<double>(c) * 0.3));
        }
    }
    return p;
}

class Normalize : public CliTest {
protected:
    // The run's JSON document (stdout), the run checked to succeed.
    json normalize(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"normalize"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back("--json");
        const Result r = run(all);
        EXPECT_EQ(r.code, 0) << r.err;
        return r.code == 0 ? json::parse(r.out) : json();
    }
};

// Each layout to each target: ffmpeg measures the written file within 0.1
// LU of the target (its summary rounds to 0.1), and our figures say so too.
TEST_F(Normalize, ReachesTheTargetInEveryLayout) {
    REQUIRE_FFMPEG();
    struct Case {
        std::size_t channels;
        double amplitude;
        std::vector<std::string> options;
        double target;
    } cases[] = {
        {1, 0.05, {}, -23.0},                                        // the default target
        {2, 0.02, {"--target", "-21", "--format", "pcm16"}, -21.0},  // dithered 16-bit
        {2, 0.3, {"--standard", "atsc-a85"}, -24.0},                 // turned down
        {6, 0.03, {"--target", "-20", "--format", "pcm24"}, -20.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.channels) + " channels, target " + std::to_string(k.target));
        writeAudio(path("in.wav"), programmeLike(k.channels, 4.0, k.amplitude, 5));
        std::vector<std::string> args = {path("in.wav"), "-o", path("out.wav")};
        args.insert(args.end(), k.options.begin(), k.options.end());
        const json doc = normalize(args);
        ASSERT_FALSE(doc.is_null());
        const json& f = doc["files"][0];
        EXPECT_NEAR(f["integrated_after_lufs"].get<double>(), k.target, 0.01);
        EXPECT_EQ(f["passes"], 2);
        EXPECT_FALSE(f["held_by_ceiling"].get<bool>());
        double integrated = NAN, peak = NAN;
        ASSERT_TRUE(ffmpegLoudness(path("out.wav"), integrated, peak));
        EXPECT_NEAR(integrated, k.target, 0.1);
    }
    const json doc = normalize({path("in.wav"), "-o", path("out.wav")});
    EXPECT_EQ(doc["delivery"]["target_from"], "default");
    EXPECT_EQ(doc["delivery"]["target_lufs"], -23.0);

    // 7.1 with its channel map: the map is written again, and the loudness
    // (the back pair at weight 1, as BS.1770-4 has it at 135 degrees, where
    // ffmpeg gives it 1.41) is the target by our own meter.
    const Result made = shell(
        "ffmpeg -nostdin -loglevel error -f lavfi -i anoisesrc=d=3:c=pink:a=0.05:seed=5 -af "
        "'pan=7.1|c0=c0|c1=0.9*c0|c2=0.8*c0|c3=0.3*c0|c4=0.5*c0|c5=0.5*c0|c6=0.4*c0|c7=0.4*c0' -c:a pcm_f32le "
        "in71.wav");
    ASSERT_EQ(made.code, 0) << made.err;
    normalize({path("in71.wav"), "-o", path("out71.wav")});
    const std::vector<std::string> labels = {"LF", "RF", "C", "LFE", "LB", "RB", "LS", "RS"};
    EXPECT_EQ(quillfen::cli::AudioReader(path("out71.wav")).layout().labels, labels);
    EXPECT_NEAR(quillfen::cli::analyseFile(path("out71.wav")).programme.integrated, -23.0, 0.01);
}

// A target the ceiling does not allow: linear, the gain stops at the ceiling
// and the miss is reported (stderr, JSON); with --limit the limiter holds
// the ceiling and the target is reached, by ffmpeg's meter and by ours.
TEST_F(Normalize, CeilingLinearOrLimited) {
    REQUIRE_FFMPEG();
    writeAudio(path("in.wav"), programmeLike(2, 6.0, 0.02, 9));
    const Result linear = run({"normalize", path("in.wav"), "-o", path("linear.wav"), "--target", "-9", "--true-peak",
                               "-1", "--json"});
    ASSERT_EQ(linear.code, 0) << linear.err;
    EXPECT_NE(linear.err.find("qfhost normalize: " + path("in.wav") + ": the true-peak ceiling -1.0 dBTP"),
              std::string::npos)
        << linear.err;
    const json l = json::parse(linear.out)["files"][0];
    EXPECT_TRUE(l["held_by_ceiling"].get<bool>());
    const double miss = l["target_miss_lu"].get<double>();
    EXPECT_GT(miss, 0.5);
    double integrated = NAN, peak = NAN;
    ASSERT_TRUE(ffmpegLoudness(path("linear.wav"), integrated, peak));
    EXPECT_NEAR(integrated, -9.0 - miss, 0.1);
    EXPECT_LE(peak, -1.0 + 0.2);
    EXPECT_LE(quillfen::cli::analyseFile(path("linear.wav")).truePeakDb[0], -1.0);

    const json doc = normalize({path("in.wav"), "-o", path("limited.wav"), "--target", "-9", "--standard",
                                "streaming-14", "--limit"});
    ASSERT_FALSE(doc.is_null());
    const json& f = doc["files"][0];
    EXPECT_EQ(doc["delivery"]["ceiling_dbtp"], -1.0);
    EXPECT_FALSE(f["held_by_ceiling"].get<bool>());
    EXPECT_GE(f["passes"].get<int>(), 3);  // the limiter's loss corrected
    EXPECT_GT(f["limiter"]["seconds"].get<double>(), 0.0);
    EXPECT_LT(f["limiter"]["deepest_reduction_db"].get<double>(), -1.0);
    ASSERT_TRUE(ffmpegLoudness(path("limited.wav"), integrated, peak));
    EXPECT_NEAR(integrated, -9.0, 0.1);
    EXPECT_LE(peak, -1.0 + 0.2);
    const quillfen::cli::LoudnessResult ours = quillfen::cli::analyseFile(path("limited.wav"));
    for (double channelPeak : ours.truePeakDb) EXPECT_LE(channelPeak, -1.0);
    EXPECT_NEAR(ours.programme.integrated, -9.0, 0.05);
}

TEST_F(Normalize, SeveralInputsIntoADirectory) {
    writeAudio(path("a.wav"), programmeLike(2, 1.0, 0.01, 1));
    writeAudio(path("b.wav"), programmeLike(1, 1.0, 0.2, 2));
    const json doc = normalize({path("a.wav"), path("b.wav"), "-o", path("out"), "--suffix", "-25.flac", "--target",
                                "-25", "-q"});
    ASSERT_EQ(doc["files"].size(), 2u);
    for (const char* name : {"a-25.flac", "b-25.flac"}) {
        SCOPED_TRACE(name);
        const std::string written = path(std::string("out/") + name);
        ASSERT_TRUE(fs::exists(written));
        EXPECT_NEAR(quillfen::cli::analyseFile(written).programme.integrated, -25.0, 0.02);
    }
    EXPECT_EQ(doc["files"][1]["output_file"], path("out/b-25.flac"));
}

TEST_F(Normalize, BadInputIsRefusedAndWritesNothing) {
    writeAudio(path("in.wav"), programmeLike(2, 1.0, 0.05, 3));
    writeAudio(path("short.wav"), programmeLike(2, 0.3, 0.05, 3));
    writeAudio(path("silent.wav"), Planar(2, std::vector<float>(48000, 0.0f)));
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{"in.wav", "--target", "-80"}, 2, "--target -80: outside -70 to 0 LUFS"},
        {{"in.wav", "--target", "1"}, 2, "--target 1: outside -70 to 0 LUFS"},
        {{"in.wav", "--true-peak", "0.5"}, 2, "--true-peak 0.5: above 0 dBTP"},
        {{"in.wav", "--standard", "ebu"},
         2,
         "--standard ebu: unknown; use ebu-r128, atsc-a85, streaming-14 or streaming-16"},
        {{"in.wav", "--limit"}, 2, "--limit needs a true-peak ceiling: give --true-peak DBTP or --standard NAME"},
        {{"in.wav", "--target", "-16", "--limit"}, 2, "--limit needs a true-peak ceiling"},
        {{"short.wav"}, 1, "short.wav: 0.300 s, too short for an integrated loudness (400 ms at least); not written"},
        {{"silent.wav", "--standard", "ebu-r128"}, 1, "silent.wav: no integrated loudness"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        std::vector<std::string> args = {"normalize"};
        for (const std::string& a : k.args) args.push_back(a.find(".wav") != std::string::npos ? path(a) : a);
        args.insert(args.end(), {"-o", path("out.wav")});
        const Result r = run(args);
        EXPECT_EQ(r.code, k.code);
        EXPECT_EQ(r.err.rfind("qfhost normalize: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("out.wav")));
        EXPECT_TRUE(strayFiles({"in.wav", "short.wav", "silent.wav"}).empty());
    }
}

}  // namespace
}  // namespace qftest

// --- level --target -----------------------------------------------------------

namespace qftest {
namespace {

// ffmpeg's ebur128 on the written tracks one after another, on LF RF C LFE
// LS RS only (it would count a plain 8-channel file's LI RI as surrounds).
bool ffmpegProgramme(const std::vector<std::string>& files, double& integrated, double& truePeak) {
    std::string inputs, labels;
    for (std::size_t i = 0; i < files.size(); ++i) {
        inputs += " -i " + quote(files[i]);
        labels += '[';
        labels += std::to_string(i);
        labels += ']';
    }
    return ffmpegSummary(inputs + " -filter_complex " +
                             quote(labels + "concat=n=" + std::to_string(files.size()) +
                                   ":v=0:a=1,pan=5.1|c0=c0|c1=c1|c2=c2|c3=c3|c4=c4|c5=c5,ebur128=peak=true"),
                         integrated, truePeak);
}

using LevelTarget = Normalize;

// Three 8-channel tracks of different levels levelled to a target: the
// written programme measured by ffmpeg is within 0.1 LU of it, and the
// prediction from the measuring pass agrees with our measurement of what was
// written; LI and RI pass unchanged. A target the ceiling does not allow is
// missed by the amount reported, with the ceiling kept, or with --limit met
// by the limiter's further passes, the ceiling kept too.
TEST_F(LevelTarget, TheLevelledProgrammeMeetsTheTarget) {
    REQUIRE_PLUGIN("TOLV2_1");
    REQUIRE_FFMPEG();
    std::vector<std::string> tracks, written;
    for (int t = 0; t < 3; ++t) {
        const std::string name = "track" + std::to_string(t + 1) + ".wav";
        writeAudio(path(name), programmeLike(8, 3.0, 0.004 * (1 + 3 * t), 20 + static_cast<uint32_t>(t)));
        tracks.push_back(path(name));
        written.push_back(path("levelled/" + name));
    }
    struct Case {
        std::vector<std::string> options;
        double target, ceiling;
        bool held, limited;
    } cases[] = {
        {{"--target", "-20"}, -20.0, NAN, false, false},
        {{"--standard", "ebu-r128"}, -23.0, -1.0, false, false},
        {{"--standard", "atsc-a85", "--target", "-8"}, -8.0, -2.0, true, false},
        {{"--target", "-13", "--true-peak", "-1", "--limit"}, -13.0, -1.0, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.options.front() + " " + k.options[1]);
        std::vector<std::string> args = {"level"};
        args.insert(args.end(), tracks.begin(), tracks.end());
        args.insert(args.end(), {"-o", path("levelled"), "--json"});
        args.insert(args.end(), k.options.begin(), k.options.end());
        const Result r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const json target = json::parse(r.out)["target"];
        EXPECT_EQ(target["held_by_ceiling"].get<bool>(), k.held);
        const double miss = target["target_miss_lu"].get<double>();
        EXPECT_EQ(miss > 0.5, k.held);
        if (k.limited) {
            // The prediction is the linear one; the limiter's loss is
            // corrected by further passes, measured on what they wrote.
            EXPECT_GE(target["passes"].get<int>(), 3);
            EXPECT_GT(target["limiter"]["seconds"].get<double>(), 0.0);
            EXPECT_LT(target["limiter"]["deepest_reduction_db"].get<double>(), -1.0);
            EXPECT_NEAR(target["measured_lufs"].get<double>(), k.target, 0.05);
        } else {
            EXPECT_EQ(target["passes"], 2);
            EXPECT_NEAR(target["predicted_lufs"].get<double>(), k.target - miss, 0.01);
            EXPECT_NEAR(target["measured_lufs"].get<double>(), target["predicted_lufs"].get<double>(), 0.02);
        }
        double integrated = NAN, peak = NAN;
        ASSERT_TRUE(ffmpegProgramme(written, integrated, peak));
        EXPECT_NEAR(integrated, k.target - miss, 0.1);
        if (!std::isnan(k.ceiling)) {
            EXPECT_LE(peak, k.ceiling + 0.2);
            for (const std::string& file : written)
                for (double channelPeak : quillfen::cli::analyseFile(file).truePeakDb)
                    EXPECT_LE(channelPeak, k.ceiling);
        }
        const Planar in = readAudio(tracks[1]), out = readAudio(written[1]);
        EXPECT_EQ(in[6], out[6]);
        EXPECT_EQ(in[7], out[7]);
    }
}

// A programme without an integrated loudness cannot be brought to a target:
// nothing is written, not even the measurements.
TEST_F(LevelTarget, ATooShortProgrammeWritesNothing) {
    REQUIRE_PLUGIN("TOLV2_1");
    writeAudio(path("t.wav"), programmeLike(6, 0.3, 0.01, 4));
    const Result r = run({"level", path("t.wav"), "-o", path("levelled"), "--target", "-20"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("qfhost level: the programme has no integrated loudness (under 400 ms"), std::string::npos)
        << r.err;
    EXPECT_TRUE(!fs::exists(path("levelled")) || fs::is_empty(path("levelled")));
}

TEST_F(LevelTarget, BadOptionsAreUsageErrors) {
    REQUIRE_PLUGIN("TOLV2_1");
    writeAudio(path("t.wav"), programmeLike(6, 1.0, 0.01, 4));
    struct Case {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--true-peak", "-1"}, "--true-peak needs a loudness target: give --target LUFS or --standard NAME"},
        {{"--target", "-20", "--limit"}, "--limit needs a true-peak ceiling"},
        {{"--target", "-75"}, "--target -75: outside -70 to 0 LUFS"},
        {{"--standard", "r128"}, "--standard r128: unknown; use ebu-r128, atsc-a85"},
        {{"--target", "-20", "--measurements", "m.txt"}, "--target and --standard need the measuring pass"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        std::vector<std::string> args = {"level", path("t.wav"), "-o", path("levelled")};
        args.insert(args.end(), k.options.begin(), k.options.end());
        const Result r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("qfhost level: " + k.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("levelled/t.wav")));
    }
}

}  // namespace
}  // namespace qftest
