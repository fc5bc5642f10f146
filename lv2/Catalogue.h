// The plug-in classes that the LV2 bundle carries, each with the code of its
// library linked in: every class of both libraries but the leveller TOLV2_1
// (its track list and measurements are texts that a two-pass workflow keeps
// between playbacks; LV2 control ports carry numbers only).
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
