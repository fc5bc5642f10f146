// SPDX-License-Identifier: GPL-3.0-or-later
// Sextant4_6 as the host sees it: the left and right frequencies and
// magnitudes in; ten speaker magnitudes (dominant and lesser, LF .. RS), the
// image position and its azimuth out; the image geometry, the speaker angles,
// the two modes and the version line.
#pragma once

#include <cstdint>
#include <iterator>

#include "Description.h"
#include "SpeakerParameters.h"

namespace quillfen::sextant4_6 {

enum ParamId : int32_t {
    kMagFreqRatio = 1,
    kFreqMode = 2,
    kTotalImageWidth = 3,
    kCenterWidth = 4,
    kFrontWidth = 5,
    kRearWidth = 6,  // derived from the centre and front widths and announced; disabled
    kMode = 7,
    kSpeakerAngles = 8,
    kAngleLF = 9,
    kAngleRF = 10,
    kAngleC = 11,
    kAngleLS = 12,
    kAngleRS = 13,
    kVersion = 14,
};

// "Freq. Mode" items and "Mode" items.
enum FreqModeItem : int32_t { kFreqDisabled = 4 };
enum ModeItem : int32_t { kModeSum = 0, kModeAcross = 1 };

inline constexpr const char* kFreqIn[] = {"L frequency in", "R frequency in"};
inline constexpr const char* kMagIn[] = {"Left magnitude in", "Right magnitude in"};
inline constexpr const char* kMagOut[] = {"LF dominant out",
                                          "RF dominant out",
                                          "C dominant out",
                                          "LS dominant out",
                                          "RS dominant out",
                                          "LF lesser out",
                                          "RF lesser out",
                                          "C lesser out",
                                          "LS lesser out",
                                          "RS lesser out",
                                          "1",
                                          "2"};

// The last two outputs carry, bin by bin, the image position (0 right only
// .. 1 left only) and the azimuth it is placed at, in degrees.
inline constexpr uint32_t kPositionOutput = std::size(kMagOut) - 2;  // "1"
inline constexpr uint32_t kAzimuthOutput = std::size(kMagOut) - 1;   // "2"

inline constexpr const char* kFreqModeItems[] = {"HFTC", "HFTS", "HFTL", "HFTR", "Disabled"};
inline constexpr const char* kModeItems[] = {"Sum", "Across", "Diagonal"};

// The displayCode of every Real row of Sextant4_6.
inline constexpr int32_t kDisplayCode = 1;

// Record order, which is not the id order.
// One row per parameter, kept as written; the speaker azimuths and their
// heading are one shared run (frame/SpeakerParameters.h).
// clang-format off
inline constexpr auto kParameters = joinRows(
    std::array{
        commented(real(kMagFreqRatio, "Mag/Freq Ratio", ControlContinuous, "Image Portion",
                       {.min = 0.0, .max = 1.0, .defaultValue = 1.0}, kDisplayCode),
                  "Share of each bin's image position taken from the magnitudes; the rest from the frequencies."),
    },
    speakerAngleRows({kAngleLF, kAngleRF, kAngleC, kAngleLS, kAngleRS, kSpeakerAngles}, kDisplayCode),
    std::array{
        list(kMode, "Mode", kModeItems, kModeSum),
        commented(degreesControl(kCenterWidth, "Center Width", 30.0, 119.0, kDisplayCode),
                  "Width of the centre zone of the image."),
        commented(degreesControl(kFrontWidth, "Front Width", 60.0, 120.0, kDisplayCode),
                  "Width of the front zone on each side of the centre."),
        commented(degreesControl(kRearWidth, "Rear Width", 90.0, 180.0, kDisplayCode),
                  "Width of the rear zone on each side, set by the others: 180 - (Center Width / 2 + Front Width)."),
        versionLine(kVersion),
        commented(list(kFreqMode, "Freq. Mode", kFreqModeItems),
                  "Which angle of the frequency values is blended in; Disabled: the magnitudes alone."),
        commented(degreesControl(kTotalImageWidth, "Total Image Width", 360.0, 360.0, kDisplayCode),
                  "Angle over which the stereo image is spread around the listener (0: all to C)."),
    });
// clang-format on

inline constexpr Description kDescription{
    .ports = {.freqIn = kFreqIn, .magIn = kMagIn, .magOut = kMagOut},
    .parameters = kParameters,
    .comment = "Upmixes a stereo pair to five speakers, placing each bin by where it stands in the stereo image.",
};

}  // namespace quillfen::sextant4_6
