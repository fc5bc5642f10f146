#include "Catalogue.h"

#include <array>

#include "BiduleHost.h"
#include "Brink4_6.h"
#include "EvenSweep4_6.h"
#include "Hollow4_6.h"
#include "Lamina4_6.h"
#include "Pello1_1.h"
#include "Sextant4_6.h"
#include "Veer4_6.h"

namespace quillfen::lv2 {

namespace {

using quillfen::makePlugin;

// Library order, then registry order.
constexpr std::array<CatalogueEntry, 7> kEntries{{
    {QUILLFEN_UNIQUE_ID("Pello1_1"), &makePlugin<quillfen::Pello1_1>, "AnalyserPlugin"},
    {QUILLFEN_UNIQUE_ID("Brink4_6"), &makePlugin<quillfen::Brink4_6>, "UtilityPlugin"},
    {QUILLFEN_UNIQUE_ID("Sextant4_6"), &makePlugin<quillfen::Sextant4_6>, "SpectralPlugin"},
    {QUILLFEN_UNIQUE_ID("Lamina4_6"), &makePlugin<quillfen::Lamina4_6>, "SpectralPlugin"},
    {QUILLFEN_UNIQUE_ID("Hollow4_6"), &makePlugin<quillfen::Hollow4_6>, "SpectralPlugin"},
    {QUILLFEN_UNIQUE_ID("EvenSweep4_6"), &makePlugin<quillfen::EvenSweep4_6>, "SpatialPlugin"},
    {QUILLFEN_UNIQUE_ID("Veer4_6"), &makePlugin<quillfen::Veer4_6>, "SpectralPlugin"},
}};

}  // namespace

std::span<const CatalogueEntry> catalogue() { return kEntries; }

const CatalogueEntry* findEntry(std::string_view uniqueId) {
    for (const CatalogueEntry& e : kEntries) {
        if (e.uniqueId == uniqueId) return &e;
    }
    return nullptr;
}

std::string_view className(std::string_view uniqueId) { return host::classNameOf(uniqueId); }

}  // namespace quillfen::lv2
