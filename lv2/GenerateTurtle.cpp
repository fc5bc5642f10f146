// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the Turtle files of the LV2 bundle at build time.
//
// Usage: qf_lv2_turtle BUNDLE_DIR BINARY LIBRARY...
//
// Reads the registry of every built plug-in library through our host layer,
// sets up an instance of each class the bundle carries (the rows of the
// compiled-in registries that name an LV2 class) exactly as the adapter does,
// and writes manifest.ttl and CLASS.ttl from its plan. Removes every other
// .ttl file of the bundle (a class dropped since the last build). Fails when
// a built registry holds a class that no compiled-in one does, or a class
// the bundle carries is in no built library, so that the Turtle describes
// the classes the libraries hold.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

#include "BiduleHost.h"
#include "Libraries.h"
#include "Plan.h"
#include "PluginHost.h"
#include "Turtle.h"
#include "Upmix51.h"
#include "UpmixPresets.h"

namespace {

using namespace quillfen::lv2;

void write(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path temporary = path.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) throw std::runtime_error(temporary.string() + ": cannot write");
    }
    std::filesystem::rename(temporary, path);
}

// The bundle's licence, maker and version (the minor and micro numbers of
// the project's version, which the build passes in).
Release release() {
    static_assert(QF_LV2_MINOR_VERSION > 0 && QF_LV2_MINOR_VERSION % 2 == 0,
                  "LV2 hosts take an odd or 0 minor version for a development one");
    return {"https://spdx.org/licenses/GPL-3.0-or-later", "Quillfen", "https://www.quillfen.com", QF_LV2_MINOR_VERSION,
            QF_LV2_MICRO_VERSION};
}

// The plan of one carried class named `name` (as the built library names
// it), with the comments of its compiled-in description.
Described describe(const CatalogueEntry& entry, const std::string& name, const quillfen::RegistryRow& row) {
    PluginHost host(entry, quillfen::host::makeHostInfo(512, 48000.0));
    Described d{makePlan(host), name, std::string(entry.lv2Class), "", release()};
    describePorts(d.plan, host);
    if (row.description != nullptr) {
        addComments(d.plan, host, *row.description);
        if (row.description->comment != nullptr) d.comment = row.description->comment;
    }
    return d;
}

// The classes of the built libraries that the bundle carries, in library
// order, then registry order, each with its plan.
std::vector<Described> describeCarried(char** libraries, int count) {
    std::vector<Described> plugins;
    std::set<std::string> registered;
    for (int a = 0; a < count; ++a) {
        quillfen::host::Library library(libraries[a]);
        for (const quillfen::host::RegistryEntry& row : library.registry()) {
            const quillfen::RegistryRow* compiled = quillfen::bundles::findRow(row.uniqueId);
            if (compiled == nullptr)
                throw std::runtime_error(row.uniqueId + " of " + libraries[a] + " is in no compiled-in registry");
            registered.insert(row.uniqueId);
            const CatalogueEntry* entry = findEntry(row.uniqueId);
            if (entry == nullptr) continue;  // a row without an LV2 class
            plugins.push_back(describe(*entry, row.registryName, *compiled));
        }
    }
    for (const CatalogueEntry& e : catalogue()) {
        if (!registered.count(std::string(e.uniqueId)))
            throw std::runtime_error(std::string(e.uniqueId) + " is in no built library's registry");
    }
    // The bundle's own plug-in, after the libraries' rows. Making one checks
    // that every offered preset's graph is made at a usual rate.
    Upmix51 check(48000.0);
    plugins.push_back({upmixPlan(), "Upmix 5.1", "SpatialPlugin",
                       "Stereo to 5.1 (LF RF C LFE LS RS) through a preset's graph of our spectral plug-ins, an "
                       "LFE crossover, a surround delay and a gain: qfhost upmix --no-match-loudness, bit for bit, "
                       "after its latency.",
                       release()});
    return plugins;
}

