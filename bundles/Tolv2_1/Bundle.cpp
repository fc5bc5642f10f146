// Registry of the Tolv 2.1 library.
#include <array>

#include "Registry.h"

namespace {

using plogue::biduleSDK::RegistryRow;

constexpr std::array<RegistryRow, 0> kRows{};

}  // namespace

BIDULE_DEFINE_EXPORTS(kRows)
