// SPDX-License-Identifier: GPL-3.0-or-later
// Both libraries' compiled-in registries, Tolv 2.1 first: the order in which
// the LV2 bundle carries their classes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "Corvel4_6Registry.h"
#include "Registry.h"
#include "Tolv2_1Registry.h"

namespace quillfen::bundles {

inline constexpr std::array kLibraries{kTolv2_1, kCorvel4_6};

// What tells a library apart: its display name and its rows' identifiers,
// copied from its table at compile time, so that a program that only names
// libraries (qfhost --version) links none of the classes' code.
struct LibraryName {
    std::string_view displayName;
    std::span<const std::string_view> uniqueIds;  // registry index order
};

template <std::size_t library>
inline constexpr auto kUniqueIdsOf = [] {
    std::array<std::string_view, kLibraries[library].rows.size()> ids{};
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = kLibraries[library].rows[i].uniqueId;
    return ids;
}();

inline constexpr auto kLibraryNames = []<std::size_t... library>(std::index_sequence<library...>) {
    return std::array{LibraryName{kLibraries[library].displayName, kUniqueIdsOf<library>}...};
}
(std::make_index_sequence<kLibraries.size()>{});

// The library whose registry holds exactly these identifiers, in this order
// (as a loaded library reports its rows); null when none does, e.g. for a
// library built from other sources.
inline const LibraryName* findLibrary(std::span<const std::string_view> uniqueIds) {
    for (const LibraryName& library : kLibraryNames) {
        if (std::ranges::equal(library.uniqueIds, uniqueIds)) return &library;
    }
    return nullptr;
}

// The compiled-in row of this identifier, or null. Its use links every
// class's code (the rows hold their factories); a program that must not link
// it reads descriptionOf instead.
inline const RegistryRow* findRow(std::string_view uniqueId) {
    for (const LibraryTable& library : kLibraries)
        for (const RegistryRow& row : library.rows)
            if (row.uniqueId == uniqueId) return &row;
    return nullptr;
}

// Each class's identifier and description, copied from the tables at compile
// time, so that a program that shows descriptions (qfhost info) links none of
// the classes' code.
struct DescribedClass {
    std::string_view uniqueId;
    const Description* description;
};
inline constexpr auto kDescribedClasses = [] {
    constexpr std::size_t count = [] {
        std::size_t n = 0;
        for (const LibraryTable& library : kLibraries) n += library.rows.size();
        return n;
    }();
    std::array<DescribedClass, count> classes{};
    std::size_t n = 0;
    for (const LibraryTable& library : kLibraries)
        for (const RegistryRow& row : library.rows) classes[n++] = {row.uniqueId, row.description};
    return classes;
}();

// The description of a class of these libraries, or null (a class of a
// library built from other sources).
inline const Description* descriptionOf(std::string_view uniqueId) {
    for (const DescribedClass& c : kDescribedClasses)
        if (c.uniqueId == uniqueId) return c.description;
    return nullptr;
}

}  // namespace quillfen::bundles
