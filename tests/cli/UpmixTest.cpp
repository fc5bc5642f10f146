// SPDX-License-Identifier: GPL-3.0-or-later
// upmix end to end: the graph against render of the same plug-ins, the LFE
// crossover's response, the surround delay, the loudness match, the fold-down
// figures and the inputs it refuses.
#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>

#include "CliSupport.h"
#include "UpmixGraph.h"

namespace qftest {
namespace {

using Upmix = CliTest;

constexpr double kRate = 48000.0;
constexpr double kHalfSqrt2 = std::numbers::sqrt2 / 2.0;  // the fold-down's 0.707

// Two channels that differ: sines at their own frequencies and noise.
Planar stereoMix(std::size_t frames, double rate = kRate) {
    return {tone(frames, 331.0, 0.3, 11, rate), tone(frames, 523.0, 0.25, 12, rate)};
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

// A preset file of one or two nodes, written by the test.
std::string presetText(const std::string& name, int fft, int overlap, const std::string& graph,
                       const std::string& after = R"("lfe_crossover_hz": "off", "surround_delay_ms": 0.0,
                                                      "gain_db": 0.0)") {
    return "{\"name\": \"" + name + "\", \"purpose\": \"a test\", \"stft\": {\"fft_size\": " + std::to_string(fft) +
           ", \"overlap\": " + std::to_string(overlap) + "}, \"graph\": [" + graph + "], \"after\": {" + after + "}}";
}

nlohmann::json jsonOf(const Result& r) {
    EXPECT_EQ(r.code, 0) << r.err;
    return nlohmann::json::parse(r.out);
}

// Render's outputs, by port name, against the upmix's channels.
struct RenderPart {
    std::string plugin;
    std::vector<std::string> sets;              // --set NAME=VALUE
    std::vector<std::pair<int, int>> channels;  // render output index -> upmix channel (LF RF C LFE LS RS)
};

struct BitsCase {
    const char* name;
    int fft, overlap;
    std::string graph;
    std::vector<RenderPart> parts;
    double gainDb = 0.0;
};

// Every routed channel carries render's bits for the same plug-in, settings
// and STFT shape, time-aligned and as long as the input; channels nothing is
// routed to are silent; the preset's gain is one multiplication in single
// precision.
TEST_F(Upmix, RoutedChannelsCarryTheBitsOfRender) {
    REQUIRE_PLUGIN("Sextant4_6");
    REQUIRE_PLUGIN("Hollow4_6");
    const BitsCase cases[] = {
        {"defaults",
         2048,
         4,
         R"({"plugin": "Sextant4_6", "outputs": {"LF": "LF", "RF": "RF", "C": "C", "LS": "LS",
          "RS": "RS"}})",
         {{"Sextant4_6", {}, {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 5}}}}},
        {"settings, another shape, crossed routing",
         1024,
         8,
         R"({"plugin": "Sextant4_6", "parameters": {"Total Image Width": 60.0, "Mode": "Across"},
          "outputs": {"LF": "RF", "RF": "LF", "LS": "C"}})",
         {{"Sextant4_6", {"Total Image Width=60", "Mode=Across"}, {{0, 1}, {1, 0}, {3, 2}}}}},
        {"two plug-ins, with gain",
         4096,
         4,
         R"({"plugin": "Sextant4_6", "outputs": {"LF": "LF", "RF": "RF", "C": "C"}},
            {"plugin": "Hollow4_6", "outputs": {"LS": "LS", "RS": "RS"}})",
         {{"Sextant4_6", {}, {{0, 0}, {1, 1}, {2, 2}}}, {"Hollow4_6", {}, {{1, 4}, {2, 5}}}},
         -6.0},
    };
    const std::size_t frames = 30000;  // not a multiple of any hop
    writeAudio(path("in.wav"), stereoMix(frames));
    for (const BitsCase& c : cases) {
        SCOPED_TRACE(c.name);
        char gain[32];
        std::snprintf(gain, sizeof gain, "%.1f", c.gainDb);
        writeText(path("t.json"), presetText("t", c.fft, c.overlap, c.graph,
                                             std::string(R"("lfe_crossover_hz": "off", "surround_delay_ms": 0,
                                                         "gain_db": )") +
                                                 gain));
        const Result u = run({"upmix", path("in.wav"), "-o", path("up.wav"), "--preset", path("t.json"),
                              "--no-match-loudness"});
        ASSERT_EQ(u.code, 0) << u.err;
        const Planar up = readAudio(path("up.wav"));
        ASSERT_EQ(up.size(), 6u);
        ASSERT_EQ(up[0].size(), frames);
        std::vector<bool> routed(6, false);
        const auto g = static_cast<float>(std::pow(10.0, c.gainDb / 20.0));
        for (const RenderPart& part : c.parts) {
            std::vector<std::string> args = {"render",
                                             part.plugin,
                                             path("in.wav"),
                                             "-o",
                                             path("r.wav"),
                                             "--fft",
                                             std::to_string(c.fft),
                                             "--overlap",
                                             std::to_string(c.overlap)};
            for (const std::string& s : part.sets) args.insert(args.end(), {"--set", s});
            const Result r = run(args);
            ASSERT_EQ(r.code, 0) << r.err;
            const Planar rendered = readAudio(path("r.wav"));
            for (const auto& [from, to] : part.channels) {
                routed[static_cast<std::size_t>(to)] = true;
                std::vector<float> expected = rendered[static_cast<std::size_t>(from)];
                if (c.gainDb != 0.0)
                    for (float& x : expected) x *= g;
                EXPECT_EQ(up[static_cast<std::size_t>(to)], expected) << "render output " << from << ", channel " << to;
            }
        }
        for (std::size_t ch = 0; ch < 6; ++ch) {
            if (routed[ch]) continue;
            EXPECT_EQ(*std::max_element(up[ch].begin(), up[ch].end()), 0.0f) << "channel " << ch << " silent";
        }
    }
}

