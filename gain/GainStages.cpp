// SPDX-License-Identifier: GPL-3.0-or-later
#include "GainStages.h"

#include <algorithm>
#include <cmath>

#include "Decibels.h"
#include "MeterTexts.h"

namespace quillfen::tolv {

namespace {

constexpr int kLF = 0, kRF = 1, kC = 2, kLFE = 3, kLS = 4, kRS = 5, kLI = 6, kRI = 7;

// Truncation toward zero into an int32. Measured levels are far inside the
// range; a hostile measurements text may hold 1e30, which saturates instead of
// being undefined.
int32_t truncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The level of a track's LI/RI pair: 20 log10 of the root of the summed
// squared amplitudes.
float referenceLevelDb(const TrackRow& rmsDb) {
    const float a = amplitude(rmsDb[kLI]);
    const float b = amplitude(rmsDb[kRI]);
    return decibels(std::sqrt(b * b + a * a));
}

// The combined level of a track's LF .. RS after LGain (LFE left out when the
// track has none), formed the same way.
float programLevelDb(const TrackRow& rmsDb, const TrackRow& lGainDb) {
    float sum = 0.0f;
    for (int k = kLF; k <= kRS; ++k) {
        if (k == kLFE && !channelPresent(rmsDb[kLFE])) continue;
        const float g = amplitude(lGainDb[k] + rmsDb[k]);
        sum += g * g;
    }
    return decibels(std::sqrt(sum));
}

}  // namespace

bool channelPresent(float rmsDb) { return static_cast<double>(rmsDb) > -109.0; }

int32_t headroomDb(const TrackRow& peakDb, const TrackRow& rmsDb, double centerToFrontsDb) {
    int32_t crestDb[3];
    for (int k = kLF; k <= kC; ++k) crestDb[k] = truncateToInt32(rmsDb[k] * -1.0f - peakDb[k] * -1.0f);
    int32_t largest = std::max(crestDb[kLF], crestDb[kRF]);
    const double centre = crestDb[kC] + centerToFrontsDb;
    if (centre > largest) largest = truncateToInt32(centre);
    return largest == INT32_MAX ? largest : largest + 1;
}

void levelEachTrack(const TrackTable& peakDb, const TrackTable& rmsDb, uint32_t trackCount, const FrontOffsets& offsets,
                    TrackTable& lGainDb) {
    for (uint32_t t = 0; t < trackCount; ++t) {
        const TrackRow& rms = rmsDb[t];
        const double h = headroomDb(peakDb[t], rms, offsets.centerToFrontsDb);
        // Each -rms in single precision, widened; each gain rounded to single.
        auto minusRms = [&](int k) { return static_cast<double>(-rms[k]); };
        TrackRow& gain = lGainDb[t];
        gain[kLF] = static_cast<float>(minusRms(kLF) - h);
        gain[kRF] = static_cast<float>(minusRms(kRF) - h);
        gain[kC] = static_cast<float>(minusRms(kC) - h + offsets.centerToFrontsDb);
        if (channelPresent(rms[kLFE])) gain[kLFE] = static_cast<float>(minusRms(kLFE) - h + offsets.lfeToFrontsDb);
        gain[kLS] = static_cast<float>(minusRms(kLS) - h + offsets.rearsToFrontsDb);
        gain[kRS] = static_cast<float>(minusRms(kRS) - h + offsets.rearsToFrontsDb);
    }
}

void tieTracksToReference(const TrackTable& rmsDb, const TrackTable& lGainDb, uint32_t trackCount,
                          TrackTable& nGainDb) {
    if (!channelPresent(rmsDb[0][kLI]) || !channelPresent(rmsDb[0][kRI])) return;
    float reference[kTrackCount];
    float program[kTrackCount];
    float maxReference = kMeterFloorDb;
    float programOfMax = kMeterFloorDb;
    for (uint32_t t = 0; t < trackCount; ++t) {
        reference[t] = referenceLevelDb(rmsDb[t]);
        program[t] = programLevelDb(rmsDb[t], lGainDb[t]);
        if (reference[t] > maxReference) {  // equal does not replace: the earliest wins
            maxReference = reference[t];
            programOfMax = program[t];
        }
    }
    for (uint32_t t = 0; t < trackCount; ++t) {
        const float shift = (reference[t] - maxReference) - (program[t] - programOfMax);
        for (int k = kLF; k <= kRS; ++k) {
            if (k == kLFE && !channelPresent(rmsDb[t][kLFE])) continue;
            nGainDb[t][k] = shift;
        }
    }
}

float outputGainDb(const TrackTable& peakDb, const TrackTable& lGainDb, const TrackTable& nGainDb, uint32_t trackCount,
                   double outputDb) {
    float highestPeak = kMeterFloorDb;
    for (uint32_t t = 0; t < trackCount; ++t) {
        for (int k = kLF; k <= kRS; ++k)
            highestPeak = std::max(highestPeak, nGainDb[t][k] + lGainDb[t][k] + peakDb[t][k]);
    }
    return static_cast<float>(outputDb - static_cast<double>(highestPeak));
}

void combineGains(const TrackTable& rmsDb, const TrackTable& lGainDb, const TrackTable& nGainDb, float fGainDb,
                  uint32_t trackCount, TrackTable& gainDb, TrackTable& linearGain) {
    for (uint32_t t = 0; t < trackCount; ++t) {
        for (int k = kLF; k <= kRS; ++k) {
            if (k != kLFE || channelPresent(rmsDb[t][kLFE])) gainDb[t][k] = lGainDb[t][k] + nGainDb[t][k] + fGainDb;
            linearGain[t][k] = amplitude(gainDb[t][k]);  // a silent LFE keeps its gain, 1.0 from 0 dB
        }
    }
}

std::array<uint32_t, kFrontChannels> loudestPeakTracks(const TrackTable& peakDb, uint32_t trackCount) {
    std::array<uint32_t, kFrontChannels> track{};
    std::array<float, kFrontChannels> highestPeak;
    highestPeak.fill(kMeterFloorDb);
    for (uint32_t t = 0; t < trackCount; ++t) {
        for (std::size_t k = 0; k < kFrontChannels; ++k) {
            if (peakDb[t][k] > highestPeak[k]) {  // ties stay with the earlier track
                highestPeak[k] = peakDb[t][k];
                track[k] = t;
            }
        }
    }
    return track;
}

}  // namespace quillfen::tolv
