// SPDX-License-Identifier: GPL-3.0-or-later
// upmix: a stereo file to 5.1 (or 5.0) through a preset's graph of our
// plug-ins (UpmixGraph), with the LFE crossover, the surround delay, the
// loudness match and the fold-down check.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "Plugins.h"
#include "PresetFile.h"
#include "SharedOptions.h"

namespace quillfen::cli {

// The preset used when --preset is not given.
inline constexpr const char* kDefaultPreset = "front";
// The ranges the command line accepts.
inline constexpr double kMinLfeHz = 40.0, kMaxLfeHz = 250.0;
inline constexpr double kMaxSurroundDelayMs = 30.0;
// Below this rate an LFE crossover of up to 250 Hz cannot be served.
inline constexpr double kMinUpmixRate = 8000.0;

// Of the shared options upmix takes --channels, --format, --no-dither,
// --type, -n, --json, --raw, --start, --duration and -q.
struct UpmixOptions : SharedOptions {
    std::string inputPath, outputPath;
    std::string preset = kDefaultPreset;    // a name among the installed presets, or a file's path
    std::string layout = "5.1";             // "5.1" or "5.0"
    std::string lfe;                        // "off", Hz, or empty: the preset's
    std::optional<double> surroundDelayMs;  // ms; none: the preset's
    bool matchLoudness = true;
    bool listPresets = false;
    std::string presetDir;  // where names are looked up (main.cpp sets defaultPresetDir())
};

void upmix(Bundles& bundles, const UpmixOptions& options, std::FILE* out);

// Where qfhost finds the presets: share/quillfen/presets beside an installed
// qfhost (../share/quillfen/presets from its own directory, that of argv0
// where the system cannot say), else the source tree's presets/ that the
// build was made from.
std::string defaultPresetDir(const char* argv0);

// --preset: a path (it holds a '/' or ends in ".json") or a name in `dir`.
// Throws UsageError for an unknown name (listing those there) and for a
// malformed file (the reader's path, field and what was expected).
presets::Preset findPreset(const std::string& nameOrPath, const std::string& dir);

// --list-presets: one line each, name and purpose.
void listPresets(const std::string& dir, std::FILE* out);

}  // namespace quillfen::cli
