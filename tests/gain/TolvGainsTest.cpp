// SPDX-License-Identifier: GPL-3.0-or-later
// The gain computation of TOLV2_1 from measurements texts handed to it the way
// a saved state hands them back: the worked edge cases, and hostile texts that
// must leave the instance working.
#include "TolvTestSupport.h"

namespace {

using namespace qftest;
using namespace plogue::biduleSDK;

// A table with all tracks and channels silent at -110, so a test sets just the cells it is about.
// It takes no argument, which keeps its calls apart from the math library's floor.
Levels floor() {
    Levels l;
    for (auto& row : l) row.fill(-110.0f);
    return l;
}

// Writes the first `tracks` rows in the format the plug-in itself publishes, one line per track.
std::string textOf(const Levels& P, const Levels& R, int tracks) {
    std::string text;
    for (int t = 0; t < tracks; ++t) text += measurementLine(P[t], R[t]);
    return text;
}

// Compares the plug-in with a separate model of the gain computation: computeFrom() feeds a case
// in, expectModel() checks both published texts against the model, and column() picks single
// numbers out of the report.
class TolvGains : public ::testing::Test {
protected:
    Library library{qftest::kTolvBundle};
    std::unique_ptr<Instance> tolv = makeTolv(library);

    // Track list, offsets, measurements text, then Apply Gains.
    void computeFrom(const std::string& trackList, const std::string& measurements, const Offsets& o = {}) {
        // The mode is set last on purpose. A fresh instance is in Measure Levels, where the list,
        // offsets and text are merely kept, so the one computation at the end sees them all.
        tolv->setText(kTrackList, trackList);
        tolv->setReal(kOutput, o.output);
        tolv->setReal(kCenterToFronts, o.center);
        tolv->setReal(kLfeToFronts, o.lfe);
        tolv->setReal(kRearsToFronts, o.rears);
        tolv->setText(kMeasurements, measurements);
        tolv->setInt(kMode, kApplyGains);
    }

    // The model and the published texts agree for levels P, R of two tracks.
    GainModel expectModel(const Levels& P, const Levels& R, const Offsets& o = {}) {
        computeFrom("1000;2000", textOf(P, R, 2), o);
        // The 1 is the index of the last track, matching the two lengths in the list.
        const GainModel model = modelGains(P, R, 1, o);
        // Both comparisons are on whole texts, so rounding and column widths have to agree as well
        // as the values.
        EXPECT_EQ(tolv->text(kOverrideGains), expectedGainTable(model));
        EXPECT_EQ(tolv->text(kResults), expectedReport(model, o, {1000, 2000}));
        return model;
    }