// The graph as a real-time host runs it, process() in blocks of any size,
// has the bits of the batches qfhost upmix runs, after each form's latency:
// every channel, the stages after the graph included.
TEST(UpmixGraphForms, BlocksOfAnySizeGiveTheBatchesBits) {
    REQUIRE_PLUGIN("Sextant4_6");
    using namespace quillfen::cli;
    Bundles bundles(kBundleDir);
    const quillfen::presets::Preset preset = quillfen::presets::readPreset(std::string(QF_SOURCE_DIR) +
                                                                           "/presets/wrap.json");
    UpmixStages stages;
    stages.lfeCrossoverHz = 90.0;
    stages.surroundDelayMs = 7.0;
    stages.gainDb = -3.0;
    const std::size_t frames = 40000;
    const Planar in = stereoMix(frames);
    // Blocks: one sample, odd sizes, more than a hop.
    UpmixGraph blocks(bundles, preset, kRate, stages);
    Planar byBlocks(6, std::vector<float>(frames));
    const std::size_t sizes[] = {1, 37, 1000, 3000, 512};
    for (std::size_t at = 0, k = 0; at < frames; ++k) {
        const std::size_t n = std::min(sizes[k % std::size(sizes)], frames - at);
        const float* stereo[2] = {in[0].data() + at, in[1].data() + at};
        float* out6[6];
        for (std::size_t c = 0; c < 6; ++c) out6[c] = byBlocks[c].data() + at;
        blocks.process(stereo, out6, static_cast<int64_t>(n));
        at += n;
    }
    UpmixGraph batches(bundles, preset, kRate, stages);
    const int hops = 8;
    const std::size_t batchFrames = static_cast<std::size_t>(hops * batches.hop());
    auto batch = batches.makeBatch(hops);
    Planar padded = in;
    for (auto& ch : padded) ch.resize((frames / batchFrames + 1) * batchFrames, 0.0f);
    Planar byBatches(6, std::vector<float>(padded[0].size()));
    for (std::size_t at = 0; at < padded[0].size(); at += batchFrames) {
        const float* stereo[2] = {padded[0].data() + at, padded[1].data() + at};
        float* out6[6];
        for (std::size_t c = 0; c < 6; ++c) out6[c] = byBatches[c].data() + at;
        batches.analyse(stereo, *batch);
        batches.play(*batch, out6);
    }
    ASSERT_EQ(blocks.latency() - batches.batchLatency(), blocks.hop());
    const auto shift = static_cast<std::size_t>(blocks.hop());
    for (std::size_t c = 0; c < 6; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(std::vector<float>(byBlocks[c].begin() + static_cast<std::ptrdiff_t>(shift), byBlocks[c].end()),
                  std::vector<float>(byBatches[c].begin(),
                                     byBatches[c].begin() + static_cast<std::ptrdiff_t>(frames - shift)));
        EXPECT_GT(*std::max_element(byBlocks[c].begin(), byBlocks[c].end()), 0.001f) << "a channel that carries sound";
    }
}

