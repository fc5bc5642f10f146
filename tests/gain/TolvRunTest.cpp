// SPDX-License-Identifier: GPL-3.0-or-later
// TOLV2_1 end to end through the host layer: a generated three-track
// programme is measured, published, levelled by the three gain stages, played
// back gained and played back at the peak tracks. Expected values come from
// the independent model in TolvTestSupport.h.
#include <chrono>

#include "TolvTestSupport.h"

namespace {

using namespace qftest;
using namespace plogue::biduleSDK;

constexpr int32_t kBlock = 512;

// One channel of one track: a spike at a fixed sample, and an alternating
// level everywhere else. Peak and RMS follow from the two amplitudes.
struct ChannelSpec {
    float spike;
    float base;
};
using TrackSpec = std::array<ChannelSpec, kChannels>;

float sampleAt(const ChannelSpec& c, int channel, int n) {
    if (n == 100 + 37 * channel) return c.spike;
    return n % 2 ? c.base : -c.base;
}

// Three tracks: LI/RI present everywhere, a silent LFE in tracks 0 and 2,
// equal LF peaks in tracks 0 and 2, the highest C peak in track 1.
const TrackSpec kProgramme[3] = {
    {{{0.5f, 0.05f},
      {0.4f, 0.05f},
      {0.3f, 0.04f},
      {0.0f, 0.0f},
      {0.2f, 0.03f},
      {0.2f, 0.02f},
      {0.3f, 0.1f},
      {0.3f, 0.08f}}},
    {{{0.25f, 0.1f},
      {0.3f, 0.06f},
      {0.9f, 0.1f},
      {0.1f, 0.01f},
      {0.1f, 0.02f},
      {0.15f, 0.03f},
      {0.2f, 0.05f},
      {0.2f, 0.05f}}},
    {{{0.5f, 0.02f},
      {0.6f, 0.1f},
      {0.2f, 0.05f},
      {0.0f, 0.0f},
      {0.3f, 0.05f},
      {0.3f, 0.04f},
      {0.5f, 0.2f},
      {0.4f, 0.2f}}},
};
// "1000;1536;1024;777": four tokens, so tracks 0 .. 2. Track 0 ends after the
// block in which its LF count reached 1000 (two blocks, 1024 samples), track 1
// after three; track 2 is the last and runs until playback stops.
const char* const kTrackListText = "1000;1536;1024;777";
const std::vector<int32_t> kLengths = {1000, 1536, 1024};
const int kBlocksPerTrack[3] = {2, 3, 2};

class TolvRun : public ::testing::Test {
protected:
    Library library{qftest::kTolvBundle};
    std::unique_ptr<Instance> tolv = makeTolv(library, kBlock);

    // Fills the inputs with block `b` of track `t`.
    void fillBlock(int t, int b) {
        for (int k = 0; k < kChannels; ++k) {
            float* in = tolv->audioIn(static_cast<uint32_t>(k));
            for (int i = 0; i < kBlock; ++i)
                in[i] = sampleAt(kProgramme[t][static_cast<std::size_t>(k)], k, b * kBlock + i);
        }
    }

    // The samples of track t as measured: what the meters see in Measure Levels.
    static std::vector<float> trackSamples(int t, int k, float gain = 1.0f) {
        std::vector<float> out;
        for (int n = 0; n < kBlocksPerTrack[t] * kBlock; ++n)
            out.push_back(sampleAt(kProgramme[t][static_cast<std::size_t>(k)], k, n) * gain);
        return out;
    }

    // The measured levels the published text carries, read back as the
    // computation reads them.
    static void modelMeasurements(Levels& P, Levels& R, std::string& text) {
        for (auto& row : P) row.fill(-110.0f);
        for (auto& row : R) row.fill(-110.0f);
        for (int t = 0; t < 3; ++t) {
            std::array<float, kChannels> peakDb{}, rmsDb{};
            for (int k = 0; k < kChannels; ++k) {
                const ChannelLevel level = measure(trackSamples(t, k));
                peakDb[static_cast<std::size_t>(k)] = level.peakDb;
                rmsDb[static_cast<std::size_t>(k)] = level.rmsDb;
                P[t][static_cast<std::size_t>(k)] = throughText(level.peakDb);
                R[t][static_cast<std::size_t>(k)] = throughText(level.rmsDb);
            }
            text += measurementLine(peakDb, rmsDb);
        }
    }

