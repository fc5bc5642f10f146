// SPDX-License-Identifier: GPL-3.0-or-later
// Loudness figures from the 100 ms block energies of KWeighting.h, as
// BS.1770-4 and EBU Tech 3342 define them:
//   - a group's energy of block b is the sum over its channels of the
//     channel's weight times its block energy;
//   - the momentary loudness is the mean energy of the last 4 blocks
//     (400 ms), the short-term loudness that of the last 30 (3 s), taken at
//     the end of every block with silence before the start;
//   - the integrated loudness gates the 400 ms windows of 4 consecutive
//     blocks, one every 100 ms from the start: those at or above -70 LUFS,
//     then those at or above 10 LU below the mean of these; it is the mean
//     energy of what is left;
//   - loudness L = -0.691 + 10 log10(mean energy) LUFS.
// Every function is pure: energies in, figures out. [any thread]
#pragma once

#include <cstdint>
#include <vector>

#include "Loudness.h"

namespace quillfen::cli {

// The BS.1770-4 weight of a speaker label in the programme: 1.41 for the
// surround pair LS RS, 0 for a channel roleOf() leaves out of the programme
// (LFE, ambisonic components, LI RI), 1 for every other one.
double channelWeight(const std::string& label);

// A group's energy per block: sum over c of weight[c] * energy[c][b] (a
// channel of weight 0 is skipped).
std::vector<double> groupEnergies(const std::vector<std::vector<double>>& energy, const std::vector<double>& weight);

// LUFS of a mean energy; minus infinity for none.
double loudnessOfEnergy(double meanEnergy);

// The gated (integrated) loudness of a group's block energies; minus
// infinity when no window passes the gates (or there are fewer than 4
// blocks).
double integratedLoudness(const std::vector<double>& group);

// The loudness of the last `blocks` blocks at the end of every block (4 for
// the momentary loudness, 30 for the short-term), `blockFrames` frames each:
// points at frames blockFrames, 2 blockFrames, ...
std::vector<ShortTermPoint> windowSeries(const std::vector<double>& group, std::size_t blocks, int64_t blockFrames);

// Every figure of LoudnessFigures but the PLR (left at minus infinity),
// from a group's block energies.
LoudnessFigures figuresOf(const std::vector<double>& group);

// The loudness of a result from its blockEnergy and blockFrames, for the
// channels `labels`: channelWeight, the programme's figures and series when
// a channel is in it, the reference pair's figures when both LI and RI are
// there. The PLRs are left at minus infinity (setPeakToLoudness()).
void loudnessFromBlocks(LoudnessResult& result, const std::vector<std::string>& labels);

}  // namespace quillfen::cli
