// SPDX-License-Identifier: GPL-3.0-or-later
// Pello1_1 as the host sees it: eight channels through (LF, RF, C, LFE, LS,
// RS, LI, RI), a header and one read-out row per channel, the reset selector
// and button, the status line and the version line.
#pragma once

#include <cstdint>
#include <iterator>

#include "Description.h"
#include "MeterTexts.h"

namespace quillfen::pello1_1 {

enum ParamId : int32_t {
    kHeader = 0,       // column header
    kFirstMeter = 1,   // 1 .. 8: rows of LF .. RI
    kResetSelect = 9,  // 0 all channels, 1 .. 8 one channel
    kReset = 10,       // push button
    kStatus = 11,      // "init" or "start"
    kVersion = 12,
};

inline constexpr const char* kAudioIn[] = {"LF audio in", "RF audio in", "C audio in",  "LFE audio in",
                                           "LS audio in", "RS audio in", "LI audio in", "RI audio in"};
inline constexpr const char* kAudioOut[] = {"LF audio out", "RF audio out", "C audio out",  "LFE audio out",
                                            "LS audio out", "RS audio out", "LI audio out", "RI audio out"};
inline constexpr uint32_t kChannels = std::size(kAudioIn);
inline constexpr PortComment kPortComments[] = {
    {"LI audio in", "Left reference channel, metered beside the six surround channels."},
    {"RI audio in", "Right reference channel, metered beside the six surround channels."},
    {"LI audio out", "The left reference channel, unchanged."},
    {"RI audio out", "The right reference channel, unchanged."},
};

inline constexpr const char* kResetSelectItems[] = {"All", "LF", "RF", "C", "LFE", "LS", "RS", "LI", "RI"};

// One row per parameter, kept as written; the eight channel read-outs are one
// shared run (frame/MeterTexts.h).
// clang-format off
inline constexpr auto kParameters = joinRows(
    std::array{
        display(kHeader, "Meters: "),
    },
    meterRows(kFirstMeter, "Left reference channel: peak and average RMS since the last reset, in dB.",
              "Right reference channel: peak and average RMS since the last reset, in dB."),
    std::array{
        commented(list(kResetSelect, "Reset Select", kResetSelectItems), "The channel that Reset clears, or all of them."),
        commented(button(kReset, "Reset"), "Clears the peak and RMS figures of the channel Reset Select names."),
        display(kStatus, " ", ControlPlain),
        versionLine(kVersion),
    });
// clang-format on

inline constexpr Description kDescription{
    .ports = {.audioIn = kAudioIn, .audioOut = kAudioOut},
    .parameters = kParameters,
    .comment = "Passes eight channels through and shows the peak and the average RMS of each since the last reset.",
    .portComments = kPortComments,
};

}  // namespace quillfen::pello1_1