    void measureProgramme() {
        tolv->setText(kTrackList, kTrackListText);
        tolv->setInt(kMode, kMeasureLevels);
        tolv->setInt(kPlayStatus, 1);
        for (int t = 0; t < 3; ++t)
            for (int b = 0; b < kBlocksPerTrack[t]; ++b) {
                fillBlock(t, b);
                tolv->process();
            }
        tolv->setInt(kPlayStatus, 0);
    }

    // Sets a mode and returns how long the host call took.
    double timedMode(int32_t mode) {
        const auto start = std::chrono::steady_clock::now();
        tolv->setInt(kMode, mode);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

TEST_F(TolvRun, MeasuresPublishesLevelsAndPlaysBackGained) {
    tolv->setText(kTrackList, kTrackListText);
    EXPECT_EQ(tolv->real(kTrackCount), 3.0);
    tolv->setInt(kPlayStatus, 1);

    // Measure Levels: audio passes, output 8 is 0, output 9 counts LF samples,
    // and the track fraction goes out at the two boundaries only.
    uint32_t position = 0;
    std::vector<double> fractions;
    for (int t = 0; t < 3; ++t) {
        for (int b = 0; b < kBlocksPerTrack[t]; ++b) {
            fillBlock(t, b);
            qftest::prefillOutputs(*tolv);
            tolv->setLogging(true);
            tolv->process();
            tolv->setLogging(false);
            for (const HostCall& c : callsTo(tolv->takeLog(), SetParamReal, kTrackFraction))
                fractions.push_back(c.real);
            for (int i = 0; i < kBlock; ++i) {
                ++position;
                for (uint32_t k = 0; k < 8; ++k)
                    ASSERT_EQ(qftest::bits(tolv->audioOut(k)[i]), qftest::bits(tolv->audioIn(k)[i]));
                ASSERT_EQ(tolv->audioOut(kPeakPlaybackOutput)[i], 0.0f);
                ASSERT_EQ(tolv->audioOut(kSampleOutput)[i], static_cast<float>(position));
            }
        }
    }
    EXPECT_EQ(fractions, (std::vector<double>{0.5, 1.0}));

    tolv->setLogging(true);
    tolv->setInt(kPlayStatus, 0);
    Levels P, R;
    std::string expectedText;
    modelMeasurements(P, R, expectedText);
    const std::vector<HostCall> published = callsTo(tolv->takeLog(), SetParamText, kMeasurements);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].text, expectedText);
    EXPECT_EQ(tolv->text(kMeasurements), expectedText);
    EXPECT_EQ(lines(expectedText).size(), 3u);
    // The silent LFE of track 0 reads as the floor: its fourth entry.
    std::size_t lfe = 0;
    for (int entry = 0; entry < 3; ++entry) lfe = expectedText.find(';', lfe) + 1;
    EXPECT_EQ(published[0].text.substr(lfe, 18), "-110.000:-110.000;");
    EXPECT_EQ(tolv->text(kTrackDisplay), "1 / 3");

    // Apply Gains: the computation takes at least a quarter of a second and
    // publishes the report and the gain table of the model.
    EXPECT_GE(timedMode(kApplyGains), 0.25);
    const Offsets offsets;
    const GainModel model = modelGains(P, R, 2, offsets);
    EXPECT_TRUE(model.ngainActive);
    EXPECT_EQ(tolv->text(kOverrideGains), expectedGainTable(model));
    EXPECT_EQ(tolv->text(kResults), expectedReport(model, offsets, kLengths));
    EXPECT_EQ(tolv->text(kMeterHeader), "   Peak  Avg. RMS  Gain");

    // The properties that follow from the stages, on the model whose gains
    // the plug-in is shown below to apply bit for bit.
    for (int t = 0; t <= 2; ++t) {
        const double offset[6] = {0, 0, offsets.center, offsets.lfe, offsets.rears, offsets.rears};
        for (int k = 0; k < 6; ++k) {
            if (k == 3 && !isPresent(R[t][3])) continue;
            EXPECT_NEAR(R[t][k] + model.L[t][k], -model.headroom[t] + offset[k], 1e-4) << t << k;
        }
    }
    const int reference = 2;  // loudest LI/RI pair
    auto programAfterNGain = [&](int t) {
        double power = 0.0;
        for (int k = 0; k < 6; ++k) {
            if (k == 3 && !isPresent(R[t][3])) continue;
            power += std::pow(10.0, (R[t][k] + model.L[t][k] + model.N[t][k]) / 10.0);
        }
        return 10.0 * std::log10(power);
    };
    for (int t = 0; t <= 2; ++t) {
        EXPECT_NEAR(programAfterNGain(t) - programAfterNGain(reference),
                    model.reference[t] - model.reference[reference], 1e-3)
            << t;
    }
    EXPECT_GT(model.reference[2], model.reference[0]);
    EXPECT_GT(model.reference[2], model.reference[1]);

