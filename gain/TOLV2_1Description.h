// SPDX-License-Identifier: GPL-3.0-or-later
// TOLV2_1 as the host sees it: eight channels in (LF, RF, C, LFE, LS, RS, LI,
// RI); the same eight out, then the peak-playback channel and the sample
// position; the track list, the mode, the four gains, the displays and meter
// rows, the reset controls, the play status and the texts that carry the
// measurements, the override gains and the results.
#pragma once

#include <cstdint>
#include <iterator>

#include "Description.h"
#include "MeterTexts.h"

namespace quillfen::tolv2_1 {

enum ParamId : int32_t {
    kTrackList = 0,
    kMode = 1,
    kOutput = 2,
    kCenterToFronts = 3,
    kLfeToFronts = 4,
    kRearsToFronts = 5,
    kTrackDisplay = 6,
    kSampleDisplay = 7,
    kMeterHeaderText = 8,
    kFirstMeterRow = 9,  // 9 .. 16: LF .. RI
    kResetSelect = 17,
    kResetButton = 18,
    kPlayStatus = 19,
    kShowMeters = 20,
    kResults = 21,
    kMeasurements = 22,
    kOverrideGains = 23,
    kTrackFraction = 24,
    kTrackCountDisplay = 25,
    kVersion = 26,
};

// Items of "TOLV\nMode".
enum Mode : int32_t {
    kMeasureLevels = 0,
    kApplyGains = 1,
    kPlaybackLfPeak = 2,  // .. 7: Playback RS Peak
    kLastMode = 7,
};

inline constexpr const char* kAudioIn[] = {"LF audio in", "RF audio in", "C audio in",  "LFE audio in",
                                           "LS audio in", "RS audio in", "LI audio in", "RI audio in"};
inline constexpr const char* kAudioOut[] = {"LF audio out",      "RF audio out", "C audio out",  "LFE audio out",
                                            "LS audio out",      "RS audio out", "LI audio out", "RI audio out",
                                            "Peak Playback Ch.", "Sample"};
// The two outputs after the eight channels.
inline constexpr uint32_t kPeakPlaybackOutput = std::size(kAudioOut) - 2;  // "Peak Playback Ch."
inline constexpr uint32_t kSampleOutput = std::size(kAudioOut) - 1;        // "Sample"

inline constexpr const char* kModeItems[] = {"Measure Levels",   "Apply Gains",     "Playback LF Peak",
                                             "Playback RF Peak", "Playback C Peak", "Playback LFE Peak",
                                             "Playback LS Peak", "Playback RS Peak"};
inline constexpr const char* kResetSelectItems[] = {"All", "LF", "RF", "C", "LFE", "LS", "RS", "LI", "RI"};

// The displayCode of every Real row of TOLV2_1.
inline constexpr int32_t kDisplayCode = 1;

// A gain control in dB, minDb .. maxDb, default 0 dB.
constexpr Parameter gainControl(int32_t id, const char* label, double minDb, double maxDb) {
    return real(id, label, ControlGain, "dB", {.min = minDb, .max = maxDb}, kDisplayCode);
}

// A number the plug-in shows on a plain control, 0 .. max, default 0.
constexpr Parameter trackCounter(int32_t id, const char* label, double max) {
    return real(id, label, ControlPlain, "number", {.min = 0.0, .max = max}, kDisplayCode);
}

// Record order, which is not the id order.
// One row per parameter, kept as written; the eight channel read-outs are one
// shared run (frame/MeterTexts.h).
// clang-format off
inline constexpr auto kParameters = joinRows(
    std::array{
        textField(kTrackList, "Track\nLengths\nin\nsamples\n(;SV)"),
        list(kMode, "TOLV\nMode", kModeItems, kMeasureLevels),
        gainControl(kCenterToFronts, "C to Fronts\n  (+/-10)", -10.0, 10.0),
        gainControl(kLfeToFronts, "LFE to Fronts\n    (-20 0)", -20.0, 0.0),
        gainControl(kRearsToFronts, "Rears to Fronts\n     (+/-10)", -10.0, 10.0),
        display(kTrackDisplay, "Track #"),
        display(kSampleDisplay, "Sample #"),
        display(kMeterHeaderText, "Meters  "),
    },
    meterRows(kFirstMeterRow),
    std::array{
        list(kResetSelect, "Reset\nSelect", kResetSelectItems),
        button(kResetButton, "Reset"),
        statusSwitch(kPlayStatus, "Play\nStatus"),
        display(kResults, "Results", ControlTextField),
        gainControl(kOutput, "Output\n(-2 +6)", -2.0, 6.0),
        plainSwitch(kShowMeters, "Show\nMeters"),
        textField(kMeasurements, "Measure-\nments"),
        textField(kOverrideGains, "Override\nGains", ControlPlain),
        trackCounter(kTrackFraction, "Track", 1.0),
        trackCounter(kTrackCountDisplay, "# Tracks", 50.0),
        versionLine(kVersion),
    });
// clang-format on

inline constexpr PortComment kPortComments[] = {
    {"Peak Playback Ch.", "In a Playback X Peak mode, channel X (1 = LF .. 6 = RS); else 0."},
    {"Sample", "Samples of LF measured since playback last stopped."},
};

inline constexpr Description kDescription{
    .ports = {.audioIn = kAudioIn, .audioOut = kAudioOut},
    .parameters = kParameters,
    .comment =
        "Levels a programme of tracks: measures every channel of each track in one playback, then applies a "
        "gain per track and channel in the next.",
    .portComments = kPortComments,
};

}  // namespace quillfen::tolv2_1
