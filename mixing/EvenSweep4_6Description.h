// EvenSweep4_6 as the host sees it: one audio input, five speaker outputs
// (LF, RF, C, LS, RS), the pan angle, the five speaker angles and the version
// line.
#pragma once

#include <cstdint>

#include "Description.h"
#include "Version.h"

namespace quillfen::evensweep4_6 {

enum ParamId : int32_t {
    kPan = 0,            // degrees, -180 .. 180, negative to the left
    kSpeakerAngles = 1,  // "Speaker Angles:"
    kAngleLF = 2,        // speaker angles, degrees 0 .. 360
    kAngleRF = 3,
    kAngleC = 4,
    kAngleLS = 5,
    kAngleRS = 6,
    kVersion = 7,
};

inline constexpr const char* kAudioIn[] = {"audio in"};
inline constexpr const char* kAudioOut[] = {"LF", "RF", "C", "LS", "RS"};

// Record order is not id order: the heading (id 1) follows the five speakers.
// One row per parameter, kept as written.
// clang-format off
inline constexpr Parameter kParameters[] = {
    {.id = kPan, .label = "Pan Angle", .type = Real, .control = ControlContinuous, .hostFlagA = 1, .hostFlagB = 1,
     .defaultValue = 0.0, .units = "degrees", .display = 2, .min = -180.0, .max = 180.0},
    {.id = kAngleLF, .label = "LF Speaker Angle", .type = Real, .control = ControlContinuous, .hostFlagA = 1,
     .hostFlagB = 1, .defaultValue = 45.0, .units = "degrees", .display = 2, .min = 0.0, .max = 360.0},
    {.id = kAngleRF, .label = "RF Speaker Angle", .type = Real, .control = ControlContinuous, .hostFlagA = 1,
     .hostFlagB = 1, .defaultValue = 315.0, .units = "degrees", .display = 2, .min = 0.0, .max = 360.0},
    {.id = kAngleC, .label = "C Speaker Angle", .type = Real, .control = ControlContinuous, .hostFlagA = 1,
     .hostFlagB = 1, .defaultValue = 0.0, .units = "degrees", .display = 2, .min = 0.0, .max = 360.0},
    {.id = kAngleLS, .label = "LS Speaker Angle", .type = Real, .control = ControlContinuous, .hostFlagA = 1,
     .hostFlagB = 1, .defaultValue = 120.0, .units = "degrees", .display = 2, .min = 0.0, .max = 360.0},
    {.id = kAngleRS, .label = "RS Speaker Angle", .type = Real, .control = ControlContinuous, .hostFlagA = 1,
     .hostFlagB = 1, .defaultValue = 240.0, .units = "degrees", .display = 2, .min = 0.0, .max = 360.0},
    {.id = kSpeakerAngles, .label = "Speaker Angles:", .type = Text, .control = ControlDisplay},
    {.id = kVersion, .label = kVersionLabel, .type = Text, .control = ControlDisplay},
};
// clang-format on

inline constexpr Description kDescription{
    .ports = {.audioIn = kAudioIn, .audioOut = kAudioOut},
    .parameters = kParameters,
};

}  // namespace quillfen::evensweep4_6
