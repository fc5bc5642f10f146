// What both magnitude splitters declare alike: the port names (the stereo
// pair in, and names for the MIDI and frequency kinds they have no port of),
// and the rows of their humidity controls and wrap switch.
#pragma once

#include <cstdint>
#include <span>

#include "Description.h"

namespace quillfen::splitters {

inline constexpr const char* kInputs[] = {"L", "R"};
inline constexpr const char* kMidiIn[] = {"Passthrough MIDI in"};
inline constexpr const char* kMidiOut[] = {"Passthrough MIDI out"};
inline constexpr const char* kFreqIn[] = {"Passthrough frequency in"};
inline constexpr const char* kFreqOut[] = {"Passthrough frequency out"};

// A splitter with magnitude outputs `outputs`: the stereo pair in as
// magnitudes. The host names the ports from the front of the concatenated
// lists, that is from the audio lists, so the magnitude names are listed
// again as audio names; the passthrough names are never shown.
constexpr Description describe(NameList outputs, std::span<const Parameter> parameters) {
    return {.ports = {.magIn = kInputs, .magOut = outputs},
            .namesWithoutPorts = {.audioIn = kInputs,
                                  .audioOut = outputs,
                                  .midiIn = kMidiIn,
                                  .midiOut = kMidiOut,
                                  .freqIn = kFreqIn,
                                  .freqOut = kFreqOut},
            .parameters = parameters};
}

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