// Amplitude of the middle half of a channel, as the RMS times sqrt 2.
double amplitude(const std::vector<float>& x) {
    double sum = 0.0;
    const std::size_t from = x.size() / 4, to = 3 * x.size() / 4;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(2.0 * sum / static_cast<double>(to - from));
}

// The LFE is the sum L + R through a 24 dB/octave Linkwitz-Riley low-pass at
// -10 dB: a sine in both inputs (sum 2a) comes out at 2a x 0.316 well below
// the crossover, 6 dB under that at it, and 40 dB or more under it two
// octaves above.
TEST_F(Upmix, LfeIsTheLowPassedSumTenDecibelsDown) {
    REQUIRE_PLUGIN("Sextant4_6");
    struct Case {
        double rate, crossover, hz;
        double lowDb, highDb;  // the LFE against 2a x 0.316, in dB
    };
    const Case cases[] = {
        {48000, 120, 120, -6.12, -5.92}, {48000, 120, 15, -0.05, 0.05},   {48000, 120, 480, -200, -40},
        {44100, 40, 40, -6.12, -5.92},   {48000, 250, 250, -6.12, -5.92}, {48000, 250, 1000, -200, -40},
        {8000, 250, 250, -6.12, -5.92},  {8000, 250, 1000, -200, -40},
    };
    const double a = 0.25;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, crossover " + std::to_string(c.crossover) + ", sine " +
                     std::to_string(c.hz));
        const auto frames = static_cast<std::size_t>(c.rate * 2.0);
        std::vector<float> sine(frames);
        for (std::size_t i = 0; i < frames; ++i)
            sine[i] = static_cast<float>(a * std::sin(2.0 * std::numbers::pi * c.hz * static_cast<double>(i) / c.rate));
        writeAudio(path("sine.wav"), {sine, sine}, c.rate);
        char lfe[16];
        std::snprintf(lfe, sizeof lfe, "%g", c.crossover);
        const Result r = run({"upmix", path("sine.wav"), "-o", path("up.wav"), "--preset", "wrap", "--lfe", lfe,
                              "--no-match-loudness"});
        ASSERT_EQ(r.code, 0) << r.err;
        const Planar up = readAudio(path("up.wav"));
        const double db = 20.0 * std::log10(amplitude(up[3]) / (2.0 * a * 0.31622776601683794));
        EXPECT_GE(db, c.lowDb);
        EXPECT_LE(db, c.highDb);
    }
}

