// SPDX-License-Identifier: GPL-3.0-or-later
#include "Catalogue.h"

#include <array>
#include <cstddef>

#include "BiduleHost.h"
#include "Libraries.h"

namespace quillfen::lv2 {

namespace {

using bundles::kLibraries;

// Library order, then registry order.
constexpr std::size_t kCount = [] {
    // Counted at compile time, because the array below needs its exact size as a template
    // argument.
    std::size_t n = 0;
    for (const LibraryTable& library : kLibraries)
        for (const RegistryRow& row : library.rows) n += row.lv2Class.empty() ? 0 : 1;
    return n;
}();

constexpr std::array<CatalogueEntry, kCount> kEntries = [] {
    std::array<CatalogueEntry, kCount> entries{};
    std::size_t n = 0;
    // Must skip the same rows as kCount: one more would index past the array, one fewer would
    // leave a blank entry at the end.
    for (const LibraryTable& library : kLibraries)
        for (const RegistryRow& row : library.rows)
            if (!row.lv2Class.empty()) entries[n++] = {row.uniqueId, row.create, row.lv2Class};
    return entries;
}();

}  // namespace

// The order matters to callers: Entry.cpp uses an entry's position as its descriptor index.
std::span<const CatalogueEntry> catalogue() { return kEntries; }

// The match is exact, and the pointer refers to static storage, so it stays valid.
const CatalogueEntry* findEntry(std::string_view uniqueId) {
    for (const CatalogueEntry& e : kEntries) {
        if (e.uniqueId == uniqueId) return &e;
    }
    return nullptr;
}

std::string_view className(std::string_view uniqueId) { return host::classNameOf(uniqueId); }

}  // namespace quillfen::lv2
