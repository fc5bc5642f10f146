// SPDX-License-Identifier: GPL-3.0-or-later
// The saved state of an instance as JSON: written after a render, checked
// and applied entry by entry when loaded.
#include <climits>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Output.h"
#include "ParameterText.h"
#include "Plugins.h"
#include "TextFiles.h"

namespace quillfen::cli {

using namespace plogue::biduleSDK;

// Walks the parameters in the plug-in's own order and keeps those userSettable accepts, which is
// also what rejection asks for on the way back. The value is stored in the JSON type that matches
// the parameter: Real as a number, Integer and List as an integer, the rest as text.
nlohmann::json saveState(const Instance& instance) {
    nlohmann::json parameters = nlohmann::json::array();
    for (int32_t id : instance.parameterOrder()) {
        const host::Parameter p = instance.parameter(id);
        if (!userSettable(p)) continue;
        nlohmann::json entry = {{"id", id},
                                {"label", host::normalizeLabel(p.info.name)},
                                {"type", typeName(p.info.type)}};
        switch (p.info.type) {
            case Real: entry["value"] = p.real; break;
            case Integer:
            case List: entry["value"] = p.integer; break;
            default: entry["value"] = p.text; break;
        }
        // A list's item text is written beside its index for the reader of the file; loadState
        // goes by "value" and does not look at "item". An index outside the list is still saved,
        // just without the text.
        if (p.info.type == List && p.integer >= 0 && p.integer < static_cast<int32_t>(p.items.size()))
            entry["item"] = p.items[static_cast<std::size_t>(p.integer)];
        parameters.push_back(std::move(entry));
    }
    return {{"plugin", instance.uniqueId()}, {"parameters", parameters}};
}

namespace {

// Why a saved value cannot be applied to parameter `p`; empty when it can.
std::string rejection(const host::Parameter& p, const nlohmann::json& entry) {
    // The const operator[] must not be given a missing key, so loadState checks for "value" before
    // calling this.
    const nlohmann::json& v = entry["value"];
    if (!userSettable(p)) return "shown by the plug-in, not set";
    // "type" is optional, but where it is present it has to match, so a value saved for another
    // kind of parameter is refused before its range is looked at.
    if (entry.contains("type") && entry["type"] != typeName(p.info.type))
        return "type " + entry["type"].dump() + ", expected " + typeName(p.info.type);
    if (p.info.type == Real && !v.is_number()) return "value " + v.dump() + " is not a number";
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected as
    // well. Both bounds are allowed values.
    if (p.info.type == Real && !(v.get<double>() >= p.info.minValue && v.get<double>() <= p.info.maxValue))
        return "value " + v.dump() + " outside " + boundText(p.info.minValue) + " to " + boundText(p.info.maxValue);
    // A float is refused even when it is whole: 3 passes, 3.0 does not. The integer tests below
    // rely on this check having come first.
    if ((p.info.type == Integer || p.info.type == List) && !v.is_number_integer())
        return "value " + v.dump() + " is not an integer";
    // With 5 items the valid indexes are 0 to 4. The size is made signed before the subtraction,
    // so an empty list reports "0 to -1" rather than a huge number.
    if (p.info.type == List && (v.get<int64_t>() < 0 || v.get<int64_t>() >= static_cast<int64_t>(p.items.size())))
        return "item " + v.dump() + " outside 0 to " + std::to_string(static_cast<int>(p.items.size()) - 1);
    if (p.info.type == Integer && p.info.control == ControlSwitch && v.get<int64_t>() != 0 && v.get<int64_t>() != 1)
        return "value " + v.dump() + " is not a switch position (0 or 1)";
    // applyAccepted reads the value as int32_t, so 2147483648 is turned down here.
    if (p.info.type == Integer && (v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX))
        return "value " + v.dump() + " outside int32";
    if (p.info.type == Text && (!v.is_string() || v.get<std::string>().size() > kMaxParamTextLength))
        return "value is not a text of at most 23999 bytes";
    return {};
}

// An entry that passed rejection. The value pointer looks into the JSON given to loadState, which
// must stay alive and unchanged until applyAccepted is done.
struct Accepted {
    int32_t id;
    const nlohmann::json* value;
};

// Applied in the plug-in's record order, as a host restores a module.
void applyAccepted(Instance& instance, const std::vector<Accepted>& accepted) {
    // The outer loop follows the plug-in's order, so the order of entries in the file does not
    // matter between parameters. Two entries with the same id are both applied in file order, and
    // the later one wins.
    for (int32_t id : instance.parameterOrder()) {
        for (const Accepted& a : accepted) {
            if (a.id != id) continue;
            switch (instance.parameter(id).info.type) {
                case Real: instance.setReal(id, a.value->get<double>()); break;
                case Integer:
                case List: instance.setInt(id, a.value->get<int32_t>()); break;
                default: instance.setText(id, a.value->get<std::string>()); break;
            }
        }
    }
}

}  // namespace

// A state that is malformed as a whole or belongs to another plug-in throws, while a bad entry
// only adds a line to the returned list. Nothing is set until every entry has been judged, so the
// throws here leave the instance as it was.
std::vector<std::string> loadState(Instance& instance, const nlohmann::json& state) {
    if (!state.is_object() || !state.contains("plugin") || !state["plugin"].is_string())
        throw UsageError("not a saved state (no \"plugin\" identifier)");
    const std::string plugin = state["plugin"].get<std::string>();
    if (plugin != instance.uniqueId() && plugin != className(instance.uniqueId()))
        throw UsageError("saved state is for " + plugin + ", not " + instance.uniqueId());
    std::vector<std::string> rejected;
    std::vector<Accepted> accepted;
    const nlohmann::json empty = nlohmann::json::array();
    // Both choices are const lvalues, so this refers into the state without a copy. A state with
    // no "parameters" is valid and sets nothing.
    const nlohmann::json& parameters = state.contains("parameters") ? state["parameters"] : empty;
    if (!parameters.is_array()) throw UsageError("saved state: \"parameters\" is not a list");
    for (const nlohmann::json& entry : parameters) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_number_integer() ||
            !entry.contains("value")) {
            rejected.push_back("entry without an integer \"id\" and a \"value\": " + entry.dump());
            continue;
        }
        const int32_t id = entry["id"].get<int32_t>();
        if (!instance.hasParameter(id)) {
            rejected.push_back("id " + std::to_string(id) + ": no such parameter");
            continue;
        }
        const host::Parameter p = instance.parameter(id);
        const std::string why = rejection(p, entry);
        if (!why.empty()) {
            rejected.push_back(quoted(p) + ": " + why);
            continue;
        }
        accepted.push_back({id, &entry["value"]});
    }
    applyAccepted(instance, accepted);
    return rejected;
}

void saveStateFile(const Instance& instance, const std::string& path) {
    // The JSON text is complete before writeTextFile is entered, so a failure to serialise does
    // not touch the file.
    writeTextFile(path, saveState(instance).dump(2) + "\n");
}

void loadStateFile(Instance& instance, const std::string& path) {
    nlohmann::json state;
    // Only JSON errors are reworded here; those of readTextFile already begin with the path.
    try {
        state = nlohmann::json::parse(readTextFile(path));
    } catch (const nlohmann::json::exception& e) {
        throw ProcessingError(path + ": not a JSON state file (" + e.what() + ")");
    }
    std::vector<std::string> rejected;
    try {
        rejected = loadState(instance, state);
    } catch (const UsageError& e) {
        throw UsageError(path + ": " + e.what());
    }
    // Rejected entries are reported on stderr and the load still succeeds with the others.
    for (const std::string& line : rejected)
        std::fprintf(stderr, "%s%s: rejected %s\n", messagePrefix().c_str(), path.c_str(), line.c_str());
}

}  // namespace quillfen::cli
