// SPDX-License-Identifier: GPL-3.0-or-later
#include "PresetFile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace quillfen::presets {

namespace {

// Keeps the file's order of parameters and outputs.
using Json = nlohmann::ordered_json;

// What a value is, for an error: a short value as written, else its type.
std::string found(const Json& value) {
    // An object or array is named by type only, since its dump could run to the whole file. Both
    // type names start with a vowel, so "an" fits.
    if (value.is_object() || value.is_array()) return "an " + std::string(value.type_name());
    // The limit counts the dumped form, quotes included: a plain string of 38 characters dumps to
    // 40 and is shown, one of 39 becomes "a string".
    const std::string text = value.dump();
    return text.size() <= 40 ? text : "a " + std::string(value.type_name());
}

// Reads the fields of one preset file, naming the file and the field in
// every error.
class Reader {
public:
    explicit Reader(std::filesystem::path path) : path_(std::move(path)) {}

    // Being noreturn, it lets callers use a value after their check without an else branch, and
    // lets integerOf end without a return.
    [[noreturn]] void fail(const std::string& field, const std::string& expected, const Json& value) const {
        throw PresetError(path_.string() + ": " + shown(field) + ": expected " + expected + ", found " + found(value));
    }
    [[noreturn]] void missing(const std::string& field, const std::string& expected) const {
        throw PresetError(path_.string() + ": " + shown(field) + ": expected " + expected + ", found nothing");
    }

    // The object at `field`, with no member but `known`.
    const Json& object(const Json& value, const std::string& field, std::initializer_list<const char*> known) const {
        // Built before any check because both errors below quote it.
        std::string names;
        for (const char* k : known) names += std::string(names.empty() ? "" : ", ") + k;
        if (!value.is_object()) fail(field, "an object with " + names, value);
        // An unknown member is an error, so a misspelt optional one such as "parameters" cannot
        // pass unnoticed. Absent members are not detected here; member() does that.
        for (const auto& [key, member] : value.items()) {
            const std::string& name = key;  // clang 14 cannot capture a structured binding
            const bool isKnown = std::any_of(known.begin(), known.end(), [&](const char* k) { return name == k; });
            if (!isKnown) fail(join(field, key), "no such field (known: " + names + ")", member);
        }
        return value;
    }

    // Returns a reference into the parsed tree, valid only while the root lives. Callers pass an
    // object that has already been checked.
    const Json& member(const Json& object, const std::string& field, const char* key,
                       const std::string& expected) const {
        const auto it = object.find(key);
        if (it == object.end()) missing(join(field, key), expected);
        return *it;
    }

    std::string text(const Json& value, const std::string& field) const {
        // The type is tested first because get<std::string> throws the library's own exception on
        // anything but a string, which would lose the path and field.
        if (!value.is_string() || value.get<std::string>().empty()) fail(field, "a text that is not empty", value);
        return value.get<std::string>();
    }

    // A finite number in [low, high].
    double number(const Json& value, const std::string& field, double low, double high,
                  const std::string& expected) const {
        if (!value.is_number()) fail(field, expected, value);
        const double v = value.get<double>();
        // The finite test is needed beside the range: readSetting passes infinite bounds, which
        // would let an infinity through, and a NaN fails neither comparison.
        if (!std::isfinite(v) || v < low || v > high) fail(field, expected, value);
        return v;
    }

