// SPDX-License-Identifier: GPL-3.0-or-later
// TOLV2_1: ports, parameters and control (init, reset, parameter changes,
// display). The audio path is in TolvProcess.cpp, the gain computation in
// TolvGains.cpp.
#include "TOLV2_1.h"

#include <algorithm>

#include "MeterTexts.h"
#include "Version.h"

namespace quillfen {

using namespace plogue::biduleSDK;

namespace {

// One track line: eight entries and the terminator; a line needs at most
// kMaxTrackLineLength bytes.
constexpr std::size_t kTrackLineBuffer = 4096;

}  // namespace

TOLV2_1::TOLV2_1(HostCallback* hostRecord) : AudioPlugin(hostRecord, tolv2_1::kDescription) {}

TOLV2_1::~TOLV2_1() = default;

bool TOLV2_1::init() {
    copyToSlot(versionText, sizeof versionText, kVersionText);
    setParamText(kVersion, versionText);

    peakPlaybackActive = 0;
    samplePosition = 0;
    for (uint32_t k = 0; k < audioInCount && k < kChannels; ++k) resetChannel(k);

    setParamReal(kTrackFraction, 0.0);
    peakPlaybackChannel = 0.0f;
    lastTrack = 0;
    currentTrack = 0;

    overrideGainsText.clear();
    pendingMeasurements.clear();

    setParamText(kMeterHeaderText, kMeterHeader);

    setParamText(kResults, "");
    setParamText(kFirstMeterRow + 3, "init");  // the LFE row, until the first display update
    setParamText(kTrackDisplay, "");
    setParamText(kSampleDisplay, "");

    for (auto* table : {&trackPeakDb, &trackRmsDb}) {
        for (auto& row : *table) row.fill(kMeterFloorDb);
    }
    for (auto* table : {&gainDb, &lGainDb, &nGainDb}) {
        for (auto& row : *table) row.fill(0.0f);
    }
    for (auto& row : linearGain) row.fill(1.0f);

    setParamEnabled(kPlayStatus, false);
    setParamEnabled(kTrackFraction, false);
    return true;
}

void TOLV2_1::reset() {
    peakPlaybackChannel = 0.0f;
    currentTrack = 0;
    setParamReal(kTrackFraction, 0.0);
    resetMeters();
}

void TOLV2_1::parameterChanged(int32_t id) {
    switch (id) {
        case kTrackList: readTrackList(); break;
        case kMode: changeMode(); break;
        case kOutput:
        case kCenterToFronts:
        case kLfeToFronts:
        case kRearsToFronts: {
            double* const targets[] = {&outputDb, &centerToFrontsDb, &lfeToFrontsDb, &rearsToFrontsDb};
            getParamReal(id, *targets[id - kOutput]);
            if (mode != kMeasureLevels) computeGains();
            break;
        }
        case kResetSelect: getParamInt(kResetSelect, resetSelect); break;
        case kResetButton: {
            // Any change resets, whatever the new value.
            int32_t pressed = 0;
            getParamInt(kResetButton, pressed);
            currentTrack = 0;
            resetMeters();
            break;
        }
        case kPlayStatus:
            getParamInt(kPlayStatus, playStatus);
            if (playStatus == 0) stopPlayback();
            break;
        case kShowMeters: {
            int32_t shown = 0;  // read back, kept nowhere: nothing depends on it
            getParamInt(kShowMeters, shown);
            break;
        }
        case kMeasurements: {
            // A host restoring a session reports "TOLV\nMode" before the
            // measurements: in a gain mode the gains of a new text must not
            // wait for the mode to be chosen again (they would be those of
            // the previous, often empty, text: +110 dB on the fronts).
            const std::string previous = measurementsText;
            getParamText(kMeasurements, measurementsText);
            if (mode != kMeasureLevels && measurementsText != previous) computeGains();
            break;
        }
        case kOverrideGains: getParamText(kOverrideGains, overrideGainsText); break;
        default: break;
    }
}

// n >= 3 tokens: "# Tracks" n - 1 and tracks 0 .. n - 2; two tokens: "# Tracks"
// 1 and tracks 0 and 1; one token: lastTrack 0, nothing measured or applied.
// An empty list changes nothing.
void TOLV2_1::readTrackList() {
    getParamText(kTrackList, trackLengthsText);
    const std::size_t tokens = tolv::readTrackLengths(trackLengthsText, trackLengths);
    if (tokens == 0) return;
    lastTrack = static_cast<uint32_t>(tokens - 1);
    setParamReal(kTrackCountDisplay, static_cast<double>(lastTrack));
    if (lastTrack > 1) lastTrack -= 1;
}

void TOLV2_1::changeMode() {
    int32_t newMode = 0;
    getParamInt(kMode, newMode);
    // A host or a saved state may send an item the list does not have; it
    // would pick a peak track outside the table, so it changes nothing.
    if (newMode < kMeasureLevels || newMode > kLastMode) return;
    mode = newMode;
    peakPlaybackActive = 0;
    peakPlaybackChannel = 0.0f;
    const char* header = kMeterHeader;
    if (mode != kMeasureLevels) {
        computeGains();
        header = tolv::kGainMeterHeader;
        peakPlaybackChannel = static_cast<float>(mode - 1);
        if (mode > kApplyGains) peakPlaybackActive = 1;
    } else {
        peakPlaybackChannel = 0.0f;
        peakPlaybackActive = 0;
        setParamText(kResults, "");
    }
    currentTrack = peakPlaybackActive == 1 ? peakTrack[mode - kPlaybackLfPeak] : 0;
    resetMeters();
    setParamText(kMeterHeaderText, header);
}

// Play status 0: a measuring run that has passed at least one track boundary
// stores its last track and publishes the whole run; then back to track 0.
void TOLV2_1::stopPlayback() {
    if (currentTrack != 0 && mode == kMeasureLevels) {
        storeTrackLevels();
        // The lines process() published, whole, and the last track's line
        // if it fits as theirs do; lines published meanwhile stay pending.
        std::string run;
        const uint32_t taken = pendingMeasurements.read(run);
        char line[kTrackLineBuffer];
        const std::size_t length = tolv::formatTrackLine(line, sizeof line, peakDb, rmsDb);
        if (length > 0 && run.size() + length <= tolv::PendingLines::kLimit) run.append(line, length);
        setParamText(kMeasurements, run);
        measurementsText.assign(run);
        pendingMeasurements.release(taken);
    }
    currentTrack = 0;
    setParamReal(kTrackFraction, 0.0);
    resetMeters();
}

void TOLV2_1::storeTrackLevels() {
    const uint32_t t = std::min(currentTrack, kLastTrackIndex);
    for (uint32_t k = 0; k < audioInCount && k < kChannels; ++k) {
        trackPeakDb[t][k] = peakDb[k];
        trackRmsDb[t][k] = rmsDb[k];
    }
}

void TOLV2_1::appendPendingLine() {
    char line[kTrackLineBuffer];
    const std::size_t length = tolv::formatTrackLine(line, sizeof line, peakDb, rmsDb);
    if (length > 0) pendingMeasurements.append(line, length);  // dropped whole when the run is full
}

void TOLV2_1::updateDisplay() {
    char row[tolv::kMeterRowSize];
    const uint32_t t = std::min(currentTrack, kLastTrackIndex);
    for (uint32_t k = 0; k < kChannels; ++k) {
        const bool withGain = mode != kMeasureLevels && k < kFronts;
        const int length = withGain ? tolv::formatGainMeterRow(row, sizeof row, peakDb[k], rmsDb[k], gainDb[t][k])
                                    : tolv::formatMeterRow(row, sizeof row, peakDb[k], rmsDb[k]);
        // A row of any other length would not line up with the header.
        if (length == (withGain ? tolv::kGainMeterRowLength : tolv::kMeterRowLength))
            setParamText(kFirstMeterRow + static_cast<int32_t>(k), row);
    }
    char line[tolv::kPositionDisplaySize];
    if (tolv::formatTrackDisplay(line, sizeof line, currentTrack + 1, lastTrack + 1) > 0)
        setParamText(kTrackDisplay, line);
    if (tolv::formatSampleDisplay(line, sizeof line, sampleCount[0], trackLengths[t]) > 0)
        setParamText(kSampleDisplay, line);
}

}  // namespace quillfen