// LS and RS come out exactly the delay later, rounded to whole samples; the
// other channels do not move, and the file keeps its length.
TEST_F(Upmix, SurroundDelayIsExactToTheSample) {
    REQUIRE_PLUGIN("Sextant4_6");
    const std::pair<double, const char*> cases[] = {{48000.0, "10"}, {44100.0, "7.3"}, {44100.0, "30"}};
    const std::size_t expected[] = {480, 322, 1323};
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto [rate, ms] = cases[k];
        SCOPED_TRACE(std::string(ms) + " ms at " + std::to_string(rate));
        writeAudio(path("in.wav"), stereoMix(static_cast<std::size_t>(rate), rate), rate);
        const Result plain = run({"upmix", path("in.wav"), "-o", path("a.wav"), "--preset", "wrap",
                                  "--no-match-loudness"});
        const Result late = run({"upmix", path("in.wav"), "-o", path("b.wav"), "--preset", "wrap",
                                 "--no-match-loudness", "--surround-delay", ms, "--json"});
        ASSERT_EQ(plain.code, 0) << plain.err;
        EXPECT_EQ(jsonOf(late)["surround_delay"]["samples"], expected[k]);
        const Planar a = readAudio(path("a.wav")), b = readAudio(path("b.wav"));
        ASSERT_EQ(a[0].size(), b[0].size());
        const std::size_t d = expected[k], n = a[0].size();
        for (std::size_t ch : {0, 1, 2, 3}) EXPECT_EQ(a[ch], b[ch]) << "channel " << ch;
        // The first d samples hold what the resynthesis spread before the
        // start of the file, which the undelayed upmix drops with the latency.
        for (std::size_t ch : {4, 5}) {
            EXPECT_EQ(std::vector<float>(b[ch].begin() + static_cast<std::ptrdiff_t>(d), b[ch].end()),
                      std::vector<float>(a[ch].begin(), a[ch].begin() + static_cast<std::ptrdiff_t>(n - d)));
        }
    }
}


// By default the upmix's programme loudness is the input's within 0.1 LU, as
// ffmpeg's ebur128 filter measures both files; without the match it is what
// the plug-ins make of it (the wrap preset's centre comes out hotter).
TEST_F(Upmix, MatchedLoudnessEqualsTheInputsByFfmpeg) {
    REQUIRE_PLUGIN("Sextant4_6");
    REQUIRE_FFMPEG();
    const std::size_t frames = 8 * 48000;
    Planar in = stereoMix(frames);
    for (std::size_t i = 0; i < frames; ++i) {  // louder in the second half, centred speech-like band
        const float shared = 0.3f * in[1][i] * (i > frames / 2 ? 2.0f : 1.0f);
        in[0][i] = 0.5f * in[0][i] + shared;
        in[1][i] = 0.2f * in[1][i] + shared;
    }
    writeAudio(path("in.wav"), in);
    double input = 0, peak = 0;
    ASSERT_TRUE(ffmpegLoudness(path("in.wav"), input, peak));
    for (const char* lfe : {"off", "120"}) {
        SCOPED_TRACE(std::string("--lfe ") + lfe);
        const nlohmann::json doc = jsonOf(run({"upmix", path("in.wav"), "-o", path("up.wav"), "--preset", "wrap",
                                               "--lfe", lfe, "--json"}));
        double upmix = 0;
        ASSERT_TRUE(ffmpegLoudness(path("up.wav"), upmix, peak));
        EXPECT_NEAR(upmix, input, 0.1);
        EXPECT_TRUE(doc["loudness"]["matched"].get<bool>());
        EXPECT_NEAR(doc["loudness"]["input_lufs"].get<double>(), input, 0.1);
    }
    const nlohmann::json raw = jsonOf(run({"upmix", path("in.wav"), "-o", path("raw.wav"), "--preset", "wrap",
                                           "--no-match-loudness", "--json"}));
    double rawLufs = 0;
    ASSERT_TRUE(ffmpegLoudness(path("raw.wav"), rawLufs, peak));
    EXPECT_FALSE(raw["loudness"]["matched"].get<bool>());
    EXPECT_NEAR(raw["loudness"]["upmix_lufs"].get<double>(), rawLufs, 0.1);
    EXPECT_GT(std::fabs(rawLufs - input), 0.5) << "the match had something to do";
}

