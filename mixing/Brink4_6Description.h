// SPDX-License-Identifier: GPL-3.0-or-later
// Brink4_6 as the host sees it: six channels (5.1) through, the FFT delay as a
// seventh output, the overload indicator and the version line.
#pragma once

#include <cstdint>
#include <iterator>

#include "Description.h"

namespace quillfen::brink4_6 {

enum ParamId : int32_t {
    kIndicator = 0,  // written 0 then 1 per overload, never read
    kVersion = 1,
};

inline constexpr const char* kAudioIn[] = {"LF in", "RF in", "C in", "LFE in", "LS in", "RS in"};
inline constexpr const char* kAudioOut[] = {"LF out", "RF out", "C out", "LFE out", "LS out", "RS out", "FFT Delay"};
inline constexpr uint32_t kDelayOutput = std::size(kAudioOut) - 1;  // "FFT Delay"
inline constexpr PortComment kPortComments[] = {
    {"FFT Delay", "Latency in samples that the host's spectral processing adds at its FFT size and overlap."},
};

// One row per parameter, kept as written.
// clang-format off
inline constexpr Parameter kParameters[] = {
    commented(indicator(kIndicator, "Brink4_6"), "Overload: lit once any sample reaches full scale, and stays lit."),
    versionLine(kVersion),
};
// clang-format on

inline constexpr Description kDescription{
    .ports = {.audioIn = kAudioIn, .audioOut = kAudioOut},
    .parameters = kParameters,
    .comment = "Passes six channels (5.1) through and lights its indicator when any sample reaches full scale.",
    .portComments = kPortComments,
};

}  // namespace quillfen::brink4_6