    // Apply Gains while playing: LF .. RS gained by the track's factors, LI/RI
    // untouched, the same track boundaries.
    tolv->setInt(kPlayStatus, 1);
    float highestPeak = 0.0f;
    for (int t = 0; t < 3; ++t) {
        for (int b = 0; b < kBlocksPerTrack[t]; ++b) {
            fillBlock(t, b);
            tolv->process();
            for (int i = 0; i < kBlock; ++i) {
                for (uint32_t k = 0; k < 8; ++k) {
                    const float in = tolv->audioIn(k)[i];
                    const float expected = k < 6 ? in * model.linear[t][k] : in;
                    ASSERT_EQ(qftest::bits(tolv->audioOut(k)[i]), qftest::bits(expected)) << t << ' ' << k << ' ' << i;
                    if (k < 6) highestPeak = std::max(highestPeak, std::fabs(tolv->audioOut(k)[i]));
                }
                ASSERT_EQ(tolv->audioOut(kPeakPlaybackOutput)[i], 0.0f);
            }
        }
    }
    // FGain: the highest peak after gain sits at "Output" (0 dB); the measured
    // peaks went through "%.3f", hence the tolerance.
    EXPECT_NEAR(20.0 * std::log10(highestPeak), offsets.output, 1e-3);
    // The meters show the gained levels of the last track, with its gains.
    tolv->updateDisplay();
    for (int k = 0; k < 8; ++k) {
        const float gain = k < 6 ? model.linear[2][static_cast<std::size_t>(k)] : 1.0f;
        const ChannelLevel level = measure(trackSamples(2, k, gain));
        const std::string row = k < 6 ? format("%+8.1f%+8.1f    %+8.1f", double(level.peakDb), double(level.rmsDb),
                                               double(model.G[2][static_cast<std::size_t>(k)]))
                                      : format("%+8.1f%+8.1f", double(level.peakDb), double(level.rmsDb));
        EXPECT_EQ(tolv->text(kMeterLF + k), row) << k;
    }
    tolv->setLogging(true);
    tolv->setInt(kPlayStatus, 0);  // nothing is stored in Apply Gains
    EXPECT_TRUE(callsTo(tolv->takeLog(), SetParamText, kMeasurements).empty());
    EXPECT_EQ(tolv->text(kMeasurements), expectedText);

    // Playback C Peak: output 8 reads 3, the gains of the track where C peaked.
    ASSERT_EQ(model.peakTrack[2], 1);
    ASSERT_EQ(model.peakTrack[0], 0);  // equal LF peaks in tracks 0 and 2: the earlier one
    ASSERT_NE(model.linear[0][0], model.linear[2][0]);
    struct Playback {
        int32_t mode;
        float channel;
        int track;
    };
    for (const Playback& p : {Playback{kPlaybackC, 3.0f, 1}, Playback{kPlaybackLF, 1.0f, 0}}) {
        tolv->setInt(kMode, p.mode);
        tolv->setInt(kPlayStatus, 1);
        for (uint32_t k = 0; k < 8; ++k) std::fill_n(tolv->audioIn(k), kBlock, 0.5f);
        tolv->process();
        for (uint32_t k = 0; k < 8; ++k) {
            const float expected = k < 6 ? 0.5f * model.linear[p.track][k] : 0.5f;
            EXPECT_EQ(qftest::bits(tolv->audioOut(k)[7]), qftest::bits(expected)) << p.mode << ' ' << k;
        }
        EXPECT_EQ(tolv->audioOut(kPeakPlaybackOutput)[0], p.channel);
        EXPECT_EQ(tolv->audioOut(kSampleOutput)[kBlock - 1], 0.0f);  // nothing measured: the position stays
        // Reset Select "All": every meter reads -110 and counts one sample.
        tolv->updateDisplay();
        EXPECT_EQ(tolv->text(kMeterLF), format("%+8.1f%+8.1f    %+8.1f", -110.0, -110.0, double(model.G[p.track][0])));
        EXPECT_EQ(tolv->text(kSampleDisplay), format("1 / %d", kLengths[static_cast<std::size_t>(p.track)]));
        EXPECT_EQ(tolv->text(kTrackDisplay), format("%d / 3", p.track + 1));
        // Stopping rewinds to track 0, whose gains then apply until the mode
        // is chosen again.
        tolv->setInt(kPlayStatus, 0);
        tolv->process();
        EXPECT_EQ(qftest::bits(tolv->audioOut(0)[0]), qftest::bits(0.5f * model.linear[0][0])) << p.mode;
        EXPECT_EQ(tolv->audioOut(kPeakPlaybackOutput)[0], p.channel);
    }
    // Reset clears the channel on output 8 as well.
    tolv->reset();
    tolv->process();
    EXPECT_EQ(tolv->audioOut(kPeakPlaybackOutput)[0], 0.0f);
    // Track 0 has a silent LFE: factor 1.0 whatever "LFE to Fronts" says.
    EXPECT_EQ(model.linear[0][3], 1.0f);