// The fold-down figures, computed here by brute force over every lag from the
// input and the written file.
struct Folded {
    double levelDb, correlation;
    long lag;
};
Folded foldDown(const std::vector<float>& x, const std::vector<float>& front, const std::vector<float>& centre,
                const std::vector<float>& surround, long before, long after) {
    const std::size_t n = x.size();
    std::vector<double> y(n);
    double ex = 0, ey = 0;
    for (std::size_t i = 0; i < n; ++i) {
        y[i] = front[i] + kHalfSqrt2 * centre[i] + kHalfSqrt2 * surround[i];
        ex += static_cast<double>(x[i]) * x[i];
        ey += y[i] * y[i];
    }
    Folded best{10.0 * std::log10(ey / ex), -2.0, 0};
    for (long k = -before; k <= after; ++k) {
        double sum = 0;
        for (long i = std::max(0L, k); i < static_cast<long>(n) && i - k < static_cast<long>(n); ++i)
            sum += y[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i - k)];
        const double r = sum / std::sqrt(ex * ey);
        if (r > best.correlation) best = {best.levelDb, r, k};
    }
    return best;
}

TEST_F(Upmix, FoldDownFiguresMatchABruteForceCheck) {
    REQUIRE_PLUGIN("Sextant4_6");
    const std::size_t frames = 24000;
    // Nearly hard left: wrap sends it to LS, so with a surround delay the
    // fold-down's best lag on the left moves to the delay.
    Planar in = {tone(frames, 440.0, 0.4, 21), tone(frames, 660.0, 0.02, 22)};
    writeAudio(path("in.wav"), in);
    const std::pair<const char*, long> cases[] = {{"0", 0}, {"20", 960}};
    for (const auto& [ms, delay] : cases) {
        SCOPED_TRACE(std::string("delay ") + ms);
        const nlohmann::json doc = jsonOf(run({"upmix", path("in.wav"), "-o", path("up.wav"), "--preset", "wrap",
                                               "--surround-delay", ms, "--json"}));
        const Planar up = readAudio(path("up.wav"));
        for (int side = 0; side < 2; ++side) {
            const nlohmann::json& got = doc["fold_down"][side == 0 ? "left" : "right"];
            const Folded want = foldDown(in[static_cast<std::size_t>(side)], up[static_cast<std::size_t>(side)], up[2],
                                         up[static_cast<std::size_t>(4 + side)], 240, delay + 240);
            EXPECT_NEAR(got["level_db"].get<double>(), want.levelDb, 1e-3) << side;
            EXPECT_NEAR(got["correlation"].get<double>(), want.correlation, 1e-4) << side;
            EXPECT_EQ(got["lag_samples"].get<long>(), want.lag) << side;
        }
        EXPECT_EQ(doc["fold_down"]["left"]["lag_samples"].get<long>(), delay);
    }
}

// 5.1 and 5.0 carry the speaker mask of their channels; the report says
// what was done.
TEST_F(Upmix, LayoutsCarryTheirSpeakerMasks) {
    REQUIRE_PLUGIN("Sextant4_6");
    writeAudio(path("in.wav"), stereoMix(12000));
    const Result six = run({"upmix", path("in.wav"), "-o", path("six.wav"), "--preset", "wrap"});
    ASSERT_EQ(six.code, 0) << six.err;
    EXPECT_EQ(channelMapOf(path("six.wav")),
              (std::vector<int>{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
                                SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT}));
    EXPECT_NE(six.out.find("fold-down"), std::string::npos) << six.out;
    const Result five = run({"upmix", path("in.wav"), "-o", path("five.wav"), "--preset", "wrap", "--layout", "5.0",
                             "--lfe", "80"});
    ASSERT_EQ(five.code, 0) << five.err;
    EXPECT_EQ(channelMapOf(path("five.wav")),
              (std::vector<int>{SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER,
                                SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT}));
    const Result list = run({"upmix", "--list-presets"});
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find("wrap  the stereo image around the listener"), std::string::npos) << list.out;
}

