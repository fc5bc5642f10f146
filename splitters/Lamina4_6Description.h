// SPDX-License-Identifier: GPL-3.0-or-later
// Lamina4_6 as the host sees it: two magnitude inputs (L, R), five magnitude
// outputs (LF, RF, C, LS, RS), the stage and wrap humidities, the wrap switch
// and the version line.
#pragma once

#include <cstdint>

#include "Description.h"
#include "SplitterDescription.h"

namespace quillfen::lamina4_6 {

enum ParamId : int32_t {
    kStageOneHumidity = 0,
    kStageTwoHumidity = 1,
    kWrapRears = 2,
    kWrapHumidity = 3,
    kVersion = 4,
};

inline constexpr const char* kOutputs[] = {"LF", "RF", "C", "LS", "RS"};

// One row per parameter, kept as written.
// clang-format off
inline constexpr Parameter kParameters[] = {
    commented(splitters::humidity(kStageOneHumidity, "Stage One Humidity"),
              "Share of the centre taken out of each side at both stages, and the gain of the fronts."),
    commented(splitters::humidity(kStageTwoHumidity, "Stage Two Humidity"), "Gain of the rears."),
    commented(splitters::wrapRearsSwitch(kWrapRears), "Blends the two rears towards each other."),
    commented(splitters::humidity(kWrapHumidity, "Wrap Humidity"), "Weight of the blend while Wrap Rears is on."),
    versionLine(kVersion),
};
// clang-format on

inline constexpr Description kDescription = splitters::describe(
    kOutputs, kParameters, "Splits a stereo pair in two stages into a centre, a front pair and a rear pair.");

}  // namespace quillfen::lamina4_6
