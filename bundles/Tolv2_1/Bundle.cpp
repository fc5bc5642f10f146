// Registry of the Tolv 2.1 library.
#include <array>

#include "Registry.h"
#include "TOLV2_1.h"

namespace {

using plogue::biduleSDK::makePlugin;
using plogue::biduleSDK::RegistryRow;

constexpr std::array kRows{
    RegistryRow{QUILLFEN_UNIQUE_ID("TOLV2_1"), "TolvLeveler2.1", "Vantor\tTOLV 2.1", &makePlugin<quillfen::TOLV2_1>},
};

}  // namespace

BIDULE_DEFINE_EXPORTS(kRows)
