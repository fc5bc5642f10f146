// SPDX-License-Identifier: GPL-3.0-or-later
// The loudness of a programme after gains, predicted from the block energies
// its measuring pass kept (KWeighting.h), without playing it again.
//
// The K-weighting is linear, so a channel scaled by g has g^2 times the
// energy in every block; a block that straddles a cut between segments gets
// each part scaled by its own segment's gain. The gates are then applied to
// the gained blocks afresh, so the prediction is the measurement of the
// gained programme, but for one thing: the filter's response to the samples
// just before a cut rings on for some milliseconds after it and is counted
// with the next segment's gain (it is measured in the tests: a few
// thousandths of an LU at most between tracks 10 dB apart).
// [any thread], pure functions.
#pragma once

#include <optional>
#include <vector>

#include "KWeighting.h"
#include "Loudness.h"

namespace quillfen::cli {

// Linear gains: gains[s][c] scales channel c of segment s of the energies.
using SegmentGains = std::vector<std::vector<double>>;

// Per channel, the energy of every whole block after the gains.
std::vector<std::vector<double>> gainedEnergies(const BlockEnergies& energies, const SegmentGains& gains);

// The integrated loudness (LUFS) of the gained programme with the channel
// weights `weight` (BlockLoudness.h's channelWeight); minus infinity when no
// window passes the gates.
double predictIntegrated(const BlockEnergies& energies, const std::vector<double>& weight, const SegmentGains& gains);

// The one programme gain, in dB on top of `gains`, that brings the gained
// programme's integrated loudness to `targetLufs`. A uniform gain moves the
// loudness by itself exactly, unless windows cross the absolute gate (-70
// LUFS) as they move; so the gain is corrected by the miss and recomputed
// until it stays put (to 1e-9 LU, at most 50 rounds; the last round's gain
// otherwise). None when the programme has no window above the gate.
struct TargetGain {
    double gainDb = 0.0;
    double loudness = 0.0;  // LUFS, the prediction at gainDb
    int rounds = 0;
};
std::optional<TargetGain> gainToTarget(const BlockEnergies& energies, const std::vector<double>& weight,
                                       const SegmentGains& gains, double targetLufs);

// Every figure of a file after each of its channels c was scaled by one
// constant gain gains[c], from the result measured before (`labels` as its
// channels): the loudness from the gained blocks, each true peak raised by
// 20 log10 |gains[c]| (the true peak of a scaled signal is the scaled true
// peak), the PLRs from these. A leveller that writes x * g in single
// precision moves each sample by at most half a unit in the last place of a
// float from that: some 1e-7 LU and dB.
LoudnessResult resultAfterGains(const LoudnessResult& before, const std::vector<double>& gains,
                                const std::vector<std::string>& labels);

}  // namespace quillfen::cli
