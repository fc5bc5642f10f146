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
    splitters::humidity(kRearHumidity, "Rear Humidity"),
    splitters::wrapRearsSwitch(kWrapRears),
    splitters::humidity(kWrapHumidity, "Wrap Humidity"),
    versionLine(kVersion),
};
// clang-format on

inline constexpr Description kDescription = splitters::describe(kOutputs, kParameters);

}  // namespace quillfen::hollow4_6
