// SPDX-License-Identifier: GPL-3.0-or-later
// TOLV2_1: the gain computation. From the measurements text, the three
// stages of gain per track and channel (LF .. RS, GainStages.h) into the
// track tables, then the report and the gain table.
#include <algorithm>
#include <chrono>
#include <thread>

#include "GainStages.h"
#include "MeterTexts.h"
#include "TOLV2_1.h"

namespace quillfen {

namespace {

// A quarter of a second on a monotonic clock, sleeping rather than spinning.
void waitQuarterSecond() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(250);
    for (Clock::time_point now = Clock::now(); now < until; now = Clock::now())
        std::this_thread::sleep_for(until - now);
}

constexpr std::size_t kTextBufferSize = 500;  // one report block or gain line
constexpr std::size_t kLI = 6, kRI = 7;

}  // namespace

// The six tables are refilled in place, never reallocated: process() may read
// linearGain meanwhile.
void TOLV2_1::loadMeasurements() {
    for (std::size_t t = 0; t < tolv::kTrackCount; ++t) {
        trackPeakDb[t].fill(kMeterFloorDb);
        trackRmsDb[t].fill(kMeterFloorDb);
        gainDb[t].fill(0.0f);
        lGainDb[t].fill(0.0f);
        nGainDb[t].fill(0.0f);
        linearGain[t].fill(1.0f);
    }
    tolv::readMeasurements(measurementsText, trackPeakDb, trackRmsDb);
}

void TOLV2_1::computeGains() {
    loadMeasurements();
    const uint32_t trackCount = std::min(lastTrack, kLastTrackIndex) + 1;
    const tolv::FrontOffsets offsets{centerToFrontsDb, lfeToFrontsDb, rearsToFrontsDb};
    tolv::levelEachTrack(trackPeakDb, trackRmsDb, trackCount, offsets, lGainDb);
    tolv::tieTracksToReference(trackRmsDb, lGainDb, trackCount, nGainDb);
    const float fGainDb = tolv::outputGainDb(trackPeakDb, lGainDb, nGainDb, trackCount, outputDb);
    tolv::combineGains(trackRmsDb, lGainDb, nGainDb, fGainDb, trackCount, gainDb, linearGain);
    peakTrack = tolv::loudestPeakTracks(trackPeakDb, trackCount);
    writeReport(trackCount, fGainDb);

    // Publishing, then the quarter-second wait the host relies on.
    setParamText(kResults, resultsText);
    setParamText(kOverrideGains, overrideGainsText);
    waitQuarterSecond();
}

// The report (a header, one block per track) and the gain table (one line per
// track) from the tables the stages filled.
void TOLV2_1::writeReport(uint32_t trackCount, float fGainDb) {
    resultsText.clear();
    overrideGainsText.clear();
    char buffer[kTextBufferSize];
    if (tolv::formatReportHeader(buffer, sizeof buffer, outputDb, centerToFrontsDb, lfeToFrontsDb, rearsToFrontsDb) > 0)
        resultsText += buffer;
    for (uint32_t t = 0; t < trackCount; ++t) {
        const tolv::TrackRow& peak = trackPeakDb[t];
        const tolv::TrackRow& rms = trackRmsDb[t];
        const tolv::TrackRow& gain = gainDb[t];
        std::array<tolv::ReportRow, tolv::kFrontChannels> rows;
        for (std::size_t k = 0; k < tolv::kFrontChannels; ++k)
            rows[k] = {peak[k] + gain[k], rms[k] + gain[k], lGainDb[t][k], nGainDb[t][k], fGainDb};
        if (tolv::formatReportBlock(buffer, sizeof buffer, t + 1, trackLengths[t], rows, peak[kLI], rms[kLI], peak[kRI],
                                    rms[kRI]) > 0)
            resultsText += buffer;
        if (tolv::formatGainLine(buffer, sizeof buffer, t + 1, gain.data()) > 0) overrideGainsText += buffer;
    }
}

}  // namespace quillfen
