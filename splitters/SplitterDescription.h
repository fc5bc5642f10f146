// SPDX-License-Identifier: GPL-3.0-or-later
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
constexpr Description describe(NameList outputs, std::span<const Parameter> parameters, const char* comment) {
    return {.ports = {.magIn = kInputs, .magOut = outputs},
            .namesWithoutPorts = {.audioIn = kInputs,
                                  .audioOut = outputs,
                                  .midiIn = kMidiIn,
                                  .midiOut = kMidiOut,
                                  .freqIn = kFreqIn,
                                  .freqOut = kFreqOut},
            .parameters = parameters,
            .comment = comment};
}

// The displayCode of every Real row of both splitters.
inline constexpr int32_t kDisplayCode = 2;

// A humidity: the share of a stage's effect, 0 .. 1 (1 = 100 %).
constexpr Parameter humidity(int32_t id, const char* label) {
    return real(id, label, ControlContinuous, "1 = 100%", {.min = 0.0, .max = 1.0, .defaultValue = 1.0}, kDisplayCode);
}

// "Wrap Rears": blends the two rears towards each other when on. The
// splitters' switch records also carry 0 as default and item count.
constexpr Parameter wrapRearsSwitch(int32_t id) {
    Parameter row = toggle(id, "Wrap Rears");
    row.integerWritesDefaults = true;
    return row;
}

}  // namespace quillfen::splitters
