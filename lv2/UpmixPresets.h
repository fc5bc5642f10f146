// SPDX-License-Identifier: GPL-3.0-or-later
// The presets the upmix plug-in of the bundle offers: the preset files of the
// source tree, compiled in at build time (EmbedPresets.cmake), those whose
// graph is made of plug-ins the bundle carries, by file name. The plug-in
// and the Turtle generator read the same list, so the preset control's
// values and its scale points cannot disagree.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "PresetFile.h"

namespace quillfen::lv2 {

struct EmbeddedPreset {
    std::string_view fileName;  // "wrap.json"
    std::string_view text;      // its JSON
};
std::span<const EmbeddedPreset> embeddedPresets();

// The offered presets, in file name order: the value of the preset control
// is an index into this list. Throws presets::PresetError for a file that
// does not read.
const std::vector<presets::Preset>& upmixPresets();

// The index of the preset a new instance starts with: "front" (qfhost
// upmix's default) when it is offered, else the first.
int defaultUpmixPreset();

}  // namespace quillfen::lv2
