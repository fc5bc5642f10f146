// SPDX-License-Identifier: GPL-3.0-or-later
// EvenSweep4_6 as the host sees it: one audio input, five speaker outputs
// (LF, RF, C, LS, RS), the pan angle, the five speaker angles and the version
// line.
#pragma once

#include <cstdint>

#include "Description.h"
#include "SpeakerParameters.h"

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

// The displayCode of every Real row of EvenSweep4_6.
inline constexpr int32_t kDisplayCode = 2;

// Record order is not id order: the heading (id 1) follows the five speakers.
// One row per parameter, kept as written; the speaker azimuths and their
// heading are one shared run (frame/SpeakerParameters.h).
// clang-format off
inline constexpr auto kParameters = joinRows(
    std::array{
        commented(real(kPan, "Pan Angle", ControlContinuous, "degrees", {.min = -180.0, .max = 180.0}, kDisplayCode),
                  "Direction of the source: the two speakers either side of it share it."),
    },
    speakerAngleRows({kAngleLF, kAngleRF, kAngleC, kAngleLS, kAngleRS, kSpeakerAngles}, kDisplayCode),
    std::array{
        versionLine(kVersion),
    });
// clang-format on

inline constexpr Description kDescription{
    .ports = {.audioIn = kAudioIn, .audioOut = kAudioOut},
    .parameters = kParameters,
    .comment = "Places one signal in a ring of five speakers at constant power, by its angle and theirs.",
};

}  // namespace quillfen::evensweep4_6
