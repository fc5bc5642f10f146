// SPDX-License-Identifier: GPL-3.0-or-later
// Veer4_6 as the host sees it: the left and right frequencies and five
// speaker magnitudes in, five speaker magnitudes out; the depth, the mode and
// parameters kept for the host (widths and speaker angles).
#pragma once

#include <cstdint>

#include "Description.h"
#include "SpeakerParameters.h"

namespace quillfen::veer4_6 {

enum ParamId : int32_t {
    kDepth = 0,
    kCenterWidth = 1,
    kFrontWidth = 2,
    kRearWidth = 3,  // shows the direct weight of the last bin processed; disabled
    kMode = 4,
    kSpeakerAngles = 5,
    kAngleLF = 6,
    kAngleRF = 7,
    kAngleC = 8,
    kAngleLS = 9,
    kAngleRS = 10,
};

// "Mode" item 0; any other value is "Diagonal".
enum ModeItem : int32_t { kModeAcross = 0 };

inline constexpr const char* kFreqIn[] = {"L", "R"};
inline constexpr const char* kMagIn[] = {"LF", "RF", "C", "LS", "RS"};
inline constexpr const char* kMagOut[] = {"LF magnitude out", "RF magnitude out", "C magnitude out", "LS magnitude out",
                                          "RS magnitude out"};

inline constexpr const char* kModeItems[] = {"Across", "Diagonal"};

// The displayCode of every Real row of Veer4_6.
inline constexpr int32_t kDisplayCode = 1;

// Record order, which is not the id order.
// The speaker angles and widths: declared and kept, but no output depends on them.
inline constexpr const char* kStoredOnly = "Kept with the settings; no output depends on it.";

// One row per parameter, kept as written; the speaker azimuths and their
// heading are one shared run (frame/SpeakerParameters.h).
// clang-format off
inline constexpr auto kParameters = joinRows(
    std::array{
        commented(degreesControl(kDepth, "Depth", 0.0, 180.0, kDisplayCode),
                  "Narrows the effect: 0 moves the most, 180 leaves every bin as it is."),
    },
    speakerAngleRows({kAngleLF, kAngleRF, kAngleC, kAngleLS, kAngleRS, kSpeakerAngles}, kDisplayCode, kStoredOnly),
    std::array{
        commented(list(kMode, "Mode", kModeItems, kModeAcross),
                  "Partner speakers: Across (LF with RF, LS with RS) or Diagonal (LF with RS, RF with LS)."),
        commented(degreesControl(kCenterWidth, "Center Width", 30.0, 119.0, kDisplayCode),
                  kStoredOnly),
        commented(degreesControl(kFrontWidth, "Front Width", 60.0, 120.0, kDisplayCode),
                  kStoredOnly),
        commented(degreesControl(kRearWidth, "Rear Width", 90.0, 180.0, kDisplayCode),
                  "Not a width: the direct weight (a cosine, -1 to 1) of the last bin processed."),
    });
// clang-format on

inline constexpr Description kDescription{
    .ports = {.freqIn = kFreqIn, .magIn = kMagIn, .magOut = kMagOut},
    .parameters = kParameters,
    .comment =
        "Moves a share of each speaker's magnitude to its partner, more where the L and R frequencies of a bin differ "
        "more.",
};

}  // namespace quillfen::veer4_6