    // Back to Apply Gains: output 8 reads 0. Then "Rears to Fronts" recomputes
    // everything at once.
    tolv->setInt(kMode, kApplyGains);
    tolv->process();
    EXPECT_EQ(tolv->audioOut(kPeakPlaybackOutput)[0], 0.0f);
    const auto start = std::chrono::steady_clock::now();
    tolv->setReal(kRearsToFronts, 2.0);
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.25);
    Offsets rears;
    rears.rears = 2.0;
    const GainModel rearsModel = modelGains(P, R, 2, rears);
    EXPECT_EQ(tolv->text(kOverrideGains), expectedGainTable(rearsModel));
    EXPECT_EQ(tolv->text(kResults), expectedReport(rearsModel, rears, kLengths));
    EXPECT_EQ(lines(tolv->text(kResults))[0], "Out +0.0 C2F +0.0 LFE2F +0.0 R2F +2.0");

    // Measure Levels empties the report and keeps the gain table.
    tolv->setInt(kMode, kMeasureLevels);
    EXPECT_EQ(tolv->text(kResults), "");
    EXPECT_EQ(tolv->text(kOverrideGains), expectedGainTable(rearsModel));
    EXPECT_EQ(tolv->text(kMeterHeader), "   Peak  Avg. RMS");
}

TEST_F(TolvRun, LeavingAMeasuringRunKeepsItsLinesForTheNextRun) {
    tolv->setText(kTrackList, kTrackListText);
    tolv->setInt(kPlayStatus, 1);
    for (int b = 0; b < 2; ++b) {  // track 0 ends
        fillBlock(0, b);
        tolv->process();
    }
    fillBlock(1, 0);
    tolv->process();
    tolv->setInt(kMode, kApplyGains);  // leaves the run
    tolv->setLogging(true);
    tolv->setInt(kPlayStatus, 0);
    EXPECT_TRUE(callsTo(tolv->takeLog(), SetParamText, kMeasurements).empty());
    tolv->setLogging(false);
    tolv->setInt(kMode, kMeasureLevels);

    measureProgramme();
    Levels P, R;
    std::string run;
    modelMeasurements(P, R, run);
    const std::string firstLine = run.substr(0, run.find('\n') + 1);
    EXPECT_EQ(tolv->text(kMeasurements), firstLine + run);
}

TEST_F(TolvRun, SavedMeasurementsLevelAgainInANewInstance) {
    measureProgramme();
    const std::string saved = tolv->text(kMeasurements);
    tolv->setInt(kMode, kApplyGains);
    const std::string gains = tolv->text(kOverrideGains);

    // A new instance restored from the saved texts computes the same gains.
    auto restored = makeTolv(library, kBlock);
    restored->setText(kTrackList, kTrackListText);
    restored->setText(kMeasurements, saved);
    restored->setInt(kMode, kApplyGains);
    EXPECT_EQ(restored->text(kOverrideGains), gains);
    EXPECT_EQ(restored->text(kResults), tolv->text(kResults));
}

}  // namespace