// Upmix51's LV2 preset of offered preset `index`: the graph, the LFE, the
// delay and the gain of its file.
Lv2Preset upmixPreset(std::size_t index, const Plan& plan) {
    const quillfen::presets::Preset& preset = upmixPresets()[index];
    const std::string project = plan.uri.substr(0, plan.uri.size() - plan.className.size());
    const float hz = static_cast<float>(preset.after.lfeCrossoverHz.value_or(kLfeDefaultHz));
    if (hz < kLfeMinHz || hz > kLfeMaxHz || preset.after.surroundDelayMs > kMaxDelayMs ||
        preset.after.gainDb < kMinGainDb || preset.after.gainDb > kMaxGainDb)
        throw quillfen::presets::PresetError(preset.path.string() + ": after: expected an LFE crossover of 40 to " +
                                             "250 Hz, a delay up to 30 ms and a gain of -24 to +24 dB");
    return {project + "presets/" + plan.className + "/" + preset.name,
            "preset_" + plan.className + "_" + preset.name + ".ttl",
            preset.name,
            preset.purpose,
            plan.uri,
            {{plan.ports[kPresetPort].symbol, static_cast<float>(index)},
             {plan.ports[kLfeOnPort].symbol, preset.after.lfeCrossoverHz ? 1.0f : 0.0f},
             {plan.ports[kLfeHzPort].symbol, hz},
             {plan.ports[kDelayPort].symbol, static_cast<float>(preset.after.surroundDelayMs)},
             {plan.ports[kGainPort].symbol, static_cast<float>(preset.after.gainDb)}}};
}

// Whether a compiled-in registry holds a class of this name.
bool inLibraries(const std::string& name) {
    for (const quillfen::LibraryTable& library : quillfen::bundles::kLibraries)
        for (const quillfen::RegistryRow& row : library.rows)
            if (className(row.uniqueId) == name) return true;
    return false;
}

// Writes the LV2 preset of every preset file whose graph is one plug-in the
// bundle carries, adds them to `written`, and returns their statements for
// the manifest. A graph of one plug-in that no library holds is an error.
std::string writePresets(const std::filesystem::path& bundle, const std::vector<Described>& plugins,
                         std::set<std::filesystem::path>& written) {
    std::vector<Lv2Preset> presets;
    for (const quillfen::presets::Preset& preset : quillfen::presets::readPresets(QF_PRESETS_DIR)) {
        const std::optional<Lv2Preset> lv2 = lv2Preset(preset, plugins);
        if (!lv2) {
            const std::string& plugin = preset.graph.front().plugin;
            if (!inLibraries(plugin))
                throw quillfen::presets::PresetError(preset.path.string() + ": graph[0].plugin: expected a class of " +
                                                     "the plug-in libraries, found \"" + plugin + "\"");
            continue;
        }
        write(bundle / lv2->fileName, presetTurtle(*lv2));
        written.insert(bundle / lv2->fileName);
        presets.push_back(*lv2);
    }
    for (std::size_t k = 0; k < upmixPresets().size(); ++k) {
        const Lv2Preset upmix = upmixPreset(k, plugins.back().plan);
        write(bundle / upmix.fileName, presetTurtle(upmix));
        written.insert(bundle / upmix.fileName);
        presets.push_back(upmix);
    }
    return presetManifestTurtle(presets);
}

// Writes every file of the bundle and removes the .ttl files it no longer has.
void writeBundle(const std::filesystem::path& bundle, const std::vector<Described>& plugins,
                 const std::string& binary) {
    std::filesystem::create_directories(bundle);
    std::set<std::filesystem::path> written = {bundle / "manifest.ttl"};
    for (const Described& plugin : plugins) {
        const std::filesystem::path path = bundle / (plugin.plan.className + ".ttl");
        write(path, pluginTurtle(plugin));
        written.insert(path);
    }
    write(bundle / "manifest.ttl", manifestTurtle(plugins, binary) + writePresets(bundle, plugins, written));
    std::vector<std::filesystem::path> stale;
    for (const auto& file : std::filesystem::directory_iterator(bundle)) {
        if (file.path().extension() == ".ttl" && !written.count(file.path())) stale.push_back(file.path());
    }
    for (const auto& path : stale) std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: " << argv[0] << " BUNDLE_DIR BINARY LIBRARY...\n";
        return 2;
    }
    try {
        writeBundle(argv[1], describeCarried(argv + 3, argc - 3), argv[2]);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << argv[0] << ": " << e.what() << "\n";
        return 1;
    }
}
