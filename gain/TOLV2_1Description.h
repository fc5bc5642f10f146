// TOLV2_1 as the host sees it: eight channels in (LF, RF, C, LFE, LS, RS, LI,
// RI); the same eight out, then the peak-playback channel and the sample
// position; the track list, the mode, the four gains, the displays and meter
// rows, the reset controls, the play status and the texts that carry the
// measurements, the override gains and the results.
#pragma once

#include <cstdint>
#include <iterator>

#include "Description.h"
#include "Version.h"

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

// Record order, which is not the id order.
// One row per parameter, kept as written.
// clang-format off
inline constexpr Parameter kParameters[] = {
    {.id = kTrackList, .label = "Track\nLengths\nin\nsamples\n(;SV)", .type = Text, .control = ControlTextField,
     .hostFlagB = 1},
    {.id = kMode, .label = "TOLV\nMode", .type = List, .control = ControlSelector, .hostFlagA = 1, .hostFlagB = 1,
     .items = kModeItems, .defaultItem = kMeasureLevels},
    {.id = kCenterToFronts, .label = "C to Fronts\n  (+/-10)", .type = Real, .control = ControlGain, .hostFlagA = 1,
     .hostFlagB = 1, .defaultValue = 0.0, .units = "dB", .display = 1, .min = -10.0, .max = 10.0},
    {.id = kLfeToFronts, .label = "LFE to Fronts\n    (-20 0)", .type = Real, .control = ControlGain, .hostFlagA = 1,
     .hostFlagB = 1, .defaultValue = 0.0, .units = "dB", .display = 1, .min = -20.0, .max = 0.0},
    {.id = kRearsToFronts, .label = "Rears to Fronts\n     (+/-10)", .type = Real, .control = ControlGain,
     .hostFlagA = 1, .hostFlagB = 1, .defaultValue = 0.0, .units = "dB", .display = 1, .min = -10.0, .max = 10.0},
    {.id = kTrackDisplay, .label = "Track #", .type = Text, .control = ControlDisplay},
    {.id = kSampleDisplay, .label = "Sample #", .type = Text, .control = ControlDisplay},
    {.id = kMeterHeaderText, .label = "Meters  ", .type = Text, .control = ControlDisplay},
    {.id = kFirstMeterRow + 0, .label = "LF", .type = Text, .control = ControlDisplay},
    {.id = kFirstMeterRow + 1, .label = "RF", .type = Text, .control = ControlDisplay},
    {.id = kFirstMeterRow + 2, .label = "C", .type = Text, .control = ControlDisplay},
    {.id = kFirstMeterRow + 3, .label = "LFE", .type = Text, .control = ControlDisplay},
    {.id = kFirstMeterRow + 4, .label = "LS", .type = Text, .control = ControlDisplay},
    {.id = kFirstMeterRow + 5, .label = "RS", .type = Text, .control = ControlDisplay},
    {.id = kFirstMeterRow + 6, .label = "LI", .type = Text, .control = ControlDisplay},
    {.id = kFirstMeterRow + 7, .label = "RI", .type = Text, .control = ControlDisplay},
    {.id = kResetSelect, .label = "Reset\nSelect", .type = List, .control = ControlSelector, .hostFlagA = 1,
     .hostFlagB = 1, .items = kResetSelectItems, .defaultItem = 0},
    {.id = kResetButton, .label = "Reset", .type = Integer, .control = ControlButton, .hostFlagA = 1},
    {.id = kPlayStatus, .label = "Play\nStatus", .type = Integer, .control = ControlSwitch, .hostFlagA = 1},
    {.id = kResults, .label = "Results", .type = Text, .control = ControlTextField},
    {.id = kOutput, .label = "Output\n(-2 +6)", .type = Real, .control = ControlGain, .hostFlagA = 1, .hostFlagB = 1,
     .defaultValue = 0.0, .units = "dB", .display = 1, .min = -2.0, .max = 6.0},
    {.id = kShowMeters, .label = "Show\nMeters", .type = Integer, .control = ControlPlain},
    {.id = kMeasurements, .label = "Measure-\nments", .type = Text, .control = ControlTextField, .hostFlagB = 1},
    {.id = kOverrideGains, .label = "Override\nGains", .type = Text, .control = ControlPlain, .hostFlagB = 1},
    {.id = kTrackFraction, .label = "Track", .type = Real, .control = ControlPlain, .hostFlagA = 1, .hostFlagB = 1,
     .defaultValue = 0.0, .units = "number", .display = 1, .min = 0.0, .max = 1.0},
    {.id = kTrackCountDisplay, .label = "# Tracks", .type = Real, .control = ControlPlain, .hostFlagA = 1,
     .hostFlagB = 1, .defaultValue = 0.0, .units = "number", .display = 1, .min = 0.0, .max = 50.0},
    {.id = kVersion, .label = kVersionLabel, .type = Text, .control = ControlDisplay},
};
// clang-format on

inline constexpr Description kDescription{
    .ports = {.audioIn = kAudioIn, .audioOut = kAudioOut},
    .parameters = kParameters,
};

}  // namespace quillfen::tolv2_1
