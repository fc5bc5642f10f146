// SPDX-License-Identifier: GPL-3.0-or-later
// The preset files: the reader's errors for malformed files, the shipped
// presets against the plug-ins' plans, and their LV2 form in the bundle as
// lilv (lv2info, lv2file) and sordi read it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "AdapterSupport.h"
#include "BiduleHost.h"
#include "CliSupport.h"
#include "PresetFile.h"

namespace {

using namespace qftest;
namespace fs = std::filesystem;
namespace presets = quillfen::presets;

// The build passes both directories in as macros. The Lv2Presets tests compare the two: what the
// bundle's Turtle says against what the preset files in kPresets say. kUri is a prefix, and a
// class name appended to it gives the plug-in's URI.
const fs::path kBundle = QF_LV2_BUNDLE_DIR;
const fs::path kPresets = QF_PRESETS_DIR;
const std::string kUri = std::string(quillfen::lv2::kProjectUri);

// A preset file that reads, for the table below to break one field of.
const std::string kGood = R"({
  "name": "NAME",
  "purpose": "a test",
  "stft": { "fft_size": 1024, "overlap": 8 },
  "graph": [
    { "plugin": "Sextant4_6", "parameters": { "Mode": "Across", "Front Width": 50, "Flag": true },
      "outputs": { "LF": "LF", "RF": "RF" } },
    { "plugin": "Veer4_6", "outputs": { "LS": "LS", "RS": "RS" } }
  ],
  "after": { "lfe_crossover_hz": 120, "surround_delay_ms": 10, "gain_db": -3 }
})";

// Changes the first occurrence and leaves later ones alone, so a pattern must be long enough to
// hit the right field first. A pattern that is absent throws; otherwise a row of the table below
// would quietly test the unbroken file after kGood is edited.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::logic_error("no " + from + " in the good file");
    return text.replace(at, from.size(), to);
}

class PresetFiles : public CliTest {};

TEST_F(PresetFiles, AGoodFileReadsEveryField) {
    // The path matters even though the text is handed over directly: the name in the text has to
    // equal the file name without .json, here "good", and the directory plays no part in that.
    const presets::Preset p = presets::parsePreset(replaced(kGood, "NAME", "good"), "some/good.json");
    EXPECT_EQ(p.name, "good");
    EXPECT_EQ(p.purpose, "a test");
    EXPECT_EQ(p.fftSize, 1024);
    EXPECT_EQ(p.overlap, 8);
    ASSERT_EQ(p.graph.size(), 2u);
    EXPECT_EQ(p.graph[0].plugin, "Sextant4_6");
    ASSERT_EQ(p.graph[0].settings.size(), 3u);  // in file order
    EXPECT_EQ(p.graph[0].settings[0].label, "Mode");
    // A text value lands in item and a number or boolean in number. valueOf below relies on this:
    // an empty item means the number counts.
    EXPECT_EQ(p.graph[0].settings[0].item, "Across");
    EXPECT_EQ(p.graph[0].settings[1].label, "Front Width");
    EXPECT_EQ(p.graph[0].settings[1].number, 50.0);
    EXPECT_EQ(p.graph[0].settings[2].number, 1.0);  // true
    EXPECT_EQ(p.graph[1].outputs, (std::vector<std::pair<std::string, std::string>>{{"LS", "LS"}, {"RS", "RS"}}));
    EXPECT_EQ(p.after.lfeCrossoverHz, 120.0);
    EXPECT_EQ(p.after.surroundDelayMs, 10.0);
    EXPECT_EQ(p.after.gainDb, -3.0);
    // The name changes along with the crossover because the path is now off.json. "off" reads as
    // an empty optional, which differs from a crossover of 0: the table below expects 0 to be
    // refused.
    const presets::Preset off = presets::parsePreset(replaced(replaced(kGood, "NAME", "off"), "120", "\"off\""),
                                                     "off.json");
    EXPECT_FALSE(off.after.lfeCrossoverHz.has_value());
}

