// SPDX-License-Identifier: GPL-3.0-or-later
// The Turtle description of the bundle: manifest.ttl and one file per
// plug-in, written from the plans.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Plan.h"
#include "PresetFile.h"

namespace quillfen::lv2 {

// Who makes the bundle, under which licence, and its version: the same for
// every plug-in.
struct Release {
    std::string license;     // doap:license, a licence URI
    std::string maintainer;  // foaf:name of the doap:maintainer
    std::string homepage;    // foaf:homepage of the doap:maintainer
    int minorVersion = 0;    // lv2:minorVersion: even and not 0 for a release
    int microVersion = 0;    // lv2:microVersion
};

struct Described {
    Plan plan;
    std::string name;      // doap:name: the registry name
    std::string lv2Class;  // plug-in class in the lv2: vocabulary, e.g. "AnalyserPlugin"
    std::string comment;   // rdfs:comment: what the plug-in does, or empty
    Release release;
};

std::string manifestTurtle(const std::vector<Described>& plugins, const std::string& binary);
std::string pluginTurtle(const Described& plugin);

// An LV2 preset (pset:Preset) of one plug-in: a preset file whose graph is
// that plug-in alone, as values of its control inputs. The file's routing of
// the outputs and its stages after the graph are qfhost's, not the plug-in's.
struct PresetValue {
    std::string symbol;  // the port's lv2:symbol
    float value;         // pset:value
};
struct Lv2Preset {
    std::string uri, fileName;        // the preset's URI; its Turtle file in the bundle
    std::string label, comment;       // rdfs:label (the preset's name), rdfs:comment (what it is for)
    std::string pluginUri;            // lv2:appliesTo
    std::vector<PresetValue> values;  // each parameter it sets and the STFT shape (spectral), in port order
};

// The LV2 preset of `preset` when its graph is one plug-in of `plugins`, or
// nothing. Throws PresetError when a parameter label or value does not fit
// the plug-in's plan.
std::optional<Lv2Preset> lv2Preset(const presets::Preset& preset, const std::vector<Described>& plugins);
std::string presetTurtle(const Lv2Preset& preset);
// The manifest's statements of the presets, to follow manifestTurtle's.
std::string presetManifestTurtle(const std::vector<Lv2Preset>& presets);

}  // namespace quillfen::lv2
