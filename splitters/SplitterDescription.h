// What both magnitude splitters declare alike: the port names (the stereo
// pair in, and names for the MIDI and frequency kinds they have no port of),
// and the rows of their humidity controls and wrap switch.
#pragma once

#include <cstdint>

#include "Description.h"

namespace quillfen::splitters {

inline constexpr const char* kInputs[] = {"L", "R"};
inline constexpr const char* kMidiIn[] = {"Passthrough MIDI in"};
inline constexpr const char* kMidiOut[] = {"Passthrough MIDI out"};
inline constexpr const char* kFreqIn[] = {"Passthrough frequency in"};
inline constexpr const char* kFreqOut[] = {"Passthrough frequency out"};

// A humidity: the share of a stage's effect, 0 .. 1 (1 = 100 %).
constexpr Parameter humidity(int32_t id, const char* label) {
    return {.id = id,
            .label = label,
            .type = Real,
            .control = ControlContinuous,
            .hostFlagA = 1,
            .hostFlagB = 1,
            .defaultValue = 1.0,
            .units = "1 = 100%",
            .display = 2,
            .min = 0.0,
            .max = 1.0};
}

// "Wrap Rears": blends the two rears towards each other when on.
constexpr Parameter wrapRearsSwitch(int32_t id) {
    return {.id = id,
            .label = "Wrap Rears",
            .type = Integer,
            .control = ControlSwitch,
            .hostFlagA = 1,
            .hostFlagB = 1,
            .integerWritesDefaults = true};
}

}  // namespace quillfen::splitters