    // Columns count from 0: peak, RMS, LGain, NGain, FGain. A missing or short row gives an empty
    // vector, so the caller's comparison fails and nothing is read past the end. Labels are two
    // characters wide, hence "C " and "FE" for LFE.
    std::vector<double> column(int track, const char* label, std::size_t index) {
        const std::vector<double> row = reportRow(tolv->text(kResults), track, label);
        return row.size() > index ? std::vector<double>{row[index]} : std::vector<double>{};
    }
};

// Without measurements the levels stay at -110. The crest is 0 and the headroom one more, 1, so
// LGain is 110 - 1 = 109; FGain adds 1 to bring the peak to 0, making 110.00 in the table. The
// silent LFE gets 0.00 there.
TEST_F(TolvGains, EmptyMeasurementsGiveTheFloorGains) {
    computeFrom("1000;2000", "");
    EXPECT_EQ(tolv->text(kOverrideGains),
              "1;110.00;110.00;110.00;0.00;110.00;110.00/\n"
              "2;110.00;110.00;110.00;0.00;110.00;110.00/\n");
    const std::string block =
        "Track 1\t1000 Samples\n"
        "Ch. Peak   RMS   LGain  NGain  FGain\n"
        "LF  +0.0   +0.0 +109.0   +0.0   +1.0\n"
        "RF  +0.0   +0.0 +109.0   +0.0   +1.0\n"
        "C   +0.0   +0.0 +109.0   +0.0   +1.0\n"
        "FE-110.0 -110.0   +0.0   +0.0   +1.0\n"
        "LS  +0.0   +0.0 +109.0   +0.0   +1.0\n"
        "RS  +0.0   +0.0 +109.0   +0.0   +1.0\n"
        "LI-110.0 -110.0\n"
        "RI-110.0 -110.0\n";
    // 38 is the length of the heading line with its newline; the comparison covers that line and
    // the first track's block.
    EXPECT_EQ(tolv->text(kResults).substr(0, 38 + block.size()), "Out +0.0 C2F +0.0 LFE2F +0.0 R2F +0.0\n" + block);

    // +110 dB on the fronts, 1.0 on the silent LFE, LI and RI untouched.
    for (uint32_t k = 0; k < 8; ++k) std::fill_n(tolv->audioIn(k), 512, 1e-3f);
    tolv->process();
    // 110 dB is a factor of about 316228, so 0.001 comes out near 316: the output is not limited
    // to full scale. The tolerance is relative because the gain is applied in float, while the
    // untouched channels must match exactly.
    const double expected = 1e-3 * std::pow(10.0, 110.0 / 20.0);
    EXPECT_NEAR(tolv->audioOut(0)[0], expected, expected * 1e-5);
    EXPECT_EQ(tolv->audioOut(3)[0], 1e-3f);
    EXPECT_EQ(tolv->audioOut(6)[0], 1e-3f);
}

// A session restored in record order reports the mode before the
// measurements text: the gains must follow the text once it arrives, and an
// unchanged text must not compute (and wait) again.
TEST_F(TolvGains, MeasurementsArrivingInAGainModeRecomputeTheGains) {
    Levels P = floor(), R = floor();
    for (int t = 0; t < 2; ++t)
        for (std::size_t k = 0; k < 8; ++k) {
            // Levels change with track and channel, but the crest is 14 dB in each cell, from -6
            // against -20.
            P[t][k] = -6.0f - static_cast<float>(t + k);
            R[t][k] = -20.0f - static_cast<float>(t + k);
        }
    const std::string measurements = textOf(P, R, 2);
    tolv->setText(kTrackList, "1000;2000");
    tolv->setInt(kMode, kApplyGains);  // computes from the empty text first
    tolv->setText(kMeasurements, measurements);
    const GainModel model = modelGains(P, R, 1, {});
    EXPECT_EQ(tolv->text(kOverrideGains), expectedGainTable(model));
    EXPECT_EQ(tolv->text(kResults), expectedReport(model, {}, {1000, 2000}));

    // The log starts only now, so the absence of a results text can be put down to the repeated
    // measurements alone.
    tolv->setLogging(true);
    tolv->setText(kMeasurements, measurements);
    EXPECT_TRUE(callsTo(tolv->takeLog(), SetParamText, kResults).empty());

    // In Measure Levels a new text is only kept.
    tolv->setInt(kMode, kMeasureLevels);
    // Throws away the calls made by the mode change, leaving just those of the next text in the
    // log.
    tolv->takeLog();
    tolv->setText(kMeasurements, "");
    EXPECT_TRUE(callsTo(tolv->takeLog(), SetParamText, kOverrideGains).empty());
}

// A crest of 16.9 has to give the same headroom as 16.1. Rounding would make it 17 and the
// headroom 18, and the second track's LF gain would be 2.
TEST_F(TolvGains, CrestIsTruncatedToWholeDecibels) {
    Levels P = floor(), R = floor();
    for (int t = 0; t < 2; ++t) {
        // These channels have a crest of 10, below LF's, so LF alone decides the headroom. LFE
        // stays at the floor.
        for (int k : {1, 2, 4, 5}) {
            P[t][static_cast<std::size_t>(k)] = -30.0f;
            R[t][static_cast<std::size_t>(k)] = -40.0f;
        }
        R[t][0] = -20.0f;
    }
    P[0][0] = -3.9f;  // crest 16.1 -> 16
    P[1][0] = -3.1f;  // crest 16.9 -> 16
    const GainModel model = expectModel(P, R);
    EXPECT_EQ(model.headroom[0], 17);
    EXPECT_EQ(model.headroom[1], 17);
    // LGain brings the RMS down to minus the headroom: 20 - 17 = 3 for LF at -20, and 40 - 17 = 23
    // for RF at -40.
    EXPECT_EQ(column(0, "LF", 2), std::vector<double>{3.0});
    EXPECT_EQ(column(1, "LF", 2), std::vector<double>{3.0});
    EXPECT_EQ(column(0, "RF", 2), std::vector<double>{23.0});
}

// An offset raises its channel's peaks too, so it counts in the search for the largest crest.
// Without it LF's 12 would win and the headroom would be 13.
TEST_F(TolvGains, CentreOffsetRaisesTheHeadroom) {
    Levels P = floor(), R = floor();
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < 6; ++k) R[t][static_cast<std::size_t>(k)] = -20.0f;
        P[t][0] = -8.0f;   // crest 12
        P[t][1] = -11.0f;  // crest 9
        P[t][2] = -16.0f;  // crest 4, + 10 = 14 > 12: H = 15
        P[t][3] = P[t][4] = P[t][5] = -16.0f;
    }
    Offsets o;
    o.center = 10.0;
    const GainModel model = expectModel(P, R, o);
    EXPECT_EQ(model.headroom[0], 15);
    // 20 - 15 = 5 for LF; the centre has the same RMS and gets its offset of 10 on top, 15.
    EXPECT_EQ(column(0, "LF", 2), std::vector<double>{5.0});
    EXPECT_EQ(column(0, "C ", 2), std::vector<double>{15.0});
    EXPECT_EQ(lines(tolv->text(kResults))[0], "Out +0.0 C2F+10.0 LFE2F +0.0 R2F +0.0");
}

