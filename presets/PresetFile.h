// SPDX-License-Identifier: GPL-3.0-or-later
// The preset files (presets/*.json, installed to share/quillfen/presets):
// one preset per file, a small graph of our plug-ins around the STFT and the
// stages after it. docs/presets.md describes the format. This reader checks
// the shape of a file only; whether a class, a parameter label or an output
// exists is for its user (the LV2 Turtle generator, qfhost) to check against
// the plug-in's description.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillfen::presets {

// What is wrong with a file, as "PATH: FIELD: expected WHAT, found WHAT".
class PresetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One parameter value, by the parameter's label ("Mag/Freq Ratio"): a
// number (a Real, or a switch: true is 1, false 0) or a list item's text.
struct Setting {
    std::string label;
    double number = 0.0;  // when item is empty
    std::string item;     // a list item's text ("Sum"), or empty
};

// One plug-in of the graph. Every plug-in takes the stereo input.
struct Node {
    std::string plugin;             // class name, e.g. "Sextant4_6"
    std::vector<Setting> settings;  // in file order; a parameter not named keeps its default
    // Which of its output channels (as qfhost render names them, e.g. "LS")
    // becomes which channel of the result (LF RF C LFE LS RS), in file order.
    std::vector<std::pair<std::string, std::string>> outputs;
};

// The stages after the graph, in this order: the LFE crossover, the
// surround delay, the gain.
struct After {
    std::optional<double> lfeCrossoverHz;  // Hz, > 0; none: no LFE is derived
    double surroundDelayMs = 0.0;          // ms, >= 0, on LS and RS
    double gainDb = 0.0;                   // dB, on every channel
};

struct Preset {
    std::filesystem::path path;  // the file it was read from
    std::string name;            // the file name without .json
    std::string purpose;         // one line: what it is for
    int fftSize = 0;             // 512 ... 16384, a power of two
    int overlap = 0;             // 2, 4, 8 or 16
    std::vector<Node> graph;     // at least one plug-in
    After after;
};

// The channels of the result, in file order.
inline constexpr const char* kResultChannels[] = {"LF", "RF", "C", "LFE", "LS", "RS"};

// Reads a preset from `text`, naming `path` in errors. Throws PresetError.
Preset parsePreset(const std::string& text, const std::filesystem::path& path);

// Reads the file. Throws PresetError (also when it cannot be read).
Preset readPreset(const std::filesystem::path& path);

// Every *.json file of the folder, by name. Throws PresetError.
std::vector<Preset> readPresets(const std::filesystem::path& folder);

}  // namespace quillfen::presets
