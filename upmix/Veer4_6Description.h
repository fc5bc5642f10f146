// Veer4_6 as the host sees it: the left and right frequencies and five
// speaker magnitudes in, five speaker magnitudes out; the depth, the mode and
// parameters kept for the host (widths and speaker angles).
#pragma once

#include <cstdint>

#include "Description.h"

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

// Record order, which is not the id order.
inline constexpr Parameter kParameters[] = {
    {.id = kDepth,
     .label = "Depth",
     .type = Real,
     .control = ControlContinuous,
     .hostFlagA = 1,
     .hostFlagB = 1,
     .defaultValue = 0.0,
     .units = "degrees",
     .display = 1,
     .min = 0.0,
     .max = 180.0},
    {.id = kAngleLF,
     .label = "LF Speaker Angle",
     .type = Real,
     .control = ControlContinuous,
     .hostFlagA = 1,
     .hostFlagB = 1,
     .defaultValue = 45.0,
     .units = "degrees",
     .display = 1,
     .min = 0.0,
     .max = 360.0},
    {.id = kAngleRF,
     .label = "RF Speaker Angle",
     .type = Real,
     .control = ControlContinuous,
     .hostFlagA = 1,
     .hostFlagB = 1,
     .defaultValue = 315.0,
     .units = "degrees",
     .display = 1,
     .min = 0.0,
     .max = 360.0},
    {.id = kAngleC,
     .label = "C Speaker Angle",
     .type = Real,
     .control = ControlContinuous,
     .hostFlagA = 1,
     .hostFlagB = 1,
     .defaultValue = 0.0,
     .units = "degrees",
     .display = 1,
     .min = 0.0,
     .max = 360.0},
    {.id = kAngleLS,
     .label = "LS Speaker Angle",
     .type = Real,
     .control = ControlContinuous,
     .hostFlagA = 1,
     .hostFlagB = 1,
     .defaultValue = 120.0,
     .units = "degrees",
     .display = 1,
     .min = 0.0,
     .max = 360.0},
    {.id = kAngleRS,
     .label = "RS Speaker Angle",
     .type = Real,
     .control = ControlContinuous,
     .hostFlagA = 1,
     .hostFlagB = 1,
     .defaultValue = 240.0,
     .units = "degrees",
     .display = 1,
     .min = 0.0,
     .max = 360.0},
    {.id = kSpeakerAngles, .label = "Speaker Angles:", .type = Text, .control = ControlDisplay},
    {.id = kMode,
     .label = "Mode",
     .type = List,
     .control = ControlSelector,
     .hostFlagA = 1,
     .hostFlagB = 1,
     .items = kModeItems,
     .defaultItem = kModeAcross},
    {.id = kCenterWidth,
     .label = "Center Width",
     .type = Real,
     .control = ControlContinuous,
     .hostFlagA = 1,
     .hostFlagB = 1,
     .defaultValue = 30.0,
     .units = "degrees",
     .display = 1,
     .min = 0.0,
     .max = 119.0},
    {.id = kFrontWidth,
     .label = "Front Width",
     .type = Real,
     .control = ControlContinuous,
     .hostFlagA = 1,
     .hostFlagB = 1,
     .defaultValue = 60.0,
     .units = "degrees",
     .display = 1,
     .min = 0.0,
     .max = 120.0},
    {.id = kRearWidth,
     .label = "Rear Width",
     .type = Real,
     .control = ControlContinuous,
     .hostFlagA = 1,
     .hostFlagB = 1,
     .defaultValue = 90.0,
     .units = "degrees",
     .display = 1,
     .min = 0.0,
     .max = 180.0},
};

inline constexpr Description kDescription{
    .ports = {.freqIn = kFreqIn, .magIn = kMagIn, .magOut = kMagOut},
    .parameters = kParameters,
};

}  // namespace quillfen::veer4_6
