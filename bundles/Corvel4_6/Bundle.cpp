// Registry of the Corvel 4.6 library, in registry index order.
#include <array>

#include "Brink4_6.h"
#include "EvenSweep4_6.h"
#include "Hollow4_6.h"
#include "Lamina4_6.h"
#include "Registry.h"
#include "Sextant4_6.h"
#include "Veer4_6.h"

namespace {

using quillfen::makePlugin;
using quillfen::RegistryRow;

constexpr std::array<RegistryRow, 6> kRows{{
    {QUILLFEN_UNIQUE_ID("Brink4_6"), "Brink4_6", "Vantor\tBrink 4.6", &makePlugin<quillfen::Brink4_6>},
    {QUILLFEN_UNIQUE_ID("Sextant4_6"), "Sextant4_6", "Spectral\tMagnitude\tSextant 4.6",
     &makePlugin<quillfen::Sextant4_6>},
    {QUILLFEN_UNIQUE_ID("Lamina4_6"), "Lamina4_6", "Spectral\tMagnitude\tLamina 4.6", &makePlugin<quillfen::Lamina4_6>},
    {QUILLFEN_UNIQUE_ID("Hollow4_6"), "Hollow4_6", "Spectral\tMagnitude\tHollow 4.6", &makePlugin<quillfen::Hollow4_6>},
    {QUILLFEN_UNIQUE_ID("EvenSweep4_6"), "Even Sweep 4.6", "Mixing\tSurround\tEven Sweep 4.6",
     &makePlugin<quillfen::EvenSweep4_6>},
    {QUILLFEN_UNIQUE_ID("Veer4_6"), "Veer4_6", "Spectral\tMagnitude\tVeer 4.6", &makePlugin<quillfen::Veer4_6>},
}};

}  // namespace

BIDULE_DEFINE_EXPORTS(kRows)
