// SPDX-License-Identifier: GPL-3.0-or-later
// render, list, info and saved state, end to end through the built program.
#include <nlohmann/json.hpp>

#include <cmath>

#include "CliSupport.h"

namespace qftest {
namespace {

using plogue::biduleSDK::PortKind;

using ListInfo = CliTest;

// Runs the program twice, bare and with a filter, and searches its text output. The filter is the
// words "Corvel 4.6", which are not the plug-in's id, so a row can be picked by something other
// than the id it shows.
TEST_F(ListInfo, ListShowsEveryRowWithItsMenuPath) {
    REQUIRE_PLUGIN("EvenSweep4_6");
    const Result all = run({"list"});
    ASSERT_EQ(all.code, 0) << all.err;
    EXPECT_NE(all.out.find("Pello1_1"), std::string::npos);
    EXPECT_NE(all.out.find("Mixing > Surround > Even Sweep 4.6"), std::string::npos);
    const Result one = run({"list", "Corvel 4.6"});
    ASSERT_EQ(one.code, 0) << one.err;
    EXPECT_NE(one.out.find("EvenSweep4_6"), std::string::npos);
    // Rows that don't match must go. Without this check a list that ignored its argument would
    // pass, since the full list holds EvenSweep4_6 as well.
    EXPECT_EQ(one.out.find("Pello1_1"), std::string::npos);
}

// Reads two plug-ins through info, one named by its short id and one by the full "com.quillfen."
// form, so both ways of naming stay covered. The checks look for fragments of the text, so the
// layout around them may change without failing here.
TEST_F(ListInfo, InfoShowsPortsParametersRangesAndItems) {
    REQUIRE_PLUGIN("Pello1_1");
    REQUIRE_PLUGIN("EvenSweep4_6");
    const Result pan = run({"info", "EvenSweep4_6"});
    ASSERT_EQ(pan.code, 0) << pan.err;
    EXPECT_NE(pan.out.find("audio in"), std::string::npos);
    EXPECT_NE(pan.out.find("\"Pan Angle\""), std::string::npos);
    EXPECT_NE(pan.out.find("-180 to 180 degrees, default 0"), std::string::npos);
    // Record order, not id order: "Speaker Angles:" (id 1) comes after id 6.
    EXPECT_LT(pan.out.find("RS Speaker Angle"), pan.out.find("Speaker Angles:"));
    const Result meter = run({"info", "com.quillfen.Pello1_1"});
    ASSERT_EQ(meter.code, 0) << meter.err;
    EXPECT_NE(meter.out.find("8 \"RI\""), std::string::npos);
    EXPECT_NE(meter.out.find("LFE audio in"), std::string::npos);
    // What the plug-in, a port and a parameter do, from the description.
    EXPECT_NE(meter.out.find("\n  Passes eight channels through"), std::string::npos) << meter.out;
    EXPECT_NE(meter.out.find("LI audio in  -- Left reference channel"), std::string::npos) << meter.out;
    EXPECT_NE(meter.out.find("push button  -- Clears the peak and RMS figures"), std::string::npos) << meter.out;
    // The check for " -- " must stay on this parameter's own line, because other lines may carry a
    // description. The substring runs from the label to the next line break. If the label stood on
    // the last line, find would give npos and substr would cut the huge count down to what is
    // left.
    const std::size_t angle = pan.out.find("\"LF Speaker Angle\"");
    ASSERT_NE(angle, std::string::npos);
    EXPECT_EQ(pan.out.substr(angle, pan.out.find('\n', angle) - angle).find(" -- "), std::string::npos)
        << "no comment where the label says it all";
}

// Labels as a user types them: one line, a word broken by a hyphen joined.
TEST(Labels, ReadAsOneLine) {
    // A line break and the indent after it become one space, so "LFE to Fronts", a break and four
    // spaces still give "LFE to Fronts (-20 0)". A break right after a hyphen gives no space and
    // the hyphen stays. Blanks at either end go, and a label of nothing but a blank becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        {"Output\n(-2 +6)", "Output (-2 +6)"},
        {"LFE to Fronts\n    (-20 0)", "LFE to Fronts (-20 0)"},
        {"Measure-\nments", "Measure-ments"},
        {"Track\nLengths\nin\nsamples\n(;SV)", "Track Lengths in samples (;SV)"},
        {"\nVersion:", "Version:"},
        {"Meters  ", "Meters"},
        {" ", ""},
    };
    for (const auto& [label, shown] : cases) EXPECT_EQ(quillfen::host::normalizeLabel(label), shown) << label;
}

// The same blocks pushed through the host layer directly give the same bits
// as the file qfhost writes, the shorter last block included.
struct DirectCase {
    const char* plugin;
    // How many input channels are made, written to in.wav and fed to the instance; the outputs are
    // counted from the instance itself.
    int channels;
    // Mostly not a multiple of block, so that a shorter block ends the run: 5000 frames at 512
    // make nine full blocks (4608) and one of 392. The case of 1000 at 100 comes out even.
    int frames;
    // Goes both to --block and to the directly driven instance. The two sides must cut the signal
    // at the same places for the comparison to mean anything.
    int block;
    std::vector<std::pair<std::string, double>> reals;  // label, value
};

using Render = CliTest;

// Each case is rendered twice from the same samples, once by the program into out.wav and once
// here by an instance driven block by block, and the two are compared as the second one runs. A
// setting added to one side has to be added to the other too.
TEST_F(Render, OutputEqualsTheHostLayerFedTheSameBlocks) {
    const DirectCase cases[] = {
        {"EvenSweep4_6", 1, 5000, 512, {{"Pan Angle", 30.0}, {"LS Speaker Angle", 100.0}}},
        {"EvenSweep4_6", 1, 777, 64, {{"Pan Angle", -150.0}}},
        {"Brink4_6", 6, 3001, 256, {}},
        {"Pello1_1", 8, 1000, 100, {}},
        // Longer than one batch of blocks that qfhost reads and writes at a time.
        {"EvenSweep4_6", 1, 70000, 256, {{"Pan Angle", 100.0}}},
        {"Pello1_1", 8, 140001, 4096, {}},
    };
    for (const DirectCase& c : cases) {
        // A missing plug-in passes over its own cases and leaves the rest of the table to run.
        if (!hasPlugin(c.plugin)) continue;
        SCOPED_TRACE(c.plugin);
        Planar input;
        // Each channel gets its own pitch, 300 Hz for the first up to 1000 Hz for the eighth, so
        // channels that were swapped or doubled would not compare equal.
        for (int ch = 0; ch < c.channels; ++ch)
            input.push_back(tone(static_cast<std::size_t>(c.frames), 300.0 + 100.0 * ch, 0.6,
                                 static_cast<uint32_t>(ch)));
        input[0][static_cast<std::size_t>(c.frames / 2)] = 1.0f;  // full scale for the overload detector
        writeAudio(path("in.wav"), input);
        std::vector<std::string> args = {"render",        c.plugin,  path("in.wav"),         "-o",
                                         path("out.wav"), "--block", std::to_string(c.block)};
        // Every output, the overload detector's "FFT Delay" too.
        if (c.plugin == std::string("Brink4_6")) args.insert(args.end(), {"--outputs", "1-7"});
        for (const auto& [label, value] : c.reals) {
            char text[64];
            // Seventeen significant digits carry a double through text and back unchanged, so the
            // program gets exactly the value that setReal is given below.
            std::snprintf(text, sizeof text, "%s=%.17g", label.c_str(), value);
            args.insert(args.end(), {"--set", text});
        }
        const Result r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const Planar written = readAudio(path("out.wav"));

        // Pello1_1 comes from one bundle and the other plug-ins of the table from the other; a new
        // case from the first bundle must be added to this choice. The std::string makes it a
        // comparison of text, as two char pointers would compare by address.
        quillfen::host::Library library(c.plugin == std::string("Pello1_1") ? qftest::kTolvBundle
                                                                            : qftest::kCorvelBundle);
        // Declared after library, so it is destroyed first, while the library is still there.
        auto instance = library.create(library.find(c.plugin)->uniqueId,
                                       quillfen::host::makeHostInfo(c.block, 48000.0));
        for (const auto& [label, value] : c.reals) instance->setReal(instance->findParameter(label), value);
        const uint32_t outs = instance->count(PortKind::Audio, true);
        ASSERT_EQ(written.size(), outs);
        for (int start = 0; start < c.frames; start += c.block) {
            const int n = std::min(c.block, c.frames - start);
            // The block size changes at most once, at the last block: 777 frames at 64 leave 9
            // after twelve full blocks. The instance has to be told before its buffers are filled,
            // and the buffers are asked for again in each block, so no pointer is held across the
            // change.
            if (n != instance->hostInfo().blockSize) instance->setHostInfo(quillfen::host::makeHostInfo(n, 48000.0));
            for (int ch = 0; ch < c.channels; ++ch)
                std::copy_n(&input[static_cast<std::size_t>(ch)][static_cast<std::size_t>(start)], n,
                            instance->audioIn(static_cast<uint32_t>(ch)));
            instance->process();
            // Compares bit patterns, not values: == would take -0.0 for 0.0 and would fail on two
            // identical NaNs. The first difference ends the test, so a broken render doesn't print
            // thousands of lines.
            for (uint32_t o = 0; o < outs; ++o)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(qftest::bits(written[o][static_cast<std::size_t>(start + i)]),
                              qftest::bits(instance->audioOut(o)[i]))
                        << "output " << o << " sample " << start + i;
        }
        // The loop above looks no further than c.frames, so extra samples at the end of the file
        // are caught here.
        ASSERT_EQ(written.front().size(), static_cast<std::size_t>(c.frames));
    }
}

// The split files are checked against an ordinary render with the same setting and the same
// format. Both must be pcm24, since samples rounded differently would not compare equal.
TEST_F(Render, SplitWritesOneFilePerOutputNamedByPort) {
    REQUIRE_PLUGIN("EvenSweep4_6");
    writeAudio(path("in.wav"), {tone(2000, 440.0, 0.5, 1)});
    const Result r = run({"render", "EvenSweep4_6", path("in.wav"), "-o", path("pan.wav"), "--split", "--set",
                          "Pan Angle=30", "--format", "pcm24"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Result whole = run({"render", "EvenSweep4_6", path("in.wav"), "-o", path("whole.wav"), "--set",
                              "Pan Angle=30", "--format", "pcm24"});
    ASSERT_EQ(whole.code, 0) << whole.err;
    const Planar all = readAudio(path("whole.wav"));
    const char* names[] = {"LF", "RF", "C", "LS", "RS"};
    for (int p = 0; p < 5; ++p) {
        // The port's name goes between the stem of -o and its extension: pan.wav becomes
        // pan-LF.wav for the first output. The order of names must be the channel order of
        // whole.wav.
        const Planar one = readAudio(path(std::string("pan-") + names[p] + ".wav"));
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0], all[static_cast<std::size_t>(p)]) << names[p];
    }
}

// Several inputs are taken side by side; a list parameter takes its item text.
TEST_F(Render, InputsSideBySideAndListItemsByText) {
    REQUIRE_PLUGIN("Pello1_1");
    writeAudio(path("a.wav"), {tone(1500, 200.0, 0.3, 1), tone(1500, 300.0, 0.3, 2)});
    writeAudio(path("b.wav"), {tone(1000, 400.0, 0.3, 3)});
    const Result r = run({"render", "Pello1_1", path("a.wav"), path("b.wav"), "-o", path("out.wav"), "--set",
                          "Reset Select=lfe"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Planar out = readAudio(path("out.wav"));
    ASSERT_EQ(out.size(), 8u);
    ASSERT_EQ(out[0].size(), 1500u);  // as long as the longest input
    // The two channels of a.wav take inputs 0 and 1, so b.wav lands on 2. Index 999 is the last of
    // its 1000 samples and 1200 lies past its end, where silence fills up to the longer file.
    // Channel 3 has no input at all and stays silent.
    EXPECT_EQ(out[2][999], tone(1000, 400.0, 0.3, 3)[999]);
    EXPECT_EQ(out[2][1200], 0.0f);
    EXPECT_EQ(out[3][700], 0.0f);
}

using State = CliTest;

TEST_F(State, SavedStateLoadsBackToTheSameOutput) {
    REQUIRE_PLUGIN("EvenSweep4_6");
    writeAudio(path("in.wav"), {tone(3000, 440.0, 0.5, 1)});
    const Result first = run({"render", "EvenSweep4_6", path("in.wav"), "-o", path("one.wav"), "--set",
                              "Pan Angle=-75.5", "--set", "LS Speaker Angle=100", "--save-state", path("state.json")});
    ASSERT_EQ(first.code, 0) << first.err;
    const nlohmann::json state = nlohmann::json::parse(slurp(path("state.json")));
    EXPECT_EQ(state["plugin"], "com.quillfen.EvenSweep4_6");
    // Guards against a loop that finds no entry with id 0 and so checks nothing.
    bool sawPan = false;
    for (const auto& p : state["parameters"]) {
        EXPECT_NE(p["label"], "Speaker Angles:");  // displays are not saved
        if (p["id"] == 0) {
            EXPECT_EQ(p["label"], "Pan Angle");
            EXPECT_EQ(p["type"], "Real");
            // An exact comparison is fair here, as -75.5 has an exact binary form.
            EXPECT_EQ(p["value"].get<double>(), -75.5);
            sawPan = true;
        }
    }
    EXPECT_TRUE(sawPan);
    // No --set this time: the state file is the one source of both angles.
    const Result second = run({"render", "EvenSweep4_6", path("in.wav"), "-o", path("two.wav"), "--state",
                               path("state.json")});
    ASSERT_EQ(second.code, 0) << second.err;
    // The exit code alone is not enough, because a state with refused entries still ends with 0
    // and reports them on stderr.
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(slurp(path("one.wav")), slurp(path("two.wav")));
    const Result plain = run({"render", "EvenSweep4_6", path("in.wav"), "-o", path("plain.wav")});
    // Shows that the settings do change the sound; otherwise the equality above would hold even if
    // the state were ignored.
    EXPECT_NE(slurp(path("one.wav")), slurp(path("plain.wav")));
}

// Entries are judged one by one: four of the five are refused, each for its own reason, while the
// run succeeds and the good one is still applied.
TEST_F(State, LoadingReportsWhatItRejects) {
    REQUIRE_PLUGIN("EvenSweep4_6");
    writeAudio(path("in.wav"), {tone(1000, 440.0, 0.5, 1)});
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the program reads it.
    std::ofstream(path("bad.json")) << R"({"plugin": "EvenSweep4_6", "parameters": [
        {"id": 0, "label": "Pan Angle", "type": "Real", "value": 400},
        {"id": 2, "label": "LF Speaker Angle", "type": "Text", "value": "x"},
        {"id": 99, "value": 1},
        {"id": 1, "value": "shown"},
        {"id": 3, "label": "RF Speaker Angle", "type": "Real", "value": 300}]})";
    const Result r = run({"render", "EvenSweep4_6", path("in.wav"), "-o", path("out.wav"), "--state", path("bad.json"),
                          "--save-state", path("after.json")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("\"Pan Angle\" (id 0): value 400 outside -180 to 180"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("type \"Text\", expected Real"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("id 99: no such parameter"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("shown by the plug-in"), std::string::npos) << r.err;
    // Saving in the same run that loads shows what the plug-in really held after the refusals.
    const nlohmann::json after = nlohmann::json::parse(slurp(path("after.json")));
    for (const auto& p : after["parameters"]) {
        if (p["id"] == 0) {
            EXPECT_EQ(p["value"].get<double>(), 0.0);  // rejected: the default stays
        }
        if (p["id"] == 3) {
            EXPECT_EQ(p["value"].get<double>(), 300.0);  // accepted
        }
    }
}

// The STFT identity through the program: Hollow4_6 with no rear humidity
// hands the L and R magnitudes on unchanged as LS and RS, which are
// resynthesised with the L and R phases.
TEST_F(Render, SpectralPathReconstructsUnchangedMagnitudes) {
    REQUIRE_PLUGIN("Hollow4_6");
    const std::size_t frames = 40000;
    const Planar input = {tone(frames, 523.0, 0.5, 7), tone(frames, 777.0, 0.4, 8)};
    writeAudio(path("in.wav"), input);
    for (auto [fft, overlap] : {std::pair{512, 2}, {2048, 4}, {4096, 8}, {16384, 16}}) {
        SCOPED_TRACE(std::to_string(fft) + "/" + std::to_string(overlap));
        const Result r = run({"render", "Hollow4_6", path("in.wav"), "-o", path("out.wav"), "--fft",
                              std::to_string(fft), "--overlap", std::to_string(overlap), "--set", "Rear Humidity=0"});
        ASSERT_EQ(r.code, 0) << r.err;
        const Planar out = readAudio(path("out.wav"));
        ASSERT_EQ(out.size(), 3u);  // C, LS, RS
        ASSERT_EQ(out[1].size(), frames);
        // Side 0 compares L with LS (output 1) and side 1 compares R with RS (output 2); C, output
        // 0, is not compared.
        for (int side = 0; side < 2; ++side) {
            double signal = 0.0, error = 0.0;
            // Sample i is held against sample i from the very first to the last, so a delay left
            // in the output or a faded edge counts as error.
            for (std::size_t i = 0; i < frames; ++i) {
                const double x = input[static_cast<std::size_t>(side)][i],
                             y = out[static_cast<std::size_t>(1 + side)][i];
                signal += x * x;
                error += (y - x) * (y - x);
            }
            // Both sums are energies, hence the factor 10: -90 dB asks for an error energy below a
            // billionth of the signal's, about 1/31600 in amplitude. An error of exactly zero
            // gives minus infinity and passes.
            EXPECT_LT(10.0 * std::log10(error / signal), -90.0) << (side ? "RS" : "LS");
        }
    }
}

// A switch takes 0, 1, "off" or "on" on the command line; a saved state with
// any other position is refused for that entry.
TEST_F(State, SwitchesTakeOnlyTheirTwoPositions) {
    REQUIRE_PLUGIN("Hollow4_6");
    writeAudio(path("in.wav"), {tone(4096, 440.0, 0.5, 1), tone(4096, 660.0, 0.4, 2)});
    // Finds the switch by label, not id. ADD_FAILURE records the failure without leaving the
    // lambda, and the -1 that follows equals neither position, so the caller's check fails too.
    auto savedWrap = [&](const std::string& file) {
        const nlohmann::json saved = nlohmann::json::parse(slurp(path(file)));
        for (const auto& p : saved["parameters"])
            if (p["label"] == "Wrap Rears") return p["value"].get<int>();
        ADD_FAILURE() << "no Wrap Rears in " << file;
        return -1;
    };
    const Result on = run({"render", "Hollow4_6", path("in.wav"), "-o", path("on.wav"), "--set", "Wrap Rears=on",
                           "--save-state", path("on.json")});
    ASSERT_EQ(on.code, 0) << on.err;
    EXPECT_EQ(savedWrap("on.json"), 1);

    std::ofstream(path("two.json"))
        << R"({"plugin": "Hollow4_6", "parameters": [{"id": 1, "type": "Integer", "value": 2}]})";
    const Result two = run({"render", "Hollow4_6", path("in.wav"), "-o", path("two.wav"), "--state", path("two.json"),
                            "--save-state", path("after.json")});
    ASSERT_EQ(two.code, 0) << two.err;
    // The file gives nothing but the id, so the label in the message comes from the plug-in. The
    // value 2 has the right type, Integer, and is refused for not being a position.
    EXPECT_NE(two.err.find("\"Wrap Rears\" (id 1): value 2 is not a switch position (0 or 1)"), std::string::npos)
        << two.err;
    EXPECT_EQ(savedWrap("after.json"), 0);
}

}  // namespace
}  // namespace qftest