// Each malformed file names itself, the field and what was expected.
TEST_F(PresetFiles, AMalformedFileNamesThePathTheFieldAndWhatWasExpected) {
    struct Case {
        const char* what;
        std::string text;
        std::string message;  // after "PATH: "
    };
    // Every row is written to bad.json, so the base text carries the name "bad" and a row fails
    // for its own defect instead of the name check. The row that tests the name starts from kGood
    // again.
    const std::string g = replaced(kGood, "NAME", "bad");
    // Each row breaks one thing. The graph row cuts from the list's opening bracket to its closing
    // one, the + 1 taking in the bracket itself, and puts "[]" there. The rows for result channels
    // change the second plug-in: "LF" clashes with the output of the first one, so the rule spans
    // the whole graph, and "LFE" clashes with the crossover of 120 that is still set.
    const std::vector<Case> cases = {
        {"not JSON", "{ \"name\": ", "expected JSON: "},
        {"not an object", "[1, 2]",
         "the file: expected an object with name, purpose, stft, graph, after, found an array"},
        {"an unknown field", replaced(g, "\"purpose\"", "\"porpose\": 1, \"purpose\""),
         "porpose: expected no such field (known: name, purpose, stft, graph, after), found 1"},
        {"name missing", replaced(g, "\"name\": \"bad\",", ""),
         "name: expected the file name without .json, found nothing"},
        {"name not the file's", replaced(kGood, "NAME", "other"),
         "name: expected the file name without .json (bad), found \"other\""},
        {"purpose empty", replaced(g, "\"a test\"", "\"\""), "purpose: expected a text that is not empty, found \"\""},
        {"purpose of two lines", replaced(g, "\"a test\"", "\"a\\nb\""), "purpose: expected one line, found \"a\\nb\""},
        {"stft missing", replaced(g, "\"stft\": { \"fft_size\": 1024, \"overlap\": 8 },", ""),
         "stft: expected an object with fft_size, overlap, found nothing"},
        {"fft size not offered", replaced(g, "1024", "1000"),
         "stft.fft_size: expected 512, 1024, 2048, 4096, 8192 or 16384, found 1000"},
        {"fft size a text", replaced(g, "1024", "\"1024\""), "stft.fft_size: expected 512, 1024"},
        {"overlap not offered", replaced(g, "\"overlap\": 8", "\"overlap\": 3"),
         "stft.overlap: expected 2, 4, 8 or 16, found 3"},
        {"graph empty",
         replaced(g, g.substr(g.find("[\n    {"), g.find("],\n  \"after\"") + 1 - g.find("[\n    {")), "[]"),
         "graph: expected a list of one or more plug-ins, found an array"},
        {"plug-in name missing", replaced(g, "\"plugin\": \"Veer4_6\", ", ""),
         "graph[1].plugin: expected a plug-in class name, found nothing"},
        {"parameter value an object", replaced(g, "\"Front Width\": 50", "\"Front Width\": {}"),
         "graph[0].parameters.Front Width: expected a number, true or false, or a list item's text, found an object"},
        {"outputs missing", replaced(g, ", \"outputs\": { \"LS\": \"LS\", \"RS\": \"RS\" }", ""),
         "graph[1].outputs: expected an object of result channels by output channel, found nothing"},
        {"an unknown result channel", replaced(g, "\"LS\": \"LS\"", "\"LS\": \"SL\""),
         "graph[1].outputs.LS: expected one of LF, RF, C, LFE, LS, RS, found \"SL\""},
        {"a result channel twice", replaced(g, "\"LS\": \"LS\"", "\"LS\": \"LF\""),
         "graph[1].outputs.LS: expected a result channel no other output goes to, found \"LF\""},
        {"LFE both routed and derived", replaced(g, "\"LS\": \"LS\"", "\"LS\": \"LFE\""),
         "graph[1].outputs.LS: expected a channel other than LFE, which after.lfe_crossover_hz derives, found \"LFE\""},
        {"crossover a word", replaced(g, "120", "\"none\""),
         "after.lfe_crossover_hz: expected 1 to 1000 (Hz) or \"off\", found \"none\""},
        {"crossover 0", replaced(g, "120", "0"), "after.lfe_crossover_hz: expected 1 to 1000 (Hz) or \"off\", found 0"},
        {"delay negative", replaced(g, "\"surround_delay_ms\": 10", "\"surround_delay_ms\": -1"),
         "after.surround_delay_ms: expected 0 to 1000 (ms), found -1"},
        {"gain missing", replaced(g, ", \"gain_db\": -3", ""), "after.gain_db: expected a gain in dB, found nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = path("bad.json");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before readPreset opens the file. Opening it also truncates what the previous row left.
        std::ofstream(file, std::ios::binary) << c.text;
        try {
            presets::readPreset(file);
            // A non-fatal failure, so the remaining rows still run.
            ADD_FAILURE() << "read without an error";
        } catch (const presets::PresetError& e) {
            const std::string expected = file.string() + ": " + c.message;
            // rfind from position 0 tests for a prefix. Rows can therefore give just the start of
            // a message, as the JSON one does, where the parser's own wording would follow.
            EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what() << "\nexpected: " << expected;
        }
    }
    try {
        presets::readPreset(path("absent.json"));
        ADD_FAILURE() << "read a file that is not there";
    } catch (const presets::PresetError& e) {
        // With no file there is no field to name, and the message is compared whole.
        EXPECT_EQ(std::string(e.what()), path("absent.json") + ": cannot be read");
    }
}

// The plan of a carried class, as the Turtle generator makes it.
quillfen::lv2::Plan planOf(const std::string& name) {
    // The host lives just for this call; the plan is returned by value and is used without it.
    quillfen::lv2::PluginHost host(qftest::entryOf(name), quillfen::host::makeHostInfo(512, 48000.0));
    return quillfen::lv2::makePlan(host);
}

// The value a setting gives its port: the number, or the item's scale point.
float valueOf(const presets::Setting& s, const quillfen::lv2::Port& port) {
    // Item labels must match exactly. For Sextant4_6's Mode, the item "Diagonal" gives 2. An
    // unknown item throws, which fails the calling test instead of comparing a made-up value.
    if (s.item.empty()) return static_cast<float>(s.number);
    for (const auto& point : port.scalePoints)
        if (point.label == s.item) return point.value;
    throw std::runtime_error(s.label + ": no item " + s.item);
}

// The result points into the plan, so callers keep the plan in a local variable for as long as
// they use the port. The role check passes over other ports that might share the label.
const quillfen::lv2::Port& portNamed(const quillfen::lv2::Plan& plan, const std::string& label) {
    for (const auto& p : plan.ports)
        if (p.name == label && p.role == quillfen::lv2::Role::Parameter) return p;
    throw std::runtime_error(plan.className + " has no parameter " + label);
}

// wrap is Sextant4_6 as it starts: every parameter a host sets, at its
// default, and the STFT shape qfhost render and the LV2 bundle start with.
TEST_F(PresetFiles, WrapIsSextantAtItsDefaults) {
    const presets::Preset wrap = presets::readPreset(kPresets / "wrap.json");
    ASSERT_EQ(wrap.graph.size(), 1u);
    EXPECT_EQ(wrap.graph[0].plugin, "Sextant4_6");
    EXPECT_EQ(wrap.fftSize, 2048);
    EXPECT_EQ(wrap.overlap, 4);
    EXPECT_FALSE(wrap.after.lfeCrossoverHz.has_value());
    EXPECT_EQ(wrap.after.surroundDelayMs, 0.0);
    EXPECT_EQ(wrap.after.gainDb, 0.0);
    const quillfen::lv2::Plan plan = planOf("Sextant4_6");
    // Counts the parameters that are control inputs, since the role alone does not say that a host
    // can set the port. The equal count shows that wrap leaves none out, while portNamed below
    // throws on a label the plan does not have.
    std::size_t settable = 0;
    for (const auto& p : plan.ports)
        settable += p.role == quillfen::lv2::Role::Parameter && p.type == quillfen::lv2::PortType::ControlIn;
    EXPECT_EQ(wrap.graph[0].settings.size(), settable) << "wrap names every parameter";
    for (const presets::Setting& s : wrap.graph[0].settings) {
        const auto& port = portNamed(plan, s.label);
        EXPECT_EQ(valueOf(s, port), port.defaultValue) << s.label;
    }
    // Every shipped file reads.
    EXPECT_FALSE(presets::readPresets(kPresets).empty());
}

// Asks the shell to look the tool up without running it; the exit status is the answer.
bool hasTool(const std::string& tool) {
    return std::system(("command -v " + quote(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// This has to be a macro: FAIL and GTEST_SKIP return from the function they stand in, and from a
// helper function the test would carry on. QF_REQUIRE_LV2_TOOLS counts as set with any value, even
// an empty one.
#define REQUIRE_PRESET_TOOLS(...)                                                           \
    for (const char* tool : {__VA_ARGS__})                                                  \
        if (!hasTool(tool)) {                                                               \
            if (std::getenv("QF_REQUIRE_LV2_TOOLS")) FAIL() << tool << " is not installed"; \
            GTEST_SKIP() << tool << " is not installed (Debian: lilv-utils lv2file sordi)"; \
        }

class Lv2Presets : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // LV2_PATH lists directories that hold bundles, hence the parent. The tools inherit it as
        // child processes. Setting it before each test also undoes the change
        // FileHostAppliesThePreset makes.
        setenv("LV2_PATH", kBundle.parent_path().c_str(), 1);
    }
};

// lv2info lists wrap for Sextant4_6, and no plug-in another preset.
TEST_F(Lv2Presets, InfoListsThePresetOfItsPlugin) {
    REQUIRE_PRESET_TOOLS("lv2info");
    for (const auto& entry : quillfen::lv2::catalogue()) {
        const std::string name(quillfen::lv2::className(entry.uniqueId));
        SCOPED_TRACE(name);
        const Result r = shell("lv2info " + quote(kUri + name));
        ASSERT_EQ(r.code, 0) << r.err;
        // The heading, then one line per preset, then an empty line.
        const std::size_t at = r.out.find("\tPresets: \n");
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::size_t end = r.out.find("\n\n", at);
        // The + 1 keeps the first of the two newlines. With no presets, the heading's own newline
        // is that first one: the heading is 11 characters, the match lies at offset 10, and 11
        // characters are taken, which is the bare heading expected below.
        const std::string listed = r.out.substr(at, end - at + 1);
        EXPECT_EQ(listed, name == "Sextant4_6" ? "\tPresets: \n\t         wrap\n" : "\tPresets: \n") << r.out;
    }
}

// The preset's Turtle, as sordi reads it, gives each port named in the file
// (by the plan's symbol for its label) the file's value, and the STFT shape.
TEST_F(Lv2Presets, TurtleCarriesTheFileValuesByTheSymbols) {
    REQUIRE_PRESET_TOOLS("sordi");
    const Result r = shell("sordi " + quote((kBundle / "preset_wrap.ttl").string()));
    ASSERT_EQ(r.code, 0) << r.err;
    const presets::Preset wrap = presets::readPreset(kPresets / "wrap.json");
    const quillfen::lv2::Plan plan = planOf("Sextant4_6");
    // The preset file keeps these two under stft, not among the plug-in's parameters, but in LV2
    // they are ports like the rest. The numbers must follow wrap.json, where
    // WrapIsSextantAtItsDefaults checks the same pair.
    std::vector<std::pair<std::string, float>> expected = {{"fft_size", 2048.0f}, {"overlap", 4.0f}};
    for (const presets::Setting& s : wrap.graph[0].settings) {
        const auto& port = portNamed(plan, s.label);
        expected.emplace_back(port.symbol, valueOf(s, port));
    }
    for (const auto& [symbol, value] : expected) {
        SCOPED_TRACE(symbol);
        std::smatch node, shown;
        // Symbol and value are separate statements about one blank node, so the first search finds
        // the node's label and the second looks for the value on that label. The space after the
        // label keeps _:b1 from matching _:b12. The assertions stop the test before an empty match
        // is read.
        ASSERT_TRUE(std::regex_search(
            r.out, node, std::regex("(_:\\S+) <http://lv2plug.in/ns/lv2core#symbol> \"" + symbol + "\" \\.")));
        ASSERT_TRUE(std::regex_search(r.out, shown,
                                      std::regex(node[1].str() + " <http://lv2plug.in/ns/ext/presets#value> "
                                                                 "\"([^\"]+)\"")));
        EXPECT_EQ(std::stof(shown[1].str()), value);
    }
    // A named object, because the iterator keeps a pointer to the regex. The closing ">" keeps
    // longer predicates such as portProperty out of the count.
    const std::regex port("<http://lv2plug.in/ns/lv2core#port>");
    EXPECT_EQ(std::distance(std::sregex_iterator(r.out.begin(), r.out.end(), port), std::sregex_iterator()),
              static_cast<long>(expected.size()))
        << "no port the file does not set";
    EXPECT_NE(r.out.find("<" + kUri + "presets/wrap> <http://lv2plug.in/ns/lv2core#appliesTo> <" + kUri +
                         "Sextant4_6> ."),
              std::string::npos);
}

// lv2file loads a preset through lilv: a copy of the bundle whose wrap sets
// another Mode renders as that Mode set by hand, and not as the default.
TEST_F(Lv2Presets, FileHostAppliesThePreset) {
    REQUIRE_PRESET_TOOLS("lv2file");
    // The changed bundle goes in a directory of its own, which then serves as LV2_PATH. The
    // original carries the same URIs and must not be found beside it.
    const fs::path copy = path("copy") + "/quillfen.lv2";
    fs::create_directories(copy);
    fs::copy(kBundle, copy, fs::copy_options::recursive);
    const std::string turtle = slurp(copy / "preset_wrap.ttl");
    // The shipped wrap equals the defaults, so rendering it could not show whether the preset was
    // applied; Mode is changed from 0 to 1 for that. The text must match the generated Turtle down
    // to its indentation, and the assertion prints the file if it does not.
    const std::string from = "lv2:symbol \"mode\" ;\n        pset:value 0.0";
    ASSERT_NE(turtle.find(from), std::string::npos) << turtle;
    std::ofstream(copy / "preset_wrap.ttl", std::ios::binary | std::ios::trunc)
        << replaced(turtle, from, "lv2:symbol \"mode\" ;\n        pset:value 1.0");
    setenv("LV2_PATH", path("copy").c_str(), 1);
    writeAudio(path("in.wav"), {signal(4800, 1, 0.3f), signal(4800, 2, 0.2f)});
    const std::string head = "lv2file --ignore-clipping -i " + quote(path("in.wav")) + " -o ";
    const std::string uri = " " + quote(kUri + "Sextant4_6");
    // The same input is rendered three times: with the preset by name, with the port set by
    // symbol, and with neither.
    for (const auto& [file, options] : std::vector<std::pair<std::string, std::string>>{
             {"preset.wav", " -P wrap"}, {"by-hand.wav", " -p mode:1"}, {"default.wav", ""}}) {
        const Result r = shell(head + quote(path(file)) + options + uri);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
    }
    const Planar preset = readAudio(path("preset.wav"));
    EXPECT_TRUE(sameBits(preset, readAudio(path("by-hand.wav"))));
    // Without this check the test would also pass if lv2file ignored both options, as all three
    // files would then be equal.
    EXPECT_FALSE(sameBits(preset, readAudio(path("default.wav"))));
}

}  // namespace