    static std::string shown(const std::string& field) { return field.empty() ? "the file" : field; }
    // The root's field is the empty string, so its members get no leading dot: "" and "stft" give
    // "stft", while "graph[0]" and "plugin" give "graph[0].plugin".
    static std::string join(const std::string& field, const std::string& key) {
        return field.empty() ? key : field + "." + key;
    }

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Accepts only numbers written as integers: 2048 passes, 2048.0 is a floating-point value and
// fails.
int integerOf(const Reader& r, const Json& value, const std::string& field, std::initializer_list<int> allowed,
              const std::string& expected) {
    if (value.is_number_integer() || value.is_number_unsigned()) {
        // Compared at full width before narrowing: 4294967808 (2^32 + 512) would turn into 512 as
        // a 32-bit int and be taken for a valid FFT size.
        const auto v = value.get<long long>();
        for (int a : allowed)
            if (v == a) return a;
    }
    r.fail(field, expected, value);
}

void readStft(const Reader& r, const Json& root, Preset& p) {
    const Json& stft = r.object(r.member(root, "", "stft", "an object with fft_size, overlap"), "stft",
                                {"fft_size", "overlap"});
    p.fftSize = integerOf(r, r.member(stft, "stft", "fft_size", "an FFT size"), "stft.fft_size",
                          {512, 1024, 2048, 4096, 8192, 16384}, "512, 1024, 2048, 4096, 8192 or 16384");
    p.overlap = integerOf(r, r.member(stft, "stft", "overlap", "an overlap"), "stft.overlap", {2, 4, 8, 16},
                          "2, 4, 8 or 16");
}

// A switch ends up as a plain number, so true and 1 give the same Setting. An empty string is not
// taken as an item, because an empty item marks the setting as numeric; it falls through to
// number(), which rejects it, as it does null, arrays and objects.
Setting readSetting(const Reader& r, const std::string& label, const Json& value, const std::string& field) {
    Setting s{label, 0.0, ""};
    if (value.is_boolean()) s.number = value.get<bool>() ? 1.0 : 0.0;
    else if (value.is_string() && !value.get<std::string>().empty()) s.item = value.get<std::string>();
    else s.number = r.number(value, field, -HUGE_VAL, HUGE_VAL, "a number, true or false, or a list item's text");
    return s;
}

// `taken` belongs to the caller and collects the result channels claimed by the nodes read so far.
Node readNode(const Reader& r, const Json& value, const std::string& field, std::set<std::string>& taken) {
    const Json& o = r.object(value, field, {"plugin", "parameters", "outputs"});
    Node node;
    node.plugin = r.text(r.member(o, field, "plugin", "a plug-in class name"), field + ".plugin");
    // The one optional member. The guard also protects the lookups below: operator[] on a const
    // object requires the key to exist.
    if (o.contains("parameters")) {
        const std::string at = field + ".parameters";
        if (!o["parameters"].is_object()) r.fail(at, "an object of values by parameter label", o["parameters"]);
        for (const auto& [label, v] : o["parameters"].items())
            node.settings.push_back(readSetting(r, label, v, at + "." + label));
    }
    const std::string at = field + ".outputs";
    const Json& outputs = r.member(o, field, "outputs", "an object of result channels by output channel");
    if (!outputs.is_object() || outputs.empty())
        r.fail(at, "an object of result channels by output channel, not empty", outputs);
    for (const auto& [output, channel] : outputs.items()) {
        const std::string where = at + "." + output;
        const auto& target = channel;  // clang 14 cannot capture a structured binding
        const bool known = target.is_string() && std::any_of(std::begin(kResultChannels), std::end(kResultChannels),
                                                             [&](const char* c) { return target == c; });
        if (!known) r.fail(where, "one of LF, RF, C, LFE, LS, RS", channel);
        // insert reports false for a channel already claimed, by this plug-in or an earlier one.
        // If graph[0] and graph[1] both send an output to "LS", the error names the one in
        // graph[1].
        if (!taken.insert(channel.get<std::string>()).second)
            r.fail(where, "a result channel no other output goes to", channel);
        node.outputs.emplace_back(output, channel.get<std::string>());
    }
    return node;
}

void readGraph(const Reader& r, const Json& root, Preset& p) {
    const Json& graph = r.member(root, "", "graph", "a list of plug-ins");
    if (!graph.is_array() || graph.empty()) r.fail("graph", "a list of one or more plug-ins", graph);
    // One set for the whole graph, so that a result channel has at most one source. Channels with
    // no source are not reported.
    std::set<std::string> taken;
    for (std::size_t i = 0; i < graph.size(); ++i)
        p.graph.push_back(readNode(r, graph[i], "graph[" + std::to_string(i) + "]", taken));
}

void readAfter(const Reader& r, const Json& root, Preset& p) {
    const Json& after = r.object(r.member(root, "", "after",
                                          "an object with lfe_crossover_hz, surround_delay_ms, gain_db"),
                                 "after", {"lfe_crossover_hz", "surround_delay_ms", "gain_db"});
    const Json& lfe = r.member(after, "after", "lfe_crossover_hz", "a frequency in Hz or \"off\"");
    // Only the exact text "off" leaves the crossover empty. Any other string, "Off" included, goes
    // to number() and fails there.
    if (!(lfe.is_string() && lfe == "off"))
        p.after.lfeCrossoverHz = r.number(lfe, "after.lfe_crossover_hz", 1.0, 1000.0, "1 to 1000 (Hz) or \"off\"");
    p.after.surroundDelayMs = r.number(r.member(after, "after", "surround_delay_ms", "a delay in ms"),
                                       "after.surround_delay_ms", 0.0, 1000.0, "0 to 1000 (ms)");
    p.after.gainDb = r.number(r.member(after, "after", "gain_db", "a gain in dB"), "after.gain_db", -60.0, 24.0,
                              "-60 to 24 (dB)");
}

}  // namespace

// Stops at the first error, so a Preset is returned only when every check has passed. What it
// holds is copied out of the JSON tree, which ends with this call.
Preset parsePreset(const std::string& text, const std::filesystem::path& path) {
    const Reader r(path);
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw PresetError(path.string() + ": expected JSON: " + e.what());
    }
    r.object(root, "", {"name", "purpose", "stft", "graph", "after"});
    Preset p;
    p.path = path;
    p.name = r.text(r.member(root, "", "name", "the file name without .json"), "name");
    // stem() drops the last extension only: "x/wide.v2.json" must be named "wide.v2". A caller
    // with text from elsewhere still has to pass a path that matches the name.
    if (p.name != path.stem().string())
        r.fail("name", "the file name without .json (" + path.stem().string() + ")", root["name"]);
    p.purpose = r.text(r.member(root, "", "purpose", "one line: what it is for"), "purpose");
    // JSON allows no raw line break inside a string, so this catches the escaped one, after
    // decoding.
    if (p.purpose.find('\n') != std::string::npos) r.fail("purpose", "one line", root["purpose"]);
    readStft(r, root, p);
    readGraph(r, root, p);
    readAfter(r, root, p);
    // Checked last because it needs both the graph and the stages after it. With a crossover of
    // 120 Hz an output sent to LFE is an error; with "off" the loop does not run.
    for (std::size_t i = 0; i < p.graph.size() && p.after.lfeCrossoverHz; ++i)
        for (const auto& [output, channel] : p.graph[i].outputs)
            if (channel == "LFE")
                r.fail("graph[" + std::to_string(i) + "].outputs." + output,
                       "a channel other than LFE, which after.lfe_crossover_hz derives", Json(channel));
    return p;
}

Preset readPreset(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Streaming a buffer that yields no characters sets the failure bit, so an empty file is also
    // reported here and never reaches the parser.
    if (!in || !(text << in.rdbuf())) throw PresetError(path.string() + ": cannot be read");
    return parsePreset(text.str(), path);
}

// One bad file fails the whole folder; a folder without presets gives an empty list.
std::vector<Preset> readPresets(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // Subfolders are not searched, and the extension is compared exactly, so "A.JSON" is skipped.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    if (error) throw PresetError(folder.string() + ": cannot be listed: " + error.message());
    // Directory order is unspecified; sorting makes the result the same on every run.
    std::sort(files.begin(), files.end());
    std::vector<Preset> presets;
    for (const auto& file : files) presets.push_back(readPreset(file));
    return presets;
}

}  // namespace quillfen::presets
