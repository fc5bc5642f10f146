/*
 * Turns what a user types or has saved into loaded libraries, plug-in entries and parameter
 * values. Bundles loads library files on demand and keeps them, so the pointers it hands out last
 * as long as it does. Values reach an instance by two paths, a single NAME=VALUE text or a saved
 * JSON state. Both check against the parameter's own description before setting anything, and both
 * leave out what a user cannot set. Errors in the typed text or the state are thrown as
 * UsageError, and a library that fails to load as ProcessingError; a bad entry inside a state only
 * gives a line in a list.
 */
#include "Plugins.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "AudioFile.h"

namespace quillfen::cli {

using namespace plogue::biduleSDK;
namespace fs = std::filesystem;

namespace {

// File names without directory or suffix, in search order: plugin() takes the first library that
// knows a name. The error text in select() spells these names out and has to change with them.
const char* const kLibraryFiles[] = {"Tolv2_1", "Corvel4_6"};

std::string lower(std::string s) {
    // Works byte by byte. The unsigned char parameter matters, since std::tolower is undefined for
    // the negative values a plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// "Tolv 2.1", "tolv2.1", "Tolv2_1" and "tolv" all name the same library.
std::string libraryKey(const std::string& name) {
    std::string key;
    for (char c : lower(name))
        if (std::isalnum(static_cast<unsigned char>(c))) key.push_back(c);
    return key;
}

// The whole text must be a finite number: "3dB" fails because strtod stops at the 'd', "1e999"
// because errno is set, and "inf" or "nan" at the isfinite test. `value` may be overwritten even
// when the result is false.
bool parseDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end != nullptr && *end == '\0' && std::isfinite(value);
}

// Decimal only, and the whole text must be used up. The value is read as long long so that
// 3000000000 is seen to be out of range instead of being cut to 32 bits. On failure `value` keeps
// what the caller put there, which the List case of applySetting relies on.
bool parseInt(const std::string& text, int32_t& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

std::string number(double v) {
    char text[64];
    // %g drops trailing zeros, so a limit of 20.0 reads "20" and 0.25 stays "0.25".
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string quoted(const host::Parameter& p) { return "\"" + host::normalizeLabel(p.info.name) + "\" (id " + std::to_string(p.info.id) + ")"; }

std::string itemList(const host::Parameter& p) {
    std::string out;
    for (std::size_t i = 0; i < p.items.size(); ++i) out += (i ? ", " : "") + std::to_string(i) + " \"" + p.items[i] + "\"";
    return out;
}

// Parameters the plug-in writes for the user to read, and push buttons: a
// host neither lets a user set them nor restores them.
bool userSettable(const host::Parameter& p) {
    return p.info.control != ControlDisplay && p.info.control != ControlIndicator && p.info.control != ControlButton;
}

}  // namespace

// "a.b.Name" gives "Name"; an identifier without a dot is returned whole.
std::string className(const std::string& uniqueId) {
    const std::size_t dot = uniqueId.rfind('.');
    return dot == std::string::npos ? uniqueId : uniqueId.substr(dot + 1);
}

// These words are written into saved states and compared again by loadState, so a changed spelling
// makes it reject the entries of existing files.
const char* typeName(int32_t type) {
    switch (type) {
        case Real: return "Real";
        case Text: return "Text";
        case Integer: return "Integer";
        case List: return "List";
        default: return "?";
    }
}

Bundles::Bundles(const std::string& directory) : directory_(directory) {}

// Looks for the path among the loaded libraries first, compared as plain text, so another spelling
// of the same path loads it again. The reference stays valid when loaded_ grows, because the
// vector moves the unique_ptrs and not the libraries.
Library& Bundles::load(const std::string& path) {
    for (auto& library : loaded_)
        if (library->path() == path) return *library;
    // With an error code, exists() returns false instead of throwing, so a path that cannot be
    // examined ends in the same message.
    std::error_code ec;
    if (!fs::exists(path, ec)) throw ProcessingError(path + ": no such library (build the project, or give --lib-dir)");
    try {
        loaded_.push_back(std::make_unique<Library>(path));
    } catch (const host::HostError& e) {
        throw ProcessingError(e.what());
    }
    return *loaded_.back();
}

std::vector<Library*> Bundles::all() {
    std::vector<Library*> out;
    for (const char* file : kLibraryFiles) out.push_back(&load(directory_ + "/" + file + QF_BUNDLE_SUFFIX));
    return out;
}

std::vector<Library*> Bundles::select(const std::string& name) {
    if (name.empty()) return all();
    const std::string key = libraryKey(name);
    for (const char* file : kLibraryFiles) {
        // For "Tolv2_1" the file key is "tolv21" and the word "tolv". Thus "Tolv 2.1" and "TOLV"
        // both match, while "tolv3" matches neither and goes on to the path test.
        const std::string fileKey = libraryKey(file);
        std::string word;  // "tolv", "corvel"
        for (char c : fileKey)
            if (std::isalpha(static_cast<unsigned char>(c))) word.push_back(c);
        if (key == fileKey || key == word) return {&load(directory_ + "/" + file + QF_BUNDLE_SUFFIX)};
    }
    std::error_code ec;
    // A name with a '/' is taken as a path even if nothing is there, so that load() reports the
    // missing file. A bare name counts as a path only if it exists, and only after the built-in
    // names have had their turn.
    if (name.find('/') != std::string::npos || fs::exists(name, ec)) return {&load(name)};
    throw UsageError("unknown library '" + name + "'; use Tolv2_1, Corvel4_6 or the path of a library file");
}

Bundles::Found Bundles::plugin(const std::string& name) {
    std::string known;
    // all() loads every listed library before the search starts, so one missing library file fails
    // the lookup even for a plug-in in the other.
    for (Library* library : all()) {
        if (const RegistryEntry* entry = library->find(name)) return {library, entry};
        for (const RegistryEntry& e : library->registry()) known += (known.empty() ? "" : ", ") + className(e.uniqueId);
    }
    throw UsageError("unknown plug-in '" + name + "'; known: " + known);
}

void applySetting(Instance& instance, const std::string& setting) {
    // Split at the first '=', so the value may hold more of them: "Title=a=b" sets "Title" to
    // "a=b".
    const std::size_t eq = setting.find('=');
    if (eq == std::string::npos) throw UsageError("--set '" + setting + "': write NAME=VALUE");
    const std::string name = setting.substr(0, eq), value = setting.substr(eq + 1);
    // A negative id means not found. The loop below then takes the first label that matches
    // without regard to case, and its id < 0 test keeps later ones from replacing it.
    int32_t id = instance.findParameter(name);
    // Labels match in any case too, as list items do ("pan angle").
    for (int32_t i : instance.parameterOrder())
        if (id < 0 && lower(host::normalizeLabel(instance.parameter(i).info.name)) == lower(host::normalizeLabel(name))) id = i;
    if (id < 0) {
        std::string known;
        for (int32_t i : instance.parameterOrder()) {
            const host::Parameter p = instance.parameter(i);
            if (userSettable(p)) known += (known.empty() ? "" : ", ") + ("\"" + host::normalizeLabel(p.info.name) + "\"");
        }
        throw UsageError(className(instance.uniqueId()) + " has no parameter '" + name + "'; parameters: " + known);
    }
    const host::Parameter p = instance.parameter(id);
    if (!userSettable(p)) throw UsageError("parameter " + quoted(p) + " is shown by the plug-in and cannot be set");
    switch (p.info.type) {
        case Real: {
            double v = 0.0;
            // Both limits are allowed values. parseDouble comes first, so the range is compared
            // only once v holds a number.
            if (!parseDouble(value, v) || v < p.info.minValue || v > p.info.maxValue)
                throw UsageError("parameter " + quoted(p) + ": '" + value + "' is not a number from " + number(p.info.minValue) +
                                 " to " + number(p.info.maxValue) + (p.info.units[0] ? std::string(" ") + p.info.units : ""));
            instance.setReal(id, v);
            break;
        }
        case Integer: {
            int32_t v = 0;
            if (p.info.control == ControlSwitch) {
                // A switch is off or on: the plug-ins read any other value as
                // on, which a typo should not silently become.
                const std::string text = lower(value);
                if (text == "off") v = 0;
                else if (text == "on") v = 1;
                else if (!parseInt(value, v) || (v != 0 && v != 1))
                    throw UsageError("parameter " + quoted(p) + ": '" + value + "' is not a switch position: 0 or 1 (off or on)");
            } else if (!parseInt(value, v)) {
                throw UsageError("parameter " + quoted(p) + ": '" + value + "' is not an integer");
            }
            instance.setInt(id, v);
            break;
        }
        case List: {
            // -1 stands for no match. Item texts are tried before the index: with the items "1",
            // "2" and "4", the value "2" picks the second item, index 1, and not index 2. If two
            // items differ only in case, the later one wins.
            int32_t v = -1;
            for (std::size_t i = 0; i < p.items.size(); ++i)
                if (lower(p.items[i]) == lower(value)) v = static_cast<int32_t>(i);
            // parseInt may have stored an index outside the list, such as 7 with three items, so v
            // goes back to -1 to reach the error below.
            if (v < 0 && parseInt(value, v) && (v < 0 || v >= static_cast<int32_t>(p.items.size()))) v = -1;
            if (v < 0) throw UsageError("parameter " + quoted(p) + ": unknown item '" + value + "'; items: " + itemList(p));
            instance.setInt(id, v);
            break;
        }
        case Text:
            // The length is counted in bytes, not characters. The message has its own figure for
            // the limit, here and in loadState, to be kept in step with kMaxParamTextLength.
            if (value.size() > kMaxParamTextLength) throw UsageError("parameter " + quoted(p) + ": text longer than 23999 bytes");
            instance.setText(id, value);
            break;
        default: throw UsageError("parameter " + quoted(p) + " has an unknown type");
    }
}

nlohmann::json saveState(const Instance& instance) {
    nlohmann::json parameters = nlohmann::json::array();
    for (int32_t id : instance.parameterOrder()) {
        const host::Parameter p = instance.parameter(id);
        if (!userSettable(p)) continue;
        nlohmann::json entry = {{"id", id}, {"label", host::normalizeLabel(p.info.name)}, {"type", typeName(p.info.type)}};
        switch (p.info.type) {
            case Real: entry["value"] = p.real; break;
            case Integer:
            case List: entry["value"] = p.integer; break;
            default: entry["value"] = p.text; break;
        }
        // The item text is for people reading the file; loadState goes by "value" and reads
        // neither "item" nor "label". The range test guards the index into items.
        if (p.info.type == List && p.integer >= 0 && p.integer < static_cast<int32_t>(p.items.size())) entry["item"] = p.items[static_cast<std::size_t>(p.integer)];
        parameters.push_back(std::move(entry));
    }
    return {{"plugin", instance.uniqueId()}, {"parameters", parameters}};
}

// Works in two passes, first checking every entry and then setting values. A UsageError from the
// checks therefore leaves the instance as it was.
std::vector<std::string> loadState(Instance& instance, const nlohmann::json& state) {
    if (!state.is_object() || !state.contains("plugin") || !state["plugin"].is_string())
        throw UsageError("not a saved state (no \"plugin\" identifier)");
    const std::string plugin = state["plugin"].get<std::string>();
    if (plugin != instance.uniqueId() && plugin != className(instance.uniqueId()))
        throw UsageError("saved state is for " + plugin + ", not " + instance.uniqueId());
    std::vector<std::string> rejected;
    struct Accepted {
        int32_t id;
        // Points into `state`, which the caller keeps alive and unchanged during the call.
        const nlohmann::json* value;
    };
    std::vector<Accepted> accepted;
    // A named array, so that the reference below can bind to it or to the state's own list without
    // a copy.
    const nlohmann::json empty = nlohmann::json::array();
    const nlohmann::json& parameters = state.contains("parameters") ? state["parameters"] : empty;
    if (!parameters.is_array()) throw UsageError("saved state: \"parameters\" is not a list");
    for (const nlohmann::json& entry : parameters) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_number_integer() || !entry.contains("value")) {
            rejected.push_back("entry without an integer \"id\" and a \"value\": " + entry.dump());
            continue;
        }
        const int32_t id = entry["id"].get<int32_t>();
        if (!instance.hasParameter(id)) {
            rejected.push_back("id " + std::to_string(id) + ": no such parameter");
            continue;
        }
        const host::Parameter p = instance.parameter(id);
        const nlohmann::json& v = entry["value"];
        // The first test that fails gives the reason. Order matters: the JSON type is tested
        // before the get calls, which throw on a value of the wrong type. Integers are compared as
        // int64_t, so a large one is refused before it is narrowed to int32_t. A missing "type" is
        // accepted, a wrong one is not.
        std::string why;
        if (!userSettable(p)) why = "shown by the plug-in, not set";
        else if (entry.contains("type") && entry["type"] != typeName(p.info.type)) why = "type " + entry["type"].dump() + ", expected " + typeName(p.info.type);
        else if (p.info.type == Real && !v.is_number()) why = "value " + v.dump() + " is not a number";
        else if (p.info.type == Real && !(v.get<double>() >= p.info.minValue && v.get<double>() <= p.info.maxValue))
            why = "value " + v.dump() + " outside " + number(p.info.minValue) + " to " + number(p.info.maxValue);
        else if ((p.info.type == Integer || p.info.type == List) && !v.is_number_integer()) why = "value " + v.dump() + " is not an integer";
        else if (p.info.type == List && (v.get<int64_t>() < 0 || v.get<int64_t>() >= static_cast<int64_t>(p.items.size())))
            why = "item " + v.dump() + " outside 0 to " + std::to_string(static_cast<int>(p.items.size()) - 1);
        else if (p.info.type == Integer && p.info.control == ControlSwitch && v.get<int64_t>() != 0 && v.get<int64_t>() != 1)
            why = "value " + v.dump() + " is not a switch position (0 or 1)";
        else if (p.info.type == Integer && (v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX)) why = "value " + v.dump() + " outside int32";
        else if (p.info.type == Text && (!v.is_string() || v.get<std::string>().size() > kMaxParamTextLength)) why = "value is not a text of at most 23999 bytes";
        if (!why.empty()) {
            rejected.push_back(quoted(p) + ": " + why);
            continue;
        }
        accepted.push_back({id, &v});
    }
    // Applied in the plug-in's record order, as a host restores a module.
    for (int32_t id : instance.parameterOrder()) {
        // Entries that repeat an id are applied in file order, so the last one stays.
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
    return rejected;
}

void saveStateFile(const Instance& instance, const std::string& path) { writeTextFile(path, saveState(instance).dump(2) + "\n"); }

void loadStateFile(Instance& instance, const std::string& path) {
    nlohmann::json state;
    try {
        // Only JSON errors are caught here; an error from reading the file passes through as it
        // is.
        state = nlohmann::json::parse(readTextFile(path));
    } catch (const nlohmann::json::exception& e) {
        throw ProcessingError(path + ": not a JSON state file (" + e.what() + ")");
    }
    std::vector<std::string> rejected;
    try {
        rejected = loadState(instance, state);
    } catch (const UsageError& e) {
        // Thrown again with the path in front, since loadState does not know which file the state
        // came from.
        throw UsageError(path + ": " + e.what());
    }
    for (const std::string& line : rejected) std::fprintf(stderr, "qfhost: %s: rejected %s\n", path.c_str(), line.c_str());
}

}  // namespace quillfen::cli
