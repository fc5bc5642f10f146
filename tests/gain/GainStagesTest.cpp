// SPDX-License-Identifier: GPL-3.0-or-later
// The leveller's gain stages called as plain functions, without an instance:
// each stage's table against the independent model, bit for bit, for a table
// of level sets, and the entries a stage does not cover left as they were.
#include <bit>
#include <random>

#include "Floats.h"
#include "GainStages.h"
#include "TolvTestSupport.h"

namespace {

using namespace qftest;
namespace tolv = quillfen::tolv;

// A value no stage writes: what a stage must leave alone keeps it.
constexpr float kUntouched = 12345.0f;

struct LevelCase {
    const char* name;
    int lastTrack;
    Offsets offsets;
    unsigned seed;             // 0: every level at the floor
    bool referenceInTrack0;    // track 0 has LI and RI
    double silentLfeChance;    // of a track without LFE
    int equalReferenceTracks;  // tracks 0 .. n - 1 get the same LI/RI levels
};

const LevelCase kCases[] = {
    {"EverythingAtTheFloor", 1, {}, 0, false, 0.0, 0},
    {"OneTrack", 0, {1.5, 4.0, -6.0, 2.5}, 11, true, 0.0, 0},
    {"TwoTracksWithOffsets", 1, {-2.0, 10.0, -20.0, -10.0}, 12, true, 0.5, 0},
    {"NoReferenceInTrackZero", 9, {6.0, 0.0, 0.0, 0.0}, 13, false, 0.3, 0},
    {"EquallyLoudReferences", 4, {0.0, 3.0, -3.0, 3.0}, 14, true, 0.0, 3},
    {"FiftyTracks", 49, {2.0, -4.5, -12.0, 7.5}, 15, true, 0.2, 0},
};

struct Tables {
    Levels peakDb{}, rmsDb{};
};

// Peaks up to 25 dB above their RMS; LFE below -109 in some tracks.
Tables levelsOf(const LevelCase& c) {
    Tables t;
    for (auto* table : {&t.peakDb, &t.rmsDb})
        for (auto& row : *table) row.fill(-110.0f);
    if (c.seed == 0) return t;
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<float> rms(-60.0f, -10.0f), crest(0.0f, 25.0f), chance(0.0f, 1.0f);
    for (int track = 0; track <= c.lastTrack; ++track) {
        for (int k = 0; k < kChannels; ++k) {
            t.rmsDb[track][k] = rms(rng);
            t.peakDb[track][k] = t.rmsDb[track][k] + crest(rng);
        }
        if (chance(rng) < c.silentLfeChance) t.rmsDb[track][3] = -109.5f;
        if (track < c.equalReferenceTracks) {
            t.rmsDb[track][6] = -5.0f;  // louder than any random pair
            t.rmsDb[track][7] = -6.0f;
        }
    }
    if (!c.referenceInTrack0) t.rmsDb[0][7] = -110.0f;
    return t;
}

// Every covered entry (tracks 0 .. lastTrack, channels LF .. RS) has the
// model's bits; every other one is untouched.
void expectTable(const tolv::TrackTable& table, const std::array<std::array<float, 6>, kTracks>& model, int lastTrack,
                 const char* what) {
    for (int t = 0; t < kTracks; ++t) {
        for (int k = 0; k < kChannels; ++k) {
            const bool covered = t <= lastTrack && k < 6;
            const float expected = covered ? model[t][k] : kUntouched;
            EXPECT_EQ(bits(table[t][k]), bits(expected)) << what << " track " << t << " channel " << k;
        }
    }
}

// A table whose covered entries hold the caller's starting value and all
// others kUntouched.
tolv::TrackTable startTable(float value, int lastTrack) {
    tolv::TrackTable table;
    for (int t = 0; t < kTracks; ++t)
        for (int k = 0; k < kChannels; ++k) table[t][k] = t <= lastTrack && k < 6 ? value : kUntouched;
    return table;
}

class GainStages : public ::testing::TestWithParam<LevelCase> {};

TEST_P(GainStages, EachStageGivesTheModelsBits) {
    const LevelCase& c = GetParam();
    const Tables levels = levelsOf(c);
    const GainModel model = modelGains(levels.peakDb, levels.rmsDb, c.lastTrack, c.offsets);
    const auto trackCount = static_cast<uint32_t>(c.lastTrack + 1);

    for (int t = 0; t <= c.lastTrack; ++t)
        EXPECT_EQ(tolv::headroomDb(levels.peakDb[t], levels.rmsDb[t], c.offsets.center), model.headroom[t]) << t;

    tolv::TrackTable lGainDb = startTable(0.0f, c.lastTrack);
    tolv::levelEachTrack(levels.peakDb, levels.rmsDb, trackCount, {c.offsets.center, c.offsets.lfe, c.offsets.rears},
                         lGainDb);
    expectTable(lGainDb, model.L, c.lastTrack, "LGain");

    tolv::TrackTable nGainDb = startTable(0.0f, c.lastTrack);
    tolv::tieTracksToReference(levels.rmsDb, lGainDb, trackCount, nGainDb);
    expectTable(nGainDb, model.N, c.lastTrack, "NGain");

    const float fGainDb = tolv::outputGainDb(levels.peakDb, lGainDb, nGainDb, trackCount, c.offsets.output);
    EXPECT_EQ(bits(fGainDb), bits(model.fGain));

    tolv::TrackTable gainDb = startTable(0.0f, c.lastTrack);
    tolv::TrackTable linearGain = startTable(1.0f, c.lastTrack);
    tolv::combineGains(levels.rmsDb, lGainDb, nGainDb, fGainDb, trackCount, gainDb, linearGain);
    expectTable(gainDb, model.G, c.lastTrack, "total gain");
    expectTable(linearGain, model.linear, c.lastTrack, "factor");

    const std::array<uint32_t, 6> peakTracks = tolv::loudestPeakTracks(levels.peakDb, trackCount);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(peakTracks[k], static_cast<uint32_t>(model.peakTrack[k])) << k;
}

INSTANTIATE_TEST_SUITE_P(Levels, GainStages, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LevelCase>& info) { return info.param.name; });

}  // namespace