// NGain evens out loudness between tracks by their LI/RI level, and it is active only if track 0
// has both channels. One of them there, or both in a later track, leaves it at zero.
TEST_F(TolvGains, NoNGainWithoutLiRiInTrackZero) {
    Levels P = floor(), R = floor();
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 6; ++k) {
            P[t][static_cast<std::size_t>(k)] = -6.0f - static_cast<float>(k + t);
            // The second track is 3 dB quieter than the first, so that an active NGain would have
            // something to even out.
            R[t][static_cast<std::size_t>(k)] = -20.0f - static_cast<float>(2 * k + 3 * t);
        }
    P[1][6] = P[1][7] = -3.0f;  // LI/RI in track 1 only
    R[1][6] = R[1][7] = -12.0f;
    R[0][6] = -15.0f;  // LI without RI in track 0 is not enough
    P[0][6] = -5.0f;
    const GainModel model = expectModel(P, R);
    EXPECT_FALSE(model.ngainActive);
    for (int t = 0; t < 2; ++t)
        for (const char* label : {"LF", "RF", "C ", "FE", "LS", "RS"})
            EXPECT_EQ(column(t, label, 3), std::vector<double>{0.0});

    // With RI in track 0 as well, NGain would move the tracks apart: the
    // case above is not trivially zero.
    R[0][7] = -15.0f;
    // Only the model is run for this counter-check; the plug-in is not given the changed levels.
    const GainModel active = modelGains(P, R, 1, {});
    EXPECT_TRUE(active.ngainActive);
    EXPECT_GT(std::fabs(active.N[0][0]), 0.5f);  // track 1 is the reference
}

