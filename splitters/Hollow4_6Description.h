// Hollow4_6 as the host sees it: two magnitude inputs (L, R), three magnitude
// outputs (C, LS, RS), the two humidities, the wrap switch and the version
// line.
#pragma once

#include <cstdint>

#include "Description.h"
#include "SplitterPorts.h"
#include "Version.h"

namespace quillfen::hollow4_6 {

enum ParamId : int32_t {
    kRearHumidity = 0,
    kWrapRears = 1,
    kWrapHumidity = 2,
    kVersion = 3,
};

inline constexpr const char* kOutputs[] = {"C", "LS", "RS"};

inline constexpr Parameter kParameters[] = {
    {.id = kRearHumidity,
     .label = "Rear Humidity",
     .type = Real,
     .control = ControlContinuous,
     .hostFlagA = 1,
     .hostFlagB = 1,
     .defaultValue = 1.0,
     .units = "1 = 100%",
     .display = 2,
     .min = 0.0,
     .max = 1.0},
    {.id = kWrapRears,
     .label = "Wrap Rears",
     .type = Integer,
     .control = ControlSwitch,
     .hostFlagA = 1,
     .hostFlagB = 1,
     .integerWritesDefaults = true},
    {.id = kWrapHumidity,
     .label = "Wrap Humidity",
     .type = Real,
     .control = ControlContinuous,
     .hostFlagA = 1,
     .hostFlagB = 1,
     .defaultValue = 1.0,
     .units = "1 = 100%",
     .display = 2,
     .min = 0.0,
     .max = 1.0},
    {.id = kVersion, .label = kVersionLabel, .type = Text, .control = ControlDisplay},
};

// The host names the ports from the front of the concatenated lists, that is
// from the audio lists; the passthrough names are never shown.
inline constexpr Description kDescription{
    .ports = {.magIn = splitters::kInputs, .magOut = kOutputs},
    .namesWithoutPorts = {.audioIn = splitters::kInputs,
                          .audioOut = kOutputs,
                          .midiIn = splitters::kMidiIn,
                          .midiOut = splitters::kMidiOut,
                          .freqIn = splitters::kFreqIn,
                          .freqOut = splitters::kFreqOut},
    .parameters = kParameters,
};

}  // namespace quillfen::hollow4_6
