// SPDX-License-Identifier: GPL-3.0-or-later
// level --target: the one programme gain that brings the levelled programme
// (the tracks one after another, LF RF C LFE LS RS; LI and RI are not in it)
// to a loudness target, predicted from the measuring pass's K-weighted 100 ms
// block energies and the leveller's per-track, per-channel gains, so that the
// applying pass writes the final files.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Delivery.h"
#include "KWeighting.h"
#include "Loudness.h"

namespace quillfen::cli {

// The programme's six channels through the K-weighting, across the tracks
// (each track a segment of its own). [one thread]
class ProgrammeEnergies {
public:
    explicit ProgrammeEnergies(double sampleRate);
    // Before each track's first frame.
    void startTrack();
    // `frames` interleaved frames of `channels` (6 or 8): the first six.
    void add(const float* interleaved, int channels, int64_t frames);
    const BlockEnergies& energies() const { return weighting_.energies(); }
    // The integrated loudness of what was added (LUFS; minus infinity for none).
    double integrated() const;

private:
    KWeighting weighting_;
    std::vector<float> six_;
    bool started_ = false;
};

// The weights of LF RF C LFE LS RS in the programme (BS.1770-4: 1 1 1 0 1.41 1.41).
std::vector<double> programmeWeights();

// What the programme gain came to.
struct ProgrammeGain {
    double gainDb = 0.0;             // on top of the leveller's gains, on LF RF C LFE LS RS
    double wantedGainDb = 0.0;       // the target's, before the ceiling
    double predictedLufs = 0.0;      // the programme at gainDb
    double predictedTruePeak = 0.0;  // dBTP: the highest channel of any track at gainDb
    bool heldByCeiling = false;      // lowered to keep the ceiling (linear)
    double targetMissLu = 0.0;       // target - predicted where held, else 0
};

// `gainsDb[t][c]`: the leveller's total gains (dB) of track t's six
// channels; `before[t]`: track t's figures as it came in (its true peaks).
// Throws ProcessingError when the programme has no integrated loudness.
ProgrammeGain programmeGain(const BlockEnergies& energies, const std::vector<std::array<double, 6>>& gainsDb,
                            const std::vector<LoudnessResult>& before, const Delivery& delivery);

}  // namespace quillfen::cli
