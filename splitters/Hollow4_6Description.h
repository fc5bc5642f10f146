// SPDX-License-Identifier: GPL-3.0-or-later
// Hollow4_6 as the host sees it: two magnitude inputs (L, R), three magnitude
// outputs (C, LS, RS), the two humidities, the wrap switch and the version
// line.
#pragma once

#include <cstdint>

#include "Description.h"
#include "SplitterDescription.h"

namespace quillfen::hollow4_6 {

enum ParamId : int32_t {
    kRearHumidity = 0,
    kWrapRears = 1,
    kWrapHumidity = 2,
    kVersion = 3,
};

inline constexpr const char* kOutputs[] = {"C", "LS", "RS"};

// One row per parameter, kept as written.
// clang-format off
inline constexpr Parameter kParameters[] = {
    commented(splitters::humidity(kRearHumidity, "Rear Humidity"), "Share of the centre taken out of each rear."),
    commented(splitters::wrapRearsSwitch(kWrapRears), "Blends the two rears towards each other."),
    commented(splitters::humidity(kWrapHumidity, "Wrap Humidity"), "Weight of the blend while Wrap Rears is on."),
    versionLine(kVersion),
};
// clang-format on

inline constexpr Description kDescription = splitters::describe(
    kOutputs, kParameters,
    "Splits a stereo pair into a centre (what L and R have in common) and two rears (what is left of each side).");

}  // namespace quillfen::hollow4_6