// A tie in LI/RI level must go to the lower track index.
TEST_F(TolvGains, EquallyLoudReferencesPickTheEarlierTrack) {
    Levels P = floor(), R = floor();
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < 6; ++k) {
            P[t][static_cast<std::size_t>(k)] = -6.0f;
            R[t][static_cast<std::size_t>(k)] = -20.0f - static_cast<float>(k % 2);
        }
        P[t][6] = P[t][7] = -3.0f;
        R[t][6] = R[t][7] = -14.0f;  // the same LI/RI level in both tracks
    }
    // The lower RMS gives LF a crest of 20 and this track a headroom of 21, against 15 and 16 in
    // track 0.
    R[1][0] = -26.0f;  // track 1's crest differs, so its program level after LGain does too
    const GainModel model = expectModel(P, R);
    // With equal program levels both NGains would be zero whichever track was chosen, and the test
    // could not tell the two choices apart.
    ASSERT_NE(model.program[0], model.program[1]);
    EXPECT_EQ(column(0, "LF", 3), std::vector<double>{0.0});  // the reference track moves by nothing
    EXPECT_NE(column(1, "LF", 3), std::vector<double>{0.0});
}

// An absent LFE is left at 0 dB: neither its offset nor NGain may reach it. The same offset does
// act in the second track, where the LFE is present.
TEST_F(TolvGains, SilentLfeKeepsZeroGainWhateverTheOffset) {
    Levels P = floor(), R = floor();
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 8; ++k) {
            P[t][static_cast<std::size_t>(k)] = -4.0f - static_cast<float>(k);
            R[t][static_cast<std::size_t>(k)] = -18.0f - static_cast<float>(k + 4 * t);
        }
    R[0][3] = -109.0f;  // not above -109: absent
    // A peak well above the floor shows that presence is decided by RMS alone.
    P[0][3] = -60.0f;
    Offsets o;
    o.lfe = -10.0;
    const GainModel model = expectModel(P, R, o);
    EXPECT_EQ(model.G[0][3], 0.0f);
    EXPECT_NE(model.G[1][3], 0.0f);
    EXPECT_EQ(column(0, "FE", 2), std::vector<double>{0.0});
    EXPECT_EQ(column(0, "FE", 3), std::vector<double>{0.0});
    for (uint32_t k = 0; k < 8; ++k) std::fill_n(tolv->audioIn(k), 512, 0.25f);
    tolv->process();
    // Exact equality holds because a gain of 0 dB is a factor of 1.
    EXPECT_EQ(tolv->audioOut(3)[0], 0.25f);
}

