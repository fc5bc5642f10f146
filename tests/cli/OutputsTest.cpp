// SPDX-License-Identifier: GPL-3.0-or-later
// What qfhost says about the files it writes and how they are laid out:
// overs and clipping, the overload detector's report and its "FFT Delay"
// output, speaker masks, the types by extension, and the conventions of the
// command line.
#include <sndfile.h>

#include <cmath>

#include "CliSupport.h"
#include "Progress.h"

namespace qftest {
namespace {

std::string overLine(const std::string& file, const std::string& channel, const std::vector<float>& written,
                     const char* clipped) {
    float peak = 0.0f;
    long long over = 0;
    for (float x : written) {
        peak = std::max(peak, std::fabs(x));
        over += std::fabs(x) > 1.0f;
    }
    char text[512];
    std::snprintf(text, sizeof text, "qfhost render: %s: %s peaks at %+.1f dBFS, %lld %s over full scale%s",
                  file.c_str(), channel.c_str(), 20.0 * std::log10(static_cast<double>(peak)), over,
                  over == 1 ? "sample" : "samples", clipped);
    return text;
}

using Overs = CliTest;

// Samples beyond full scale are reported per channel; an integer format
// clips them, and says so.
TEST_F(Overs, ReportedPerChannelAndClippedInIntegerFormats) {
    REQUIRE_PLUGIN("Pello1_1");
    const std::size_t frames = 4800;
    // Three channels cover three outcomes: one with nothing to report, one with many samples over,
    // and one with a single sample over, which also checks the singular "sample".
    Planar in(3, std::vector<float>(frames, 0.0f));
    in[0] = tone(frames, 440.0, 0.5, 1);  // below full scale: no report
    in[1] = tone(frames, 440.0, 1.5, 2);  // +3.5 dBFS
    in[2][100] = -1.25f;                  // one sample over, on the negative side
    in[2][200] = 1.0f;                    // full scale is not over
    writeAudio(path("hot.wav"), in);
    struct Case {
        const char* format;
        const char* clipped;
        float limit;  // largest magnitude read back
    };
    // Taken from the generated samples rather than assumed to be 1.5, since the sampled peak of a
    // tone can fall a little short of its amplitude.
    float hottest = 0.0f;
    for (float x : in[1]) hottest = std::max(hottest, std::fabs(x));
    // The float file keeps what lies above full scale, so its limit is the input's own peak; the
    // integer files stop at 1.0.
    const Case cases[] = {{"float", "", hottest},
                          {"pcm16", ", clipped in the 16-bit file", 1.0f},
                          {"pcm24", ", clipped in the 24-bit file", 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const Result r = run({"render", "Pello1_1", path("hot.wav"), "-o", path("out.wav"), "--outputs", "1-3",
                              "--format", c.format});
        ASSERT_EQ(r.code, 0) << r.err;
        // The expected lines are computed from the input channels, so the test also relies on the
        // first three outputs passing their inputs on at the same level. LF has no entry because
        // it stays below full scale.
        const std::vector<std::string> expected = {overLine(path("out.wav"), "RF audio out", in[1], c.clipped),
                                                   overLine(path("out.wav"), "C audio out", in[2], c.clipped)};
        // The true-peak lines (integer formats) are checked in TruePeakOvers.
        std::vector<std::string> sampleOvers;
        for (const std::string& line : lines(r.err))
            if (line.find("dBTP") == std::string::npos) sampleOvers.push_back(line);
        // Comparing whole lists also catches an extra line for LF, or the lines in another order.
        EXPECT_EQ(sampleOvers, expected);
        const Planar back = readAudio(path("out.wav"));
        float peak = 0.0f;
        for (float x : back[1]) peak = std::max(peak, std::fabs(x));
        // The largest 16-bit value is 32767/32768 = 0.99997, a little under 1.0, and the tolerance
        // covers that gap.
        EXPECT_NEAR(peak, c.limit, 1e-4f);
    }
}

// The leveller's gain pushes every channel over: each one is reported.
TEST_F(Overs, LevelReportsEveryClippedChannel) {
    REQUIRE_PLUGIN("TOLV2_1");
    // Two tracks at very different levels, 0.9 and 0.2, with a frequency of its own for each
    // channel.
    Planar a(6), b(6);
    for (int c = 0; c < 6; ++c) {
        a[static_cast<std::size_t>(c)] = tone(4000, 300.0 + 40 * c, 0.9, static_cast<uint32_t>(c));
        b[static_cast<std::size_t>(c)] = tone(4000, 500.0 + 40 * c, 0.2, static_cast<uint32_t>(c + 9));
    }
    writeAudio(path("a.wav"), a);
    writeAudio(path("b.wav"), b);
    const Result r = run({"level", path("a.wav"), path("b.wav"), "-o", path("out"), "--output", "6", "--format",
                          "pcm16"});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* channel : {"LF", "RF", "C", "LFE", "LS", "RS"}) {
        // Ends at the plus sign: the peak must lie above full scale, but its exact value depends
        // on the leveller's gain and is left open.
        const std::string prefix = "qfhost level: " + path("out/a.wav") + ": " + channel + " peaks at +";
        EXPECT_NE(r.err.find(prefix), std::string::npos) << channel << "\n" << r.err;
    }
    EXPECT_NE(r.err.find("clipped in the 16-bit file"), std::string::npos) << r.err;
}

using Overload = CliTest;

// Brink4_6: what the indicator saw, the delay printed, and "FFT Delay" only
// when asked for.
TEST_F(Overload, ReportsTheIndicatorAndKeepsTheDelayOutOfTheFile) {
    REQUIRE_PLUGIN("Brink4_6");
    const std::size_t frames = 9000;
    // A steady 0.25 lies well below full scale, so the samples set below are the only ones that
    // can light the indicator or count as over.
    Planar in(6, std::vector<float>(frames, 0.25f));
    in[0][1000] = 1.0f;   // block 1 of 512 samples
    in[3][1001] = 1.5f;   // the same block
    in[5][5000] = 1.0f;   // block 9
    in[2][7000] = -2.0f;  // the negative side lights nothing
    writeAudio(path("hot.wav"), in);
    const Result plain = run({"render", "Brink4_6", path("hot.wav"), "-o", path("out.wav")});
    ASSERT_EQ(plain.code, 0) << plain.err;
    char lit[160];
    // The times are the starts of the blocks: sample 1000 lies in block 1, which starts at 512 /
    // 48000 = 0.011 s, and sample 5000 in block 9, at 4608 / 48000 = 0.096 s. Two channels light
    // block 1, yet it counts once.
    std::snprintf(lit, sizeof lit,
                  "qfhost render: Brink4_6: overload indicator lit in 2 blocks of 512 samples, first at %.3f s, last "
                  "at %.3f "
                  "s",
                  512 / 48000.0, 9 * 512 / 48000.0);
    EXPECT_NE(plain.err.find(lit), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find("FFT Delay 1536 samples (FFT 2048, overlap 4); not written to the file"),
              std::string::npos)
        << plain.err;
    // The two reports differ on purpose: -2.0 in C lights no indicator but is still over full
    // scale in the file, at 20 * log10(2) = +6.0 dBFS.
    EXPECT_NE(plain.err.find("C out peaks at +6.0 dBFS, 1 sample over full scale"), std::string::npos) << plain.err;
    const Planar six = readAudio(path("out.wav"));
    ASSERT_EQ(six.size(), 6u);
    // Exact equality, because the audio must pass through unchanged, including the samples above
    // full scale.
    for (std::size_t c = 0; c < 6; ++c) EXPECT_EQ(six[c], in[c]) << c;

    struct Case {
        std::vector<std::string> extra;
        std::vector<float> firstSamples;  // sample 0 of each channel written
    };
    // Outputs can be named in any case, by number, or by a mix of both, and are written in the
    // order given: "7,LF" puts the delay first. The delay is stored as a plain sample value, so
    // 1536 samples read back as 1536.0.
    const Case cases[] = {
        {{"--outputs", "FFT Delay"}, {1536.0f}},
        {{"--outputs", "fft delay", "--fft", "4096", "--overlap", "8"}, {3584.0f}},
        {{"--outputs", "7,LF", "--fft", "2048", "--overlap", "2"}, {2048.0f, 0.25f}},
        {{"--outputs", "RS out,2"}, {0.25f, 0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra[1]);
        std::vector<std::string> args = {"render", "Brink4_6", path("hot.wav"), "-o", path("out.wav")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Result r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const Planar out = readAudio(path("out.wav"));
        ASSERT_EQ(out.size(), c.firstSamples.size());
        // Sample 0 comes before the peaks set above, so an audio channel has 0.25 there.
        for (std::size_t ch = 0; ch < out.size(); ++ch) EXPECT_EQ(out[ch][0], c.firstSamples[ch]) << ch;
    }
    // Part of an output's name is not enough: "Delay" is refused with exit code 2, and the message
    // lists what the plug-in has.
    const Result bad = run({"render", "Brink4_6", path("hot.wav"), "-o", path("bad.wav"), "--outputs", "Delay"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("no output 'Delay'; Brink4_6 has 1 \"LF out\""), std::string::npos) << bad.err;
    // 0.999 is just under full scale, so this checks that the indicator is reported as unlit at
    // the edge of its range.
    writeAudio(path("calm.wav"), Planar(6, std::vector<float>(2000, 0.999f)));
    const Result quiet = run({"render", "Brink4_6", path("calm.wav"), "-o", path("calm-out.wav")});
    EXPECT_NE(quiet.err.find("overload indicator never lit"), std::string::npos) << quiet.err;
}

using Layout = CliTest;

// Output files carry the speakers of their channels, read back through
// libsndfile; the meter labels channels from them.
TEST_F(Layout, SpeakerMasksRoundTrip) {
    REQUIRE_PLUGIN("EvenSweep4_6");
    REQUIRE_PLUGIN("Brink4_6");
    REQUIRE_PLUGIN("Pello1_1");
    writeAudio(path("mono.wav"), {tone(3000, 440.0, 0.5, 1)});
    writeAudio(path("six.wav"), Planar(6, tone(3000, 440.0, 0.5, 2)));
    // Short names for the tables below. The surround pair is expected under libsndfile's rear
    // codes, not its side codes.
    const int L = SF_CHANNEL_MAP_LEFT, R = SF_CHANNEL_MAP_RIGHT, C = SF_CHANNEL_MAP_CENTER, LFE = SF_CHANNEL_MAP_LFE,
              LS = SF_CHANNEL_MAP_REAR_LEFT, RS = SF_CHANNEL_MAP_REAR_RIGHT;
    // An argument or file name that starts with @ in args stands for a file in the test's
    // directory. The map lists the speakers in channel order.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* file;
        int major;
        std::vector<int> map;  // empty: none
    };
    // A WAV mask is a set of bits and cannot record an order, so channels must follow the order of
    // the bits: "LS,C" does not and gets a plain WAV file. CAF can describe the channels in any
    // order. One channel without a speaker, such as LI or FFT Delay, is enough to leave out the
    // whole mask.
    const Case cases[] = {
        {"panner: 5.0",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "@pan.wav"},
         "pan.wav",
         SF_FORMAT_WAVEX,
         {L, R, C, LS, RS}},
        {"overload detector: 5.1",
         {"render", "Brink4_6", "@six.wav", "-o", "@brink.wav"},
         "brink.wav",
         SF_FORMAT_WAVEX,
         {L, R, C, LFE, LS, RS}},
        {"5.1 in CAF",
         {"render", "Brink4_6", "@six.wav", "-o", "@brink.caf"},
         "brink.caf",
         SF_FORMAT_CAF,
         {L, R, C, LFE, LS, RS}},
        {"a split channel",
         {"render", "EvenSweep4_6", "@mono.wav", "-o", "@split.wav", "--split"},
         "split-C.wav",
         SF_FORMAT_WAVEX,
         {C}},
        {"picked outputs",
         {"render", "Brink4_6", "@six.wav", "-o", "@three.wav", "--outputs", "LF,RF,LFE"},
         "three.wav",
         SF_FORMAT_WAVEX,
         {L, R, LFE}},
        {"out of the mask's order: no mask",
         {"render", "Brink4_6", "@six.wav", "-o", "@two.wav", "--outputs", "LS,C"},
         "two.wav",
         SF_FORMAT_WAV,
         {}},
        {"any order in CAF",
         {"render", "Brink4_6", "@six.wav", "-o", "@film.caf", "--outputs", "LF,C,RF,LS,RS,LFE"},
         "film.caf",
         SF_FORMAT_CAF,
         {L, C, R, LS, RS, LFE}},
        {"LI and RI have no speaker: no mask",
         {"render", "Pello1_1", "@six.wav", "-o", "@eight.wav"},
         "eight.wav",
         SF_FORMAT_WAV,
         {}},
        {"FFT Delay has no speaker",
         {"render", "Brink4_6", "@six.wav", "-o", "@seven.wav", "--outputs", "1-7"},
         "seven.wav",
         SF_FORMAT_WAV,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args;
        // rfind with position 0 tests for a leading @ without searching the rest of the string.
        for (const std::string& a : c.args) args.push_back(a.rfind('@', 0) == 0 ? path(a.substr(1)) : a);
        const Result r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        int major = 0;
        // Both are compared: the map for the speakers, and the container type because a file
        // without a mask must also be plain WAV instead of WAVEX.
        EXPECT_EQ(channelMapOf(path(c.file), &major), c.map);
        EXPECT_EQ(major, c.major);
    }
    // The meter's rows follow the file's map (LFE third), or the count.
    const Result meter = run({"meter", path("three.wav"), path("film.caf"), "--no-loudness"});
    ASSERT_EQ(meter.code, 0) << meter.err;
    // Both reports come in one output, so it is cut where the second file's name begins.
    const std::size_t second = meter.out.find(path("film.caf"));
    const std::vector<std::string> first = lines(meter.out.substr(0, second)), film = lines(meter.out.substr(second));
    // Two lines precede the channel rows, so three channels make five lines and the third channel
    // is at index 4.
    ASSERT_EQ(first.size(), 5u) << meter.out;
    EXPECT_EQ(first[4].substr(0, 6), "  LFE ");
    // Six channels make eight lines. C is the second channel of film.caf and LFE the last, as in
    // the --outputs list that made it, so the rows are at indexes 3 and 7.
    ASSERT_EQ(film.size(), 8u) << meter.out;
    EXPECT_EQ(film[3].substr(0, 6), "  C   ");
    EXPECT_EQ(film[7].substr(0, 6), "  LFE ");
    const Result fiveByCount = run({"meter", path("mono.wav"), path("pan.wav")});
    // A five-channel file must be labelled as 5.0, with a surround row and no LFE. A six-channel
    // order cut short would show LFE here.
    EXPECT_NE(fiveByCount.out.find("\n  LS "), std::string::npos);
    EXPECT_EQ(fiveByCount.out.find("\n  LFE"), std::string::npos);
    // A second opinion from a program that does not use qfhost's own code, taken only where
    // ffprobe is installed.
    if (std::system("command -v ffprobe >/dev/null 2>&1") == 0) {
        const Result probe = shell("ffprobe -v error -show_entries stream=channel_layout -of csv=p=0 brink.wav");
        EXPECT_EQ(probe.out, "5.1\n");
    }
}

using Types = CliTest;

// The type follows the extension; --format picks the samples where the type
// has a choice.
TEST_F(Types, OutputTypeByExtension) {
    REQUIRE_PLUGIN("Pello1_1");
    writeAudio(path("in.wav"), {tone(4800, 440.0, 0.5, 1), tone(4800, 660.0, 0.5, 2)});
    struct Case {
        const char* name;
        int major, subtype;
    };
    // Without --format the samples are float where the type can hold them. FLAC cannot and gets
    // 24-bit. A name without an extension is written as WAV, and libsndfile reports Opus as an Ogg
    // file with its own subtype.
    std::vector<Case> cases = {
        {"o.wav", SF_FORMAT_WAVEX, SF_FORMAT_FLOAT}, {"o.WAV", SF_FORMAT_WAVEX, SF_FORMAT_FLOAT},
        {"o.rf64", SF_FORMAT_RF64, SF_FORMAT_FLOAT}, {"o.aiff", SF_FORMAT_AIFF, SF_FORMAT_FLOAT},
        {"o.aif", SF_FORMAT_AIFF, SF_FORMAT_FLOAT},  {"o.flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24},
        {"o.caf", SF_FORMAT_CAF, SF_FORMAT_FLOAT},   {"o.w64", SF_FORMAT_W64, SF_FORMAT_FLOAT},
        {"o.au", SF_FORMAT_AU, SF_FORMAT_FLOAT},     {"o.ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
        {"o.opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},   {"o", SF_FORMAT_WAVEX, SF_FORMAT_FLOAT},
    };
    // Whether .mp3 can be written depends on the libsndfile in use, so the program's own help
    // decides which of the two checks applies.
    const std::string types = run({"render", "--help"}).out;
    const bool mp3 = types.find(".mp3") != std::string::npos;
    if (mp3) cases.push_back({"o.mp3", 0x230000, 0x0082});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run({"render", "Pello1_1", path("in.wav"), "--outputs", "1,2", "-o", path(c.name)});
        ASSERT_EQ(r.code, 0) << r.err;
        SF_INFO info{};
        SNDFILE* f = sf_open(path(c.name).c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        sf_close(f);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.major);
        // The subtype mask leaves the sample encoding, here the one chosen by default for the
        // type.
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.subtype);
        EXPECT_EQ(info.channels, 2);
        // Each output is removed once checked, so that the search for stray files at the end finds
        // just what should not be there.
        fs::remove(path(c.name));
    }
    const Result pcm = run({"render", "Pello1_1", path("in.wav"), "--outputs", "1", "-o", path("p.flac"), "--format",
                            "pcm16"});
    ASSERT_EQ(pcm.code, 0) << pcm.err;
    // Three kinds of refusal: an extension that is not known, a type that has no choice of
    // samples, and a type that cannot hold the samples asked for.
    const std::pair<std::vector<std::string>, const char*> refused[] = {
        {{"-o", "@o.mp4"},
         "o.mp4: unknown file type '.mp4'; use one of .wav, .rf64, .aiff, .aif, .flac, .caf, .w64, .au, .ogg, .oga, "
         ".opus"},
        {{"-o", "@o.ogg", "--format", "pcm16"}, "--format does not apply to .ogg"},
        {{"-o", "@o.flac", "--format", "pcm32"}, "FLAC holds at most 24-bit samples"},
    };
    for (const auto& [extra, message] : refused) {
        std::vector<std::string> args = {"render", "Pello1_1", path("in.wav"), "--outputs", "1,2"};
        for (const std::string& a : extra) args.push_back(a.rfind('@', 0) == 0 ? path(a.substr(1)) : a);
        const Result r = run(args);
        // Exit code 2, as for other faults in the command line.
        EXPECT_EQ(r.code, 2) << message;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
    if (!mp3) {
        // Without an MPEG encoder in libsndfile, .mp3 is refused, never written as WAV.
        const Result r = run({"render", "Pello1_1", path("in.wav"), "--outputs", "1,2", "-o", path("o.mp3")});
        EXPECT_EQ(r.code, 2);
        EXPECT_FALSE(fs::exists(path("o.mp3")));
    }
    // With the outputs removed above, the input and p.flac are the two files expected. Anything
    // left behind by a refused render would appear in the list.
    EXPECT_EQ(strayFiles({"in.wav", "p.flac"}), std::vector<std::string>{});
}

using Conventions = CliTest;

TEST_F(Conventions, GlobalOptionsVersionNamesAndPlurals) {
    REQUIRE_PLUGIN("EvenSweep4_6");
    REQUIRE_PLUGIN("Pello1_1");
    writeAudio(path("in.wav"), {tone(3000, 440.0, 0.5, 1)});
    // Global options after the subcommand: a bad --lib-dir there is used.
    const Result after = run({"meter", path("in.wav"), "--lib-dir", kBundleDir, "--quiet"});
    EXPECT_EQ(after.code, 0) << after.err;
    EXPECT_NE(after.out.find("in.wav: 1 channel, 48000 Hz"), std::string::npos) << after.out;
    // A missing directory makes the command fail, which shows that an option placed after the
    // subcommand is really read and not passed over.
    const Result wrongDir = run({"meter", path("in.wav"), "--lib-dir", path("nothere")});
    EXPECT_EQ(wrongDir.code, 1);
    EXPECT_NE(wrongDir.err.find("no such library"), std::string::npos);

    const Result version = run({"--version"});
    ASSERT_EQ(version.code, 0) << version.err;
    const std::vector<std::string> v = lines(version.out);
    // One line for qfhost itself and one for each of the two libraries, with the path it was
    // loaded from.
    ASSERT_EQ(v.size(), 3u) << version.out;
    EXPECT_EQ(v[0].rfind("qfhost ", 0), 0u);
    EXPECT_EQ(v[1].rfind("Tolv 2.1 (" + std::string(qftest::kTolvBundle) + "): version text \"", 0), 0u) << v[1];
    EXPECT_EQ(v[2].rfind("Corvel 4.6 (" + std::string(qftest::kCorvelBundle) + "): version text \"", 0), 0u) << v[2];

    // Parameter labels in any case.
    ASSERT_EQ(run({"render", "EvenSweep4_6", path("in.wav"), "-o", path("a.wav"), "--set", "Pan Angle=30"}).code, 0);
    ASSERT_EQ(run({"render", "EvenSweep4_6", path("in.wav"), "-o", path("b.wav"), "--set", "pAN aNGLE=30"}).code, 0);
    // Equal exit codes would not show that the second label had taken effect; equal samples do.
    EXPECT_EQ(readAudio(path("a.wav")), readAudio(path("b.wav")));

    // Without a subcommand there is nothing to run, so this is a fault in the command line.
    const Result none = run({});
    EXPECT_EQ(none.code, 2);
    EXPECT_NE(none.err.find("give a subcommand"), std::string::npos);
}

// The bar's figures: elapsed, the time left at the speed so far, and the
// speed against real time.
TEST(ProgressBar, ElapsedLeftAndSpeed) {
    // done and total are in units of work, and secondsPerUnit is the length of audio in one unit.
    // Each part must occur somewhere in the line; the order is not checked.
    struct Case {
        int64_t done, total;
        double elapsed, secondsPerUnit;
        std::vector<std::string> parts;
    };
    // First case: 75 of 100 units remain at 12 s for 25, so 12 * 75 / 25 = 36 s are left, and 25 s
    // of audio in 12 s is 2.1x. Third case: 99.9% shows as 100%, and 4000 / 999 is 4 s left. In
    // the last, half a second elapsed shows as 0:01.
    const Case cases[] = {
        {25, 100, 12.0, 1.0, {" 25%", "0:12 elapsed", "0:36 left", "2.1x real time"}},
        {1, 4, 100.0, 600.0, {" 25%", "1:40 elapsed", "5:00 left", "6.0x real time"}},
        {999, 1000, 4000.0, 0.0, {"100%", "1:06:40 elapsed", "0:04 left"}},
        {0, 10, 0.5, 1.0, {"  0%", "0:01 elapsed"}},
    };
    for (const Case& c : cases) {
        const std::string line = quillfen::cli::Progress::line("render", c.done, c.total, c.elapsed, c.secondsPerUnit);
        for (const std::string& part : c.parts)
            EXPECT_NE(line.find(part), std::string::npos) << line << " lacks " << part;
        // With nothing done there is no speed to work from, so the line must not give a time left.
        if (c.done == 0) {
            EXPECT_EQ(line.find("left"), std::string::npos) << line;
        }
        // Zero means that a unit has no length in audio, so no speed against real time can be
        // given.
        if (c.secondsPerUnit == 0.0) {
            EXPECT_EQ(line.find("real time"), std::string::npos) << line;
        }
    }
}

// cmake --install puts qfhost in P/bin and the libraries and presets where it
// finds them on its own.
TEST_F(Conventions, InstalledProgramFindsItsLibraries) {
    if (std::system("command -v cmake >/dev/null 2>&1") != 0) GTEST_SKIP() << "no cmake on PATH";
    // Installs the finished build into a prefix inside the test's own directory, so nothing
    // outside it is written.
    const Result install = shell("cmake --install " + quote(QF_BUILD_DIR) + " --prefix " + quote(path("prefix")));
    ASSERT_EQ(install.code, 0) << install.err << install.out;
    const std::string installed = path("prefix/bin/qfhost");
    ASSERT_TRUE(fs::exists(installed));
    // Run without --lib-dir, so the program has to find the libraries itself.
    const Result version = shell(quote(installed) + " --version");
    ASSERT_EQ(version.code, 0) << version.err;
    // The path must lie inside the new prefix. Finding the copy in the build tree would also make
    // --version succeed, and would prove nothing about the installation.
    EXPECT_NE(version.out.find("(" + path("prefix/lib/quillfen/Tolv2_1") + QF_TEST_BUNDLE_SUFFIX + ")"),
              std::string::npos)
        << version.out;
    EXPECT_NE(version.out.find("(" + path("prefix/lib/quillfen/Corvel4_6") + QF_TEST_BUNDLE_SUFFIX + ")"),
              std::string::npos)
        << version.out;
    // The upmix presets, from P/share/quillfen/presets: one put only there is listed.
    ASSERT_TRUE(fs::exists(path("prefix/share/quillfen/presets/wrap.json")));
    std::string wrap = slurp(path("prefix/share/quillfen/presets/wrap.json"));
    // Replaces the first "wrap" with its quotes, six characters in all, and leaves the rest of the
    // preset as it is.
    wrap.replace(wrap.find("\"wrap\""), 6, "\"only\"");
    std::ofstream(path("prefix/share/quillfen/presets/only.json")) << wrap;
    const Result presets = shell(quote(installed) + " upmix --list-presets");
    ASSERT_EQ(presets.code, 0) << presets.err;
    // The new name appears with the description taken over from wrap. As the preset exists in this
    // prefix alone, the list must have been read from there.
    EXPECT_NE(presets.out.find("only  the stereo image"), std::string::npos) << presets.out;
}

}  // namespace
}  // namespace qftest

namespace qftest {
namespace {

using Durability = CliTest;

// Returns 0 when the file cannot be opened, so a comparison with the expected count fails cleanly.
// info is a local copy and stays valid after the file is closed.
int shapeOfChannels(const std::string& file) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (f != nullptr) sf_close(f);
    return f != nullptr ? info.channels : 0;
}

// An output past the 8 MB at which write-back starts during the stream holds
// the same samples as one written straight to a pipe.
TEST_F(Durability, WriteBackDuringTheStreamKeepsEverySample) {
    REQUIRE_PLUGIN("EvenSweep4_6");
    const std::size_t frames = 48000 * 12;  // 11.5 MB of 5 float channels
    writeAudio(path("in.wav"), {tone(frames, 440.0, 0.5, 1)});
    ASSERT_EQ(run({"render", "EvenSweep4_6", path("in.wav"), "-o", path("big.wav"), "--set", "Pan Angle=20"}).code, 0);
    // "-o -" sends the audio to standard output, and cat makes that a real pipe, not a file the
    // shell has opened. A pipe cannot be rewound, so this output takes a different way from the
    // file's.
    const Result piped = shell(quote(kQfhost) +
                               " --quiet render EvenSweep4_6 in.wav -o - --set 'Pan Angle=20' | cat > big.au");
    ASSERT_EQ(piped.code, 0) << piped.err;
    // Confirms that the file is past the threshold: 576000 frames of 5 channels at 4 bytes are
    // 11520000 bytes, against 8388608. A shorter input would leave the write-back untried.
    EXPECT_GT(fs::file_size(path("big.wav")), std::uintmax_t{8} << 20);
    EXPECT_EQ(readAudio(path("big.wav")), readAudio(path("big.au")));
}

// The guarantee that write-back must keep: the temporary file is synced
// before it is renamed onto the old output, seen in the system calls made.
TEST_F(Durability, SyncedBeforeTheRename) {
    REQUIRE_PLUGIN("EvenSweep4_6");
    if (std::system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no strace (scripts/deps.sh base installs it)";
    writeAudio(path("in.wav"), {tone(48000 * 12, 440.0, 0.5, 1)});
    // An older output has to exist for the rename to replace something. It is plain text, so the
    // final channel count cannot come from it.
    std::ofstream(path("out.wav")) << "old";
    // -f follows threads and child processes too, since the file need not be written by the first
    // one. Just the calls that open, sync and rename are recorded.
    const Result r = shell("strace -f -qq -o trace.txt -e trace=openat,fsync,fdatasync,rename,renameat,renameat2 " +
                           quote(kQfhost) + " --quiet render EvenSweep4_6 in.wav -o out.wav");
    // strace may be installed and still be forbidden to trace, as in some containers. That says
    // nothing about qfhost, so the test is skipped.
    if (r.code != 0 && r.err.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace here: " << r.err;
    ASSERT_EQ(r.code, 0) << r.err;
    std::string fd;  // the descriptor of the temporary file
    bool synced = false, renamed = false;
    for (const std::string& line : lines(slurp(path("trace.txt")))) {
        // The descriptor is what the call returned, after the last "= ": a line ending in "= 5"
        // gives "5". O_CREAT picks out the call that made the file from later ones that merely
        // open it.
        if (line.find("openat(") != std::string::npos && line.find(".out.wav.part") != std::string::npos &&
            line.find("O_CREAT") != std::string::npos)
            fd = line.substr(line.rfind("= ") + 2);
        // Sync calls name a descriptor, not a path, which is why it was kept. The closing bracket
        // keeps 5 from matching 55.
        if (!fd.empty() && (line.find("fsync(" + fd + ")") != std::string::npos ||
                            line.find("fdatasync(" + fd + ")") != std::string::npos))
            synced = true;
        // The trace lists calls in order, so synced tells at this point whether a sync came before
        // the rename.
        if (line.find("rename") != std::string::npos && line.find(".out.wav.part") != std::string::npos) {
            EXPECT_TRUE(synced) << "renamed before it was synced: " << line;
            renamed = true;
        }
    }
    EXPECT_FALSE(fd.empty()) << "no temporary file was created";
    // Without a rename the check in the loop would not have run, and the test would pass without
    // having tested the order.
    EXPECT_TRUE(renamed);
    // Five channels show that the finished render now stands in place of the old text.
    EXPECT_EQ(shapeOfChannels(path("out.wav")), 5);
}

}  // namespace
}  // namespace qftest
