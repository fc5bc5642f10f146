// SPDX-License-Identifier: GPL-3.0-or-later
// Parameter rows the Corvel 4.6 plug-ins that place sound on the five-speaker
// ring (LF, RF, C, LS, RS) declare alike: controls in degrees, the speaker
// azimuths and the heading above them. Each plug-in lists them in its own
// record order, with its own ids and its own display code.
#pragma once

#include <array>
#include <cstdint>

#include "Description.h"

namespace quillfen {

// A continuous control in degrees, 0 .. maxDegrees.
constexpr Parameter degreesControl(int32_t id, const char* label, double defaultDegrees, double maxDegrees,
                                   int32_t displayCode) {
    return real(id, label, ControlContinuous, "degrees",
                {.min = 0.0, .max = maxDegrees, .defaultValue = defaultDegrees}, displayCode);
}

// A speaker's azimuth, degrees 0 .. 360 (0 is straight ahead).
constexpr Parameter speakerAngle(int32_t id, const char* label, double defaultDegrees, int32_t displayCode) {
    return degreesControl(id, label, defaultDegrees, 360.0, displayCode);
}

// The heading above the speaker azimuths.
constexpr Parameter speakerAnglesHeading(int32_t id) { return heading(id, "Speaker Angles:"); }

// A plug-in's ids of the five speaker azimuths and of their heading.
struct SpeakerAngleIds {
    int32_t lf, rf, c, ls, rs, heading;
};

// The five speaker azimuths, LF RF C LS RS, at their usual positions (LF 45,
// RF 315, C 0, LS 120, RS 240 degrees), then their heading, each azimuth with
// `comment` (or none).
constexpr std::array<Parameter, 6> speakerAngleRows(SpeakerAngleIds ids, int32_t displayCode,
                                                    const char* comment = nullptr) {
    return {commented(speakerAngle(ids.lf, "LF Speaker Angle", 45.0, displayCode), comment),
            commented(speakerAngle(ids.rf, "RF Speaker Angle", 315.0, displayCode), comment),
            commented(speakerAngle(ids.c, "C Speaker Angle", 0.0, displayCode), comment),
            commented(speakerAngle(ids.ls, "LS Speaker Angle", 120.0, displayCode), comment),
            commented(speakerAngle(ids.rs, "RS Speaker Angle", 240.0, displayCode), comment),
            speakerAnglesHeading(ids.heading)};
}

}  // namespace quillfen