// Hostile measurements texts: none may write outside the tables, each leaves
// the instance computing and processing.
TEST_F(TolvGains, HostileMeasurementsLeaveTheInstanceWorking) {
    std::string fiftyOneTokens;
    for (int i = 0; i < 51; ++i) fiftyOneTokens += "1000;";
    // Sixty lines for at most 49 tracks. Row 48 has 48 % 40 = 8, so it reads -9:-38, the values
    // expected below.
    std::string sixtyLines;
    for (int r = 0; r < 60; ++r) {
        for (int c = 0; c < 8; ++c) sixtyLines += format("-%d:-%d;", 1 + r % 40, 30 + r % 40);
        sixtyLines += "/\n";
    }
    // Twelve entries where the table has eight columns. RI is the eighth, -8:-48, and must not be
    // overwritten by the four after it.
    std::string wide;
    for (int c = 0; c < 12; ++c) wide += format("-%d:-%d;", c + 1, c + 41);
    std::string noise(23999, '\0');
    // A fixed seed makes the noise the same in each run. The bytes lie between 1 and 127, so no
    // zero byte ends the text early.
    uint32_t state = 987654321u;
    for (char& ch : noise) {
        state = state * 1664525u + 1013904223u;
        ch = static_cast<char>(1 + (state >> 24) % 127);
    }
    // Six valid entries, so that whatever follows lands in LI and RI. Those two get no gain, and
    // the report shows them as the table holds them.
    const std::string six = "-6:-26;-6:-26;-6:-26;-6:-26;-6:-26;-6:-26;";
    struct Case {
        const char* name;
        std::string trackList;
        std::string text;
        int track;
        const char* label;
        std::vector<double> row;  // the LI or RI row of the report: what the table holds
        bool finiteGains;
    };
    // A field that is missing, not a number or not finite ends up as -110, while its neighbour in
    // the same entry is still taken. An empty label skips the row check, and finiteGains is false
    // where the text gives no assurance of usable gains.
    const Case cases[] = {
        {"more than 50 lines", fiftyOneTokens, sixtyLines, 48, "LI", {-9.0, -38.0}, true},
        {"more than 8 entries", "1000;2000", wide + "/\n", 0, "RI", {-8.0, -48.0}, true},
        {"entry without its second field", "1000;2000", six + "-5;-7:-27;/\n", 0, "LI", {-5.0, -110.0}, true},
        {"field not a number", "1000;2000", six + "abc:-20;-7:zz;/\n", 0, "LI", {-110.0, -20.0}, true},
        {"RMS field not a number", "1000;2000", six + "abc:-20;-7:zz;/\n", 0, "RI", {-7.0, -110.0}, true},
        {"non-finite numbers", "1000;2000", six + "nan:-inf;inf:nan;/\n", 0, "LI", {-110.0, -110.0}, true},
        {"carriage return between lines",
         "1000;2000",
         six + "-1:-2;-1:-2;/\r\n" + six + "-3:-4;-3:-4;/\n",
         1,
         "LI",
         {-110.0, -110.0},
         true},
        {"23 999 digits", "1000;2000", std::string(23999, '7'), 0, "LI", {-110.0, -110.0}, true},
        {"23 999 bytes of noise", "1000;2000", noise, 0, "", {}, false},
        {"levels far outside any meter", "1000;2000", "1e30:-1e30;-1e30:1e30;-3e38:3e38;/\n", 0, "", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new instance for each text, so nothing left by one case can hide or cause a failure in
        // the next.
        auto instance = makeTolv(library);
        instance->setText(kTrackList, c.trackList);
        instance->setText(kMeasurements, c.text);
        instance->setInt(kMode, kApplyGains);
        const std::string report = instance->text(kResults);
        // 51 lengths are cut to 50, which makes 49 tracks, the last with index 48. The other lists
        // have two tracks. The gain table has one line per track however many lines the
        // measurements had.
        const int lastTrack = c.trackList == fiftyOneTokens ? 48 : 1;
        EXPECT_EQ(lines(instance->text(kOverrideGains)).size(), static_cast<std::size_t>(lastTrack + 1));
        if (c.finiteGains) {
            EXPECT_FALSE(reportRow(report, lastTrack, "RI").empty());
        }
        if (c.label[0] != '\0') {
            EXPECT_EQ(reportRow(report, c.track, c.label), c.row);
        }

        instance->setInt(kPlayStatus, 1);
        for (uint32_t k = 0; k < 8; ++k) std::fill_n(instance->audioIn(k), 512, 0.25f);
        // Outputs are marked beforehand, so a channel the plug-in skips is found by the mark still
        // in its last frame.
        qftest::prefillOutputs(*instance);
        instance->process();
        for (uint32_t k = 0; k < 10; ++k) EXPECT_FALSE(qftest::isUnwritten(instance->audioOut(k)[511])) << k;
        // LI passes through unchanged even when the other gains are wild.
        EXPECT_EQ(instance->audioOut(6)[0], 0.25f);
        if (c.finiteGains) {
            for (uint32_t k = 0; k < 6; ++k) EXPECT_TRUE(std::isfinite(instance->audioOut(k)[0])) << k;
        }
        instance->setInt(kPlayStatus, 0);
        // Still switching modes and measuring afterwards.
        instance->setInt(kMode, kMeasureLevels);
        instance->setInt(kPlayStatus, 1);
        instance->process();
        instance->updateDisplay();
        // The inputs still hold 0.25, which is -12.04 dB for peak and RMS alike. Reading exactly
        // that shows that the earlier text and its gains do not leak into a new measurement.
        EXPECT_EQ(instance->text(kMeterLF), "   -12.0   -12.0");
    }
}

}  // namespace
