// Registry of the Corvel 4.6 library.
#include <array>

#include "Brink4_6.h"
#include "EvenSweep4_6.h"
#include "Registry.h"

namespace {

using plogue::biduleSDK::makePlugin;
using plogue::biduleSDK::RegistryRow;

constexpr std::array kRows{
    RegistryRow{QUILLFEN_UNIQUE_ID("Brink4_6"), "Brink4_6", "Vantor\tBrink 4.6", &makePlugin<quillfen::Brink4_6>},
    RegistryRow{QUILLFEN_UNIQUE_ID("EvenSweep4_6"), "Even Sweep 4.6", "Mixing\tSurround\tEven Sweep 4.6",
                &makePlugin<quillfen::EvenSweep4_6>},
};

}  // namespace

BIDULE_DEFINE_EXPORTS(kRows)
