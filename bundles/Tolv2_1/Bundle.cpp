// Registry of the Tolv 2.1 library.
#include <array>

#include "Pello1_1.h"
#include "Registry.h"
#include "TOLV2_1.h"

namespace {

using quillfen::makePlugin;
using quillfen::RegistryRow;

constexpr std::array kRows{
    RegistryRow{QUILLFEN_UNIQUE_ID("Pello1_1"), "Pello1.1", "Vantor\tPello 1.1", &makePlugin<quillfen::Pello1_1>},
    RegistryRow{QUILLFEN_UNIQUE_ID("TOLV2_1"), "TolvLeveler2.1", "Vantor\tTOLV 2.1", &makePlugin<quillfen::TOLV2_1>},
};

}  // namespace

BIDULE_DEFINE_EXPORTS(kRows)
