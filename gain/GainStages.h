// SPDX-License-Identifier: GPL-3.0-or-later
// The three gain stages of the automatic gain leveller, over its track tables
// ([track][channel], dB unless named otherwise, single precision; channels LF,
// RF, C, LFE, LS, RS, LI, RI) and nothing else:
//   LGain levels each track on its own: every channel to an RMS of -H dB, H
//         one more than the largest front crest, plus the C / LFE / rears
//         offsets;
//   NGain ties the tracks together through the LI/RI pair (only when track 0
//         has both LI and RI);
//   FGain is one offset for every track and channel that puts the highest
//         peak after LGain and NGain at "Output".
// Then the totals, the factors applied to the audio, and the loudest track of
// each channel.
//
// Each function covers tracks 0 .. trackCount - 1 (trackCount 1 .. 50) and
// channels LF .. RS, writes only the tables it names as results, in place,
// and leaves every entry it does not mention as it was: the caller starts the
// tables (peak and RMS -110, gains 0, factors 1) and owns them. None of them
// allocates, so the tables may be fixed arrays another thread reads. The
// precisions of every step (single, or double rounded to single) are part of
// the results.
#pragma once

#include <array>
#include <cstdint>

#include "GainTexts.h"

namespace quillfen::tolv {

// The offsets of C, LFE and the rears against the fronts ("C to Fronts",
// "LFE to Fronts", "Rears to Fronts").
struct FrontOffsets {
    double centerToFrontsDb = 0.0;  // -10 .. +10
    double lfeToFrontsDb = 0.0;     // -20 .. 0
    double rearsToFrontsDb = 0.0;   // -10 .. +10
};

// A channel is present in a track when its RMS is above -109 dB (compared in
// double); the meters floor silence at -110.
bool channelPresent(float rmsDb);

// H of one track: one more than the largest front crest (peak minus RMS of
// LF, RF, and of C raised by "C to Fronts"), each crest cut to whole dB.
int32_t headroomDb(const TrackRow& peakDb, const TrackRow& rmsDb, double centerToFrontsDb);

// LGain: lGainDb[t][k] = -rmsDb[t][k] - H, plus the offset of C, LFE or the
// rears. A track without LFE keeps its LFE entry.
void levelEachTrack(const TrackTable& peakDb, const TrackTable& rmsDb, uint32_t trackCount, const FrontOffsets& offsets,
                    TrackTable& lGainDb);

// NGain: the track with the loudest LI/RI pair (the earliest of equally loud
// ones) is the reference; every track's LF .. RS level after LGain is moved
// so that its distance from the reference track's equals that of its LI/RI
// level. The same shift for every channel of a track (not LFE when the track
// has none). Writes nothing unless track 0 has both LI and RI.
void tieTracksToReference(const TrackTable& rmsDb, const TrackTable& lGainDb, uint32_t trackCount, TrackTable& nGainDb);

// FGain: outputDb minus the highest peak after LGain and NGain (at least
// -110), in double rounded to single.
float outputGainDb(const TrackTable& peakDb, const TrackTable& lGainDb, const TrackTable& nGainDb, uint32_t trackCount,
                   double outputDb);

// Totals: gainDb = lGainDb + nGainDb + fGainDb (not for the LFE of a track
// without it, which keeps its entry) and linearGain = 10^(gainDb / 20) of
// every LF .. RS entry.
void combineGains(const TrackTable& rmsDb, const TrackTable& lGainDb, const TrackTable& nGainDb, float fGainDb,
                  uint32_t trackCount, TrackTable& gainDb, TrackTable& linearGain);

// Per channel LF .. RS, the track with the highest measured peak above -110
// (ties and a channel that never rises above -110: the earliest, track 0).
std::array<uint32_t, kFrontChannels> loudestPeakTracks(const TrackTable& peakDb, uint32_t trackCount);

}  // namespace quillfen::tolv
