// SPDX-License-Identifier: GPL-3.0-or-later
// The registry of the Tolv 2.1 library, in registry index order: the one
// place its classes are listed. Bundle.cpp exports it; the LV2 bundle, qfhost
// and the tests read it.
#pragma once

#include <array>

#include "Pello1_1.h"
#include "Registry.h"
#include "TOLV2_1.h"

namespace quillfen::bundles {

// clang-format off
inline constexpr std::array kTolv2_1Rows{
    RegistryRow{QUILLFEN_UNIQUE_ID("Pello1_1"), "Pello1.1", "Vantor\tPello 1.1", &makePlugin<Pello1_1>,
                &pello1_1::kDescription, "AnalyserPlugin"},
    // An amplifier: what it does to the audio is a gain per track and
    // channel (not one that follows the signal, as a compressor's or a
    // limiter's does); its texts travel as patch properties.
    RegistryRow{QUILLFEN_UNIQUE_ID("TOLV2_1"), "TolvLeveler2.1", "Vantor\tTOLV 2.1", &makePlugin<TOLV2_1>,
                &tolv2_1::kDescription, "AmplifierPlugin"},
};
// clang-format on

inline constexpr LibraryTable kTolv2_1{"Tolv 2.1", kTolv2_1Rows};

}  // namespace quillfen::bundles
