// SPDX-License-Identifier: GPL-3.0-or-later
// list and info: what the libraries hold, as a host shows it.
#include <cstdio>

#include "Commands.h"
#include "Libraries.h"
#include "Output.h"
#include "ParameterText.h"

namespace quillfen::cli {

using namespace plogue::biduleSDK;

namespace {

// Menu levels are separated by tabs in the stored path, so "Effects\tDelay" prints as "Effects >
// Delay"; a path with no tab comes back unchanged.
std::string menuPathShown(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '\t') out += " > ";
        else out.push_back(c);
    }
    return out;
}

// "  -- comment" after a line, or nothing.
std::string besides(const char* comment) { return comment == nullptr ? "" : std::string("  -- ") + comment; }

// Null when the plug-in has no description; besides() turns that into an empty string, so callers
// need no check of their own.
const char* portComment(const Description* d, const std::string& name) {
    return d == nullptr ? nullptr : findPortComment(*d, name);
}

// Null in three cases: no description, no row for this id, or a row without a comment. All three
// print nothing after the parameter.
const char* parameterComment(const Description* d, int32_t id) {
    const Parameter* row = d == nullptr ? nullptr : findParameter(*d, id);
    return row == nullptr ? nullptr : row->comment;
}

// Indexed in printPorts by the number it also casts to PortKind, so the order here must follow the
// values 0 to 3 of that enum.
const char* const kKindNames[] = {"audio", "MIDI", "frequency", "magnitude"};

// The instance gives one flat list of names per direction but a port count per kind. `index`
// therefore runs on across the kinds while `p` restarts at 0 for each: with 2 audio, 1 MIDI and 2
// frequency ports, the second frequency port prints as number 1 and takes names[4]. This relies on
// the names being in the order of the kinds.
void printPorts(const Instance& instance, const Description* description, bool output, std::FILE* out) {
    const std::vector<std::string>& names = output ? instance.outputNames() : instance.inputNames();
    std::size_t index = 0;
    print(out, "%s:\n", output ? "outputs" : "inputs");
    bool any = false;
    for (int kind = 0; kind < 4; ++kind) {
        const uint32_t count = instance.count(static_cast<PortKind>(kind), output);
        for (uint32_t p = 0; p < count; ++p, ++index) {
            // A list with fewer names than ports gives an empty name, shown as "(no name)",
            // instead of a read past its end.
            const std::string name = index < names.size() ? names[index] : std::string();
            print(out, "  %-9s %2u  %s%s\n", kKindNames[kind], static_cast<unsigned>(p),
                  name.empty() ? "(no name)" : name.c_str(), besides(portComment(description, name)).c_str());
            any = true;
        }
    }
    if (!any) print(out, "  none\n");
}

}  // namespace

// Works from the registry entries alone and creates no instance itself, unlike showInfo.
void listPlugins(Bundles& bundles, const std::string& library, std::FILE* out) {
    for (Library* lib : bundles.select(library)) {
        print(out, "%s: %zu plug-ins\n", lib->path().c_str(), lib->registry().size());
        for (const RegistryEntry& e : lib->registry())
            print(out, "  %-14s %-30s %-16s %s\n", className(e.uniqueId).c_str(), e.uniqueId.c_str(),
                  e.registryName.c_str(), menuPathShown(e.menuPath).c_str());
    }
}

namespace {

// What a parameter takes: its range, items or kind of control.
std::string parameterDetail(const host::Parameter& p) {
    std::string detail;
    // Holds only the number formats; snprintf cuts a longer text to 255 characters. Item names are
    // appended to `detail` directly, so a long list is not cut.
    char text[256];
    switch (p.info.type) {
        case Real:
            std::snprintf(text, sizeof text, "%g to %g %s, default %g", p.info.minValue, p.info.maxValue, p.info.units,
                          p.info.defaultValue);
            detail = text;
            break;
        case List: {
            std::snprintf(text, sizeof text, "default %d, items:", p.info.defaultIndex);
            detail = text;
            // Items are numbered from 0, giving for example: default 1, items: 0 "Off", 1 "On".
            for (std::size_t i = 0; i < p.items.size(); ++i) {
                detail += i ? ", " : " ";
                detail += std::to_string(i);
                detail += " \"";
                detail += p.items[i];
                detail += '"';
            }
            break;
        }
        case Integer:
            // Any other control leaves the detail empty, and the line then ends after the enabled
            // state, or with the comment if there is one.
            detail = p.info.control == ControlSwitch      ? "switch"
                     : p.info.control == ControlButton    ? "push button"
                     : p.info.control == ControlIndicator ? "indicator, set by the plug-in"
                                                          : "";
            break;
        case Text: {
            // A display shows what the plug-in wrote there at init.
            std::string shown = host::normalizeLabel(p.text);
            // A text of 40 bytes is shown whole; one of 41 is cut to 37 and gets three dots, 40
            // again.
            if (shown.size() > 40) {
                shown.resize(37);
                shown += "...";
            }
            detail = p.info.control == ControlDisplay ? "display" : "text field";
            if (!shown.empty()) {
                detail += ": \"";
                detail += shown;
                detail += '"';
            }
            break;
        }
        default: break;
    }
    return detail;
}

}  // namespace

// Name, menu path and registry name come from the registry entry, but ports and parameters can
// only be asked of a live instance, so one is created for the printout and released on return.
void showInfo(Bundles& bundles, const std::string& plugin, std::FILE* out) {
    const Bundles::Found found = bundles.plugin(plugin);
    auto instance = found.library->create(found.entry->uniqueId, host::makeHostInfo());
    print(out, "%s (%s), \"%s\", menu %s\n", className(found.entry->uniqueId).c_str(), found.entry->uniqueId.c_str(),
          found.entry->registryName.c_str(), menuPathShown(found.entry->menuPath).c_str());
    // May be null: the ports and parameters are still listed, only without comments.
    const Description* description = bundles::descriptionOf(found.entry->uniqueId);
    if (description != nullptr && description->comment != nullptr) print(out, "  %s\n", description->comment);
    printPorts(*instance, description, false, out);
    printPorts(*instance, description, true, out);
    print(out, "parameters (record order):\n");
    for (int32_t id : instance->parameterOrder()) {
        const host::Parameter p = instance->parameter(id);
        const std::string detail = parameterDetail(p);
        // The widths pad but never cut, so a label longer than 34 characters pushes the rest of
        // its line to the right.
        print(out, "  %3d  %-34s %-7s %-8s %s%s\n", id, quotedLabel(p.info.name).c_str(), typeName(p.info.type),
              p.enabled ? "enabled" : "disabled", detail.c_str(), besides(parameterComment(description, id)).c_str());
    }
}

}  // namespace quillfen::cli
