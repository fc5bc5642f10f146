// TOLV2_1: the gain computation. From the measurements text, three stages of
// gain per track and channel (LF .. RS):
//   LGain levels each track on its own: every channel to an RMS of -H dB, H
//         one more than the largest front crest, plus the C / LFE / rears
//         offsets;
//   NGain ties the tracks together through the LI/RI pair (only when track 0
//         has both LI and RI);
//   FGain puts the highest peak after gain at "Output".
// The precisions of every step (single, or double rounded to single) are part
// of the result and kept exactly.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "Decibels.h"
#include "MeterTexts.h"
#include "TOLV2_1.h"

namespace quillfen {

namespace {

constexpr int kLF = 0, kRF = 1, kC = 2, kLFE = 3, kLI = 6, kRI = 7;

// Present: an RMS above -109 dB (compared in double); the meters floor
// silence at -110.
bool present(float rmsDb) { return static_cast<double>(rmsDb) > -109.0; }

using tolv::amplitude;
using tolv::decibels;

// Truncation toward zero into an int32. Measured levels are far inside the
// range; a hostile measurements text may hold 1e30, which saturates instead of
// being undefined.
int32_t truncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// A quarter of a second on a monotonic clock, sleeping rather than spinning.
void waitQuarterSecond() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(250);
    for (Clock::time_point now = Clock::now(); now < until; now = Clock::now())
        std::this_thread::sleep_for(until - now);
}

constexpr std::size_t kTextBufferSize = 500;  // one report block or gain line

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
    auto& P = trackPeakDb;
    auto& R = trackRmsDb;
    auto& L = lGainDb;
    auto& N = nGainDb;
    auto& G = gainDb;
    const uint32_t last = std::min(lastTrack, kLastTrackIndex);

    // Stage A, LGain.
    for (uint32_t t = 0; t <= last; ++t) {
        int32_t crestDb[3];
        for (int k = kLF; k <= kC; ++k) crestDb[k] = truncateToInt32(R[t][k] * -1.0f - P[t][k] * -1.0f);
        int32_t m = std::max(crestDb[kLF], crestDb[kRF]);
        const double d = crestDb[kC] + centerToFrontsDb;
        if (d > m) m = truncateToInt32(d);
        const int32_t headroomDb = m == INT32_MAX ? m : m + 1;
        const double h = headroomDb;
        auto minusR = [&](int k) { return static_cast<double>(-R[t][k]); };
        G[t][0] = static_cast<float>(minusR(0) - h);
        G[t][1] = static_cast<float>(minusR(1) - h);
        G[t][2] = static_cast<float>(minusR(2) - h + centerToFrontsDb);
        if (present(R[t][kLFE])) G[t][3] = static_cast<float>(minusR(3) - h + lfeToFrontsDb);
        G[t][4] = static_cast<float>(minusR(4) - h + rearsToFrontsDb);
        G[t][5] = static_cast<float>(minusR(5) - h + rearsToFrontsDb);
        for (uint32_t k = 0; k < kFronts; ++k) L[t][k] = G[t][k];
    }

    // Stage B, NGain: the loudest LI/RI pair is the reference track (the
    // earliest of equally loud ones).
    if (present(R[0][kLI]) && present(R[0][kRI])) {
        float referenceLevelDb[tolv::kTrackCount];
        float programLevelDb[tolv::kTrackCount];
        float maxReference = kMeterFloorDb;
        float programOfMax = kMeterFloorDb;
        for (uint32_t t = 0; t <= last; ++t) {
            const float a = amplitude(R[t][kLI]);
            const float b = amplitude(R[t][kRI]);
            referenceLevelDb[t] = decibels(std::sqrt(b * b + a * a));
            float sum = 0.0f;
            for (uint32_t k = 0; k < kFronts; ++k) {
                if (k == kLFE && !present(R[t][kLFE])) continue;
                const float g = amplitude(L[t][k] + R[t][k]);
                sum += g * g;
            }
            programLevelDb[t] = decibels(std::sqrt(sum));
            if (referenceLevelDb[t] > maxReference) {
                maxReference = referenceLevelDb[t];
                programOfMax = programLevelDb[t];
            }
        }
        for (uint32_t t = 0; t <= last; ++t) {
            const float adj = (referenceLevelDb[t] - maxReference) - (programLevelDb[t] - programOfMax);
            for (uint32_t k = 0; k < kFronts; ++k) {
                if (k == kLFE && !present(R[t][kLFE])) continue;
                N[t][k] = adj;
            }
        }
    }

    // Stage C, FGain and the peak tracks.
    float maxAfter = kMeterFloorDb;
    for (uint32_t t = 0; t <= last; ++t) {
        for (uint32_t k = 0; k < kFronts; ++k) maxAfter = std::max(maxAfter, N[t][k] + L[t][k] + P[t][k]);
    }
    const float fGainDb = static_cast<float>(outputDb - static_cast<double>(maxAfter));
    float highestPeak[kFronts];
    for (uint32_t k = 0; k < kFronts; ++k) {
        peakTrack[k] = 0;
        highestPeak[k] = kMeterFloorDb;
    }
    for (uint32_t t = 0; t <= last; ++t) {
        for (uint32_t k = 0; k < kFronts; ++k) {
            if (P[t][k] > highestPeak[k]) {  // ties stay with the earlier track
                highestPeak[k] = P[t][k];
                peakTrack[k] = t;
            }
        }
    }
    resultsText.clear();
    overrideGainsText.clear();
    char buffer[kTextBufferSize];
    if (tolv::formatReportHeader(buffer, sizeof buffer, outputDb, centerToFrontsDb, lfeToFrontsDb, rearsToFrontsDb) > 0)
        resultsText += buffer;

    // Stage D, totals and texts.
    for (uint32_t t = 0; t <= last; ++t) {
        std::array<tolv::ReportRow, tolv::kFrontChannels> rows;
        for (uint32_t k = 0; k < kFronts; ++k) {
            if (k != kLFE || present(R[t][kLFE])) G[t][k] = L[t][k] + N[t][k] + fGainDb;
            linearGain[t][k] = amplitude(G[t][k]);  // a silent LFE keeps 1.0
            rows[k] = {P[t][k] + G[t][k], R[t][k] + G[t][k], L[t][k], N[t][k], fGainDb};
        }
        if (tolv::formatReportBlock(buffer, sizeof buffer, t + 1, trackLengths[t], rows, P[t][kLI], R[t][kLI],
                                    P[t][kRI], R[t][kRI]) > 0)
            resultsText += buffer;
        if (tolv::formatGainLine(buffer, sizeof buffer, t + 1, G[t].data()) > 0) overrideGainsText += buffer;
    }

    // Stage E, publishing, then the quarter-second wait the host relies on.
    setParamText(kResults, resultsText);
    setParamText(kOverrideGains, overrideGainsText);
    waitQuarterSecond();
}

}  // namespace quillfen
