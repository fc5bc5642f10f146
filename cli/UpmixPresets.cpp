// SPDX-License-Identifier: GPL-3.0-or-later
// Finding and listing the upmix presets.
#include <filesystem>
#include <system_error>

#include "Output.h"
#include "Upmix.h"

namespace quillfen::cli {

namespace fs = std::filesystem;

// Works out the preset directory from where the program is. A program at /usr/bin/qfhost gives
// /usr/bin/../share/quillfen/presets, normalised to /usr/share/quillfen/presets; if that is no
// directory, the path compiled in is returned without being tested.
std::string defaultPresetDir(const char* argv0) {
    const fs::path exe = programPath(argv0);
    std::error_code ec;
    const fs::path installed = (exe.parent_path() / "../share/quillfen/presets").lexically_normal();
    // An empty program path would leave a path relative to the working directory, so it is ruled
    // out first. With the error code, a failed look counts as false and does not throw.
    if (!exe.empty() && fs::is_directory(installed, ec)) return installed.string();
    return QF_SOURCE_PRESET_DIR;
}

namespace {

// A separator or a .json ending makes the text a path: "mine.json" is a file in the working
// directory, "wrap" a name. The text must be longer than the ending, so ".json" alone is still a
// name.
bool isPath(const std::string& s) {
    if (s.find('/') != std::string::npos || s.find('\\') != std::string::npos) return true;
    return s.size() > 5 && s.compare(s.size() - 5, 5, ".json") == 0;
}

// Serves findPreset's error message only, so an unreadable directory gives "none" here and the
// user still sees the message about the preset asked for.
std::string knownNames(const std::string& dir) {
    std::string names;
    try {
        for (const presets::Preset& p : presets::readPresets(dir)) names += (names.empty() ? "" : ", ") + p.name;
    } catch (const presets::PresetError&) {
    }
    return names.empty() ? "none" : names;
}

}  // namespace

presets::Preset findPreset(const std::string& nameOrPath, const std::string& dir) {
    fs::path file = nameOrPath;
    if (!isPath(nameOrPath)) {
        file = fs::path(dir) / (nameOrPath + ".json");
        std::error_code ec;
        // Only a name is looked up beforehand, to answer with the presets there are. A path goes
        // straight to readPreset, whose error then becomes a usage error.
        if (!fs::exists(file, ec))
            throw UsageError("no preset '" + nameOrPath + "' in " + dir + " (there: " + knownNames(dir) +
                             "); give --preset NAME or the path of a preset file");
    }
    try {
        return presets::readPreset(file);
    } catch (const presets::PresetError& e) {
        throw UsageError(e.what());
    }
}

void listPresets(const std::string& dir, std::FILE* out) {
    std::vector<presets::Preset> all;
    try {
        all = presets::readPresets(dir);
    } catch (const presets::PresetError& e) {
        throw ProcessingError(e.what());
    }
    // The longest name sets the column width, so all the purposes start in the same column.
    std::size_t width = 0;
    for (const presets::Preset& p : all) width = std::max(width, p.name.size());
    for (const presets::Preset& p : all)
        print(out, "%-*s  %s\n", static_cast<int>(width), p.name.c_str(), p.purpose.c_str());
    if (all.empty()) print(out, "no presets in %s\n", dir.c_str());
}

}  // namespace quillfen::cli
