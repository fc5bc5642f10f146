// Pello1_1 as the host sees it: eight channels through (LF, RF, C, LFE, LS,
// RS, LI, RI), a header and one read-out row per channel, the reset selector
// and button, the status line and the version line.
#pragma once

#include <cstdint>
#include <iterator>

#include "Description.h"
#include "Version.h"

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

inline constexpr const char* kResetSelectItems[] = {"All", "LF", "RF", "C", "LFE", "LS", "RS", "LI", "RI"};

// One row per parameter, kept as written.
// clang-format off
inline constexpr Parameter kParameters[] = {
    {.id = kHeader, .label = "Meters: ", .type = Text, .control = ControlDisplay},
    {.id = kFirstMeter + 0, .label = "LF", .type = Text, .control = ControlDisplay},
    {.id = kFirstMeter + 1, .label = "RF", .type = Text, .control = ControlDisplay},
    {.id = kFirstMeter + 2, .label = "C", .type = Text, .control = ControlDisplay},
    {.id = kFirstMeter + 3, .label = "LFE", .type = Text, .control = ControlDisplay},
    {.id = kFirstMeter + 4, .label = "LS", .type = Text, .control = ControlDisplay},
    {.id = kFirstMeter + 5, .label = "RS", .type = Text, .control = ControlDisplay},
    {.id = kFirstMeter + 6, .label = "LI", .type = Text, .control = ControlDisplay},
    {.id = kFirstMeter + 7, .label = "RI", .type = Text, .control = ControlDisplay},
    {.id = kResetSelect, .label = "Reset Select", .type = List, .control = ControlSelector, .hostFlagA = 1,
     .hostFlagB = 1, .items = kResetSelectItems, .defaultItem = 0},
    {.id = kReset, .label = "Reset", .type = Integer, .control = ControlButton, .hostFlagA = 1},
    {.id = kStatus, .label = " ", .type = Text, .control = ControlPlain},
    {.id = kVersion, .label = kVersionLabel, .type = Text, .control = ControlDisplay},
};
// clang-format on

inline constexpr Description kDescription{
    .ports = {.audioIn = kAudioIn, .audioOut = kAudioOut},
    .parameters = kParameters,
};

}  // namespace quillfen::pello1_1
