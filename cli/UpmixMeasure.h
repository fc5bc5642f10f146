// SPDX-License-Identifier: GPL-3.0-or-later
// Where an upmix puts things, measured on generated stereo: the test
// material, and the figures of a 5.1 made from it. The upmix bench, the
// preset search and `qfhost upmix --map` all measure through here.
//
// The material (48 kHz or any rate), segment after segment:
//   - kPanPositions segments of pink noise, amplitude-panned at constant
//     power: L = cos(phi), R = sin(phi), phi from 0 (hard left) to 90 degrees
//     (hard right) in equal steps, each segment its own noise;
//   - one segment of ambience: two independent pink noises, L and R, each
//     3 dB below a panned segment's source, so that the pair carries the
//     same energy as a panned segment.
// A segment is measured in its middle, a quarter of its length from either
// end, so that the STFT of an upmixer (or its latency, up to a quarter of a
// segment) does not smear one segment into the next.
//
// Speakers (ITU-R BS.775, 5.0): C 0, LF +30, RF -30, LS +110, RS -110
// degrees, positive to the left. The position a panned source is meant to
// have is linear in its pan angle: hard left +30, centre 0, hard right -30.
// The energy vector of a segment is sum(E_i u_i) / sum(E_i) over the five
// speakers (E_i the channel's energy, u_i its unit direction; the LFE is
// left out: it has no direction). Its azimuth is where the source is heard,
// 1 - its length the spread (0: one speaker alone, 1: energy all round).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "FoldDown.h"

namespace quillfen::cli {

inline constexpr int kPanPositions = 9;
inline constexpr int kMeasureChannels = 6;  // LF RF C LFE LS RS, in this order

// Degrees, positive to the left, of LF RF C LFE LS RS (the LFE's is unused).
inline constexpr std::array<double, kMeasureChannels> kSpeakerAzimuth = {30.0, -30.0, 0.0, 0.0, 110.0, -110.0};

struct UpmixMaterial {
    double sampleRate = 48000.0;
    int64_t segment = 0;             // frames per segment
    std::vector<float> left, right;  // (kPanPositions + 1) segments
    int64_t frames() const { return static_cast<int64_t>(left.size()); }
};

// The material at `sampleRate`, `segmentSeconds` per segment, the same for
// the same seed. Pink noise from 20 Hz at -20 dBFS RMS per panned segment.
UpmixMaterial makeUpmixMaterial(double sampleRate, double segmentSeconds = 2.0, uint32_t seed = 1);

// Pan angle of position 0 .. kPanPositions - 1 in degrees: 0 hard left, 90 hard right.
double panAngle(int position);
// The azimuth the stereo pair meant for that position, degrees: +stage
// (hard left) .. -stage (hard right), linear in the pan angle. The stage is
// 30 degrees (the fronts) unless a preset widens it on purpose.
inline constexpr double kFrontStage = 30.0;
double intendedAzimuth(int position, double stage = kFrontStage);

struct EnergyVector {
    double azimuth = 0.0;  // degrees, -180 .. 180, positive to the left (0 for silence)
    double length = 0.0;   // 0 .. 1
};
// From energies of LF RF C LFE LS RS (LFE ignored).
EnergyVector energyVector(const std::array<double, kMeasureChannels>& energy);

struct PositionFigures {
    double intended = 0.0;                         // degrees
    std::array<double, kMeasureChannels> share{};  // of the segment's energy in all six channels, 0 .. 1
    double azimuth = 0.0;                          // degrees, of the energy vector
    double error = 0.0;                            // |azimuth - intended|, degrees, 0 .. 180
    double spread = 0.0;                           // 1 - |energy vector|
};

struct UpmixFigures {
    std::array<PositionFigures, kPanPositions> positions;
    double meanError = 0.0, maxError = 0.0;  // degrees, over the panned positions
    double meanSpread = 0.0;
    // Of the ambience segment's energy in LF RF C LS RS, the share in LS + RS.
    double ambienceToSurrounds = 0.0;
    EnergyVector ambience;                 // of the ambience segment
    std::array<FoldDownSide, 2> foldDown;  // Lo against L, Ro against R, over the whole material
    double loudnessDifference = 0.0;       // LU: the upmix's programme loudness less the input's
};

// Lags the fold-down check searches, either way, in samples.
inline constexpr int64_t kFoldDownLagSearch = 8192;

// Measures an upmix of `material`: out[0 .. 5] are LF RF C LFE LS RS, each
// `frames` long, aligned with the material up to a lag of less than a
// quarter segment (frames past the material's end are ignored; missing ones
// count as silence); the errors are taken against intendedAzimuth(p, stage).
// Throws ProcessingError when the loudness cannot be measured.
UpmixFigures measureUpmix(const UpmixMaterial& material, const std::array<const float*, kMeasureChannels>& out,
                          int64_t frames, double stage = kFrontStage);

}  // namespace quillfen::cli