// Each refused input: exit 2, a message that says what to do, nothing written.
TEST_F(Upmix, RefusesBadInputWithoutWritingAnything) {
    REQUIRE_PLUGIN("Sextant4_6");
    writeAudio(path("mono.wav"), {tone(6000, 300, 0.3, 1)});
    writeAudio(path("three.wav"), {tone(6000, 300, 0.3, 1), tone(6000, 400, 0.3, 2), tone(6000, 500, 0.3, 3)});
    writeAudio(path("low.wav"), {tone(6000, 300, 0.3, 1, 4000), tone(6000, 400, 0.3, 2, 4000)}, 4000);
    writeAudio(path("in.wav"), stereoMix(6000));
    const std::string sextant = R"({"plugin": "Sextant4_6", "outputs": {"LF": "LF"}})";
    writeText(path("overlap.json"), presetText("overlap", 2048, 3, sextant));
    writeText(path("label.json"),
              presetText("label", 2048, 4,
                         R"({"plugin": "Sextant4_6", "parameters": {"Widht": 1}, "outputs": {"LF": "LF"}})"));
    writeText(path("port.json"), presetText("port", 2048, 4, R"({"plugin": "Sextant4_6", "outputs": {"SL": "LS"}})"));
    writeText(path("class.json"), presetText("class", 2048, 4, R"({"plugin": "Pello1_1", "outputs": {"LF": "LF"}})"));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> says;
    };
    const std::string in = path("in.wav");
    const Case cases[] = {
        {{path("mono.wav")}, {"qfhost upmix: ", "mono", "EvenSweep4_6", "qfhost render"}},
        {{path("three.wav")}, {"3 channels", "--channels"}},
        {{path("low.wav")}, {"4000 Hz", "8000 Hz"}},
        {{in, "--preset", "nosuch"}, {"no preset 'nosuch'", "wrap"}},
        {{in, "--preset", path("overlap.json")}, {path("overlap.json") + ": stft.overlap: expected"}},
        {{in, "--preset", path("label.json")}, {path("label.json") + ": graph[0].parameters.Widht"}},
        {{in, "--preset", path("port.json")}, {path("port.json") + ": graph[0].outputs.SL: expected an output"}},
        {{in, "--preset", path("class.json")}, {"graph[0].plugin: expected a spectral plug-in, found Pello1_1"}},
        {{in, "--lfe", "39"}, {"--lfe 39", "40 to 250 Hz"}},
        {{in, "--lfe", "251"}, {"40 to 250 Hz"}},
        {{in, "--lfe", "low"}, {"--lfe takes a number"}},
        {{in, "--surround-delay", "30.5"}, {"0 to 30 ms"}},
        {{in, "--surround-delay", "-1"}, {"0 to 30 ms"}},
        {{in, "--layout", "7.1"}, {"--layout 7.1"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"upmix"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (std::find(c.args.begin(), c.args.end(), "--preset") == c.args.end())
            args.insert(args.end(), {"--preset", "wrap"});
        args.insert(args.end(), {"-o", path("out.wav")});
        SCOPED_TRACE(args[1] + " " + (args.size() > 2 ? args[2] + " " + args[3] : ""));
        const Result r = run(args);
        EXPECT_EQ(r.code, 2) << r.err;
        for (const std::string& s : c.says) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
    // Two channels picked from three are fine.
    const Result picked = run({"upmix", path("three.wav"), "--channels", "1,3", "-o", path("out.wav"), "--preset",
                               "wrap"});
    EXPECT_EQ(picked.code, 0) << picked.err;
    EXPECT_TRUE(strayFiles({"mono.wav", "three.wav", "low.wav", "in.wav", "overlap.json", "label.json", "port.json",
                            "class.json", "out.wav"})
                    .empty());
}

}  // namespace
}  // namespace qftest
