// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpmixPresets.h"

#include <algorithm>
#include <string>

#include "Catalogue.h"

namespace quillfen::lv2 {

namespace {

// Compares class names exactly, which is stricter than CataloguePlugins::make(): a preset naming a
// plug-in in another case is not offered.
bool carried(const std::string& plugin) {
    const auto entries = catalogue();
    return std::any_of(entries.begin(), entries.end(),
                       [&](const CatalogueEntry& e) { return className(e.uniqueId) == plugin; });
}

}  // namespace

const std::vector<presets::Preset>& upmixPresets() {
    // Built on the first call and shared afterwards. If parsing throws, the static stays
    // uninitialised and the next call tries again.
    static const std::vector<presets::Preset> offered = [] {
        std::vector<presets::Preset> list;
        for (const EmbeddedPreset& e : embeddedPresets()) {
            // Parsing comes before the filter, so an unreadable file throws even if its graph
            // would have been left out.
            presets::Preset p = presets::parsePreset(std::string(e.text), std::string(e.fileName));
            if (std::all_of(p.graph.begin(), p.graph.end(), [](const presets::Node& n) { return carried(n.plugin); }))
                list.push_back(std::move(p));
        }
        return list;
    }();
    return offered;
}

int defaultUpmixPreset() {
    const auto& list = upmixPresets();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].name == "front") return static_cast<int>(i);
    // Also the result for an empty list, where 0 is no valid index.
    return 0;
}

}  // namespace quillfen::lv2
