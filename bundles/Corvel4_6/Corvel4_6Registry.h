// SPDX-License-Identifier: GPL-3.0-or-later
// The registry of the Corvel 4.6 library, in registry index order: the one
// place its classes are listed. Bundle.cpp exports it; the LV2 bundle, qfhost
// and the tests read it.
#pragma once

#include <array>

#include "Brink4_6.h"
#include "EvenSweep4_6.h"
#include "Hollow4_6.h"
#include "Lamina4_6.h"
#include "Registry.h"
#include "Sextant4_6.h"
#include "Veer4_6.h"

namespace quillfen::bundles {

// clang-format off
inline constexpr std::array kCorvel4_6Rows{
    RegistryRow{QUILLFEN_UNIQUE_ID("Brink4_6"), "Brink4_6", "Vantor\tBrink 4.6", &makePlugin<Brink4_6>,
                &brink4_6::kDescription, "UtilityPlugin"},
    RegistryRow{QUILLFEN_UNIQUE_ID("Sextant4_6"), "Sextant4_6", "Spectral\tMagnitude\tSextant 4.6",
                &makePlugin<Sextant4_6>, &sextant4_6::kDescription, "SpectralPlugin"},
    RegistryRow{QUILLFEN_UNIQUE_ID("Lamina4_6"), "Lamina4_6", "Spectral\tMagnitude\tLamina 4.6",
                &makePlugin<Lamina4_6>, &lamina4_6::kDescription, "SpectralPlugin"},
    RegistryRow{QUILLFEN_UNIQUE_ID("Hollow4_6"), "Hollow4_6", "Spectral\tMagnitude\tHollow 4.6",
                &makePlugin<Hollow4_6>, &hollow4_6::kDescription, "SpectralPlugin"},
    RegistryRow{QUILLFEN_UNIQUE_ID("EvenSweep4_6"), "Even Sweep 4.6", "Mixing\tSurround\tEven Sweep 4.6",
                &makePlugin<EvenSweep4_6>, &evensweep4_6::kDescription, "SpatialPlugin"},
    RegistryRow{QUILLFEN_UNIQUE_ID("Veer4_6"), "Veer4_6", "Spectral\tMagnitude\tVeer 4.6",
                &makePlugin<Veer4_6>, &veer4_6::kDescription, "SpectralPlugin"},
};
// clang-format on

inline constexpr LibraryTable kCorvel4_6{"Corvel 4.6", kCorvel4_6Rows};

}  // namespace quillfen::bundles
