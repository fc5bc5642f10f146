// Registry of the Corvel 4.6 library.
#include <array>

#include "Registry.h"

namespace {

using plogue::biduleSDK::RegistryRow;

constexpr std::array<RegistryRow, 0> kRows{};

}  // namespace

BIDULE_DEFINE_EXPORTS(kRows)
