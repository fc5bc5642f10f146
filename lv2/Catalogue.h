// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in classes that the LV2 bundle carries, each with the code of its
// library linked in: the rows of both libraries' registries that name an LV2
// class, in library order, then registry order.
#pragma once

#include <span>
#include <string_view>

#include "Registry.h"

namespace quillfen::lv2 {

struct CatalogueEntry {
    std::string_view uniqueId;  // as in the library's registry
    PluginFactory create;
    std::string_view lv2Class;  // plug-in class in the lv2: vocabulary, e.g. "AnalyserPlugin"
};

std::span<const CatalogueEntry> catalogue();
// The entry with this identifier; null when the bundle does not carry it.
const CatalogueEntry* findEntry(std::string_view uniqueId);
// The class name of an identifier: the part after the last '.'.
std::string_view className(std::string_view uniqueId);

// One project URI; each plug-in's URI is it followed by the class name.
inline constexpr std::string_view kProjectUri = "https://www.quillfen.com/lv2/";

}  // namespace quillfen::lv2
