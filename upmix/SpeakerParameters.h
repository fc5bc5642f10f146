// Parameter rows both upmixers declare alike: controls in degrees (the five
// speaker azimuths, the zone widths). Each plug-in lists them in its own
// record order and with its own ids.
#pragma once

#include <cstdint>

#include "Description.h"

namespace quillfen::upmix {

// A continuous control in degrees, 0 .. maxDegrees.
constexpr Parameter degrees(int32_t id, const char* label, double defaultDegrees, double maxDegrees) {
    return {.id = id,
            .label = label,
            .type = Real,
            .control = ControlContinuous,
            .hostFlagA = 1,
            .hostFlagB = 1,
            .defaultValue = defaultDegrees,
            .units = "degrees",
            .display = 1,
            .min = 0.0,
            .max = maxDegrees};
}

// A speaker's azimuth, degrees 0 .. 360 (0 is straight ahead).
constexpr Parameter speakerAngle(int32_t id, const char* label, double defaultDegrees) {
    return degrees(id, label, defaultDegrees, 360.0);
}

// The heading above the speaker azimuths.
constexpr Parameter speakerAnglesHeading(int32_t id) {
    return {.id = id, .label = "Speaker Angles:", .type = Text, .control = ControlDisplay};
}

}  // namespace quillfen::upmix
