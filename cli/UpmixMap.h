// SPDX-License-Identifier: GPL-3.0-or-later
// The placement map of a preset (`qfhost upmix --map`): the preset run
// in-process through its graph on the bench's material (UpmixMeasure.h),
// and a picture of where a panned source lands as it moves from hard left
// to hard right. On the left, the share of each speaker against the stereo
// position; on the right, a speaker circle seen from above (front at the
// top, the listener's left on the left) with the energy vector of each
// position: its direction is where the source is heard, its length how
// focused it is (the rim: one speaker alone; the middle: all round). Below,
// the figures the bench prints for the preset.
//
// In the SVG each speaker's curve and the path of the energy vectors are
// stroked paths with round caps (as in the meter plots, so a script can
// count them), and each speaker of the circle is one filled square with a
// bevelled outline, drawn with nothing else so.
#pragma once

#include <string>

#include "Plot.h"
#include "Plugins.h"
#include "PresetFile.h"
#include "UpmixGraph.h"
#include "UpmixMeasure.h"

namespace quillfen::cli {

// The material's rate and segment length for a map: 48 kHz, 2 s a segment.
inline constexpr double kMapRate = 48000.0, kMapSegmentSeconds = 2.0;

// Runs `preset` (with `stages`) over the material at kMapRate and measures
// the result, the graph's latency removed. Throws as UpmixGraph does.
UpmixFigures measurePreset(Bundles& bundles, const presets::Preset& preset, const UpmixStages& stages);

// The picture, titled with the preset's name and purpose.
std::string renderUpmixMap(const presets::Preset& preset, const UpmixFigures& figures, PlotFormat format);

// Measures, renders and writes it to `path` (.png or .svg; a temporary name
// beside it, then renamed; with `noClobber` never over an existing file).
void writeUpmixMap(Bundles& bundles, const presets::Preset& preset, const UpmixStages& stages, const std::string& path,
                   bool noClobber);

}  // namespace quillfen::cli
