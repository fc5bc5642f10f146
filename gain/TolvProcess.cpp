// SPDX-License-Identifier: GPL-3.0-or-later
// TOLV2_1: the audio path. Gain on LF .. RS, measurement of the output, track
// switching once per block, and the meter reset that process() shares with
// the control operations.
#include <algorithm>
#include <cmath>

#include "Decibels.h"
#include "MeterTexts.h"
#include "TOLV2_1.h"

namespace quillfen {

namespace {

// rms after a reset: 10^-5.5 (-110 dB), as a single-precision value.
constexpr float kResetRms = 3.1622776e-06f;

}  // namespace

void TOLV2_1::resetChannel(uint32_t k) {
    peak[k] = 0.0f;
    peakDb[k] = kMeterFloorDb;
    sampleCount[k] = 0;
    sumOfSquares[k] = 0.0;
    rms[k] = kResetRms;
    rmsDb[k] = kMeterFloorDb;
}

void TOLV2_1::resetMeters() {
    if (playStatus == 0) samplePosition = 0;
    if (resetSelect == 0) {
        for (uint32_t k = 0; k < audioInCount && k < kChannels; ++k) resetChannel(k);
    } else if (resetSelect >= 1 && resetSelect <= static_cast<int32_t>(kChannels)) {
        resetChannel(static_cast<uint32_t>(resetSelect - 1));
    }
    // Any other selection (a host or saved state may send one) resets nothing.
    updateDisplay();
}

void TOLV2_1::processAudio(const float* const* audioIn, float* const* audioOut, int32_t blockSize) {
    const uint32_t channels = std::min(audioInCount, kChannels);
    const bool applying = mode != kMeasureLevels && lastTrack != 0;
    const bool measuring = playStatus == 1 && lastTrack != 0 && peakPlaybackActive == 0;
    const float* gains = linearGain[std::min(currentTrack, kLastTrackIndex)].data();

    for (int32_t i = 0; i < blockSize; ++i) {
        for (uint32_t k = 0; k < channels; ++k) {
            const float x = audioIn[k][i];
            const float y = applying && k < kFronts ? x * gains[k] : x;  // single precision
            audioOut[k][i] = y;
            if (measuring) {
                sampleCount[k] += 1;
                if (k == 0) samplePosition += 1;
                const float square = y * y;  // squared in single, summed in double
                sumOfSquares[k] += static_cast<double>(square);
                const float magnitude = std::fabs(y);
                if (magnitude > peak[k]) peak[k] = magnitude;
            }
        }
        // Written after the channels, so sample i carries the position with
        // sample i counted.
        audioOut[tolv2_1::kPeakPlaybackOutput][i] = peakPlaybackChannel;
        audioOut[tolv2_1::kSampleOutput][i] = static_cast<float>(samplePosition);
    }

    // Once per block, also in the Playback modes and for an empty block.
    if (playStatus != 1 || lastTrack == 0) return;
    for (uint32_t k = 0; k < channels; ++k) {
        peakDb[k] = tolv::decibels(peak[k]);
        if (sampleCount[k] == 0) sampleCount[k] = 1;
        rms[k] = static_cast<float>(std::sqrt(sumOfSquares[k] / static_cast<double>(sampleCount[k])));
        rmsDb[k] = tolv::decibels(rms[k]);
        // Silence reads -110: the floor catches log10(0) = -inf.
        if (static_cast<double>(kMeterFloorDb) > static_cast<double>(peakDb[k])) peakDb[k] = kMeterFloorDb;
        if (static_cast<double>(kMeterFloorDb) > static_cast<double>(rmsDb[k])) rmsDb[k] = kMeterFloorDb;
    }

    // Only the LF count ends a track; the last track runs until playback stops.
    const uint32_t t = std::min(currentTrack, kLastTrackIndex);
    if (sampleCount[0] >= static_cast<uint32_t>(trackLengths[t]) && currentTrack < lastTrack) {
        if (mode == kMeasureLevels) {
            storeTrackLevels();
            appendPendingLine();  // into the ring the object owns: no allocation, no lock
        }
        currentTrack += 1;
        setParamReal(kTrackFraction, static_cast<double>(currentTrack) / static_cast<double>(lastTrack));
        resetMeters();
    }
}

}  // namespace quillfen
