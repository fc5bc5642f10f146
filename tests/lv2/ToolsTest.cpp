// SPDX-License-Identifier: GPL-3.0-or-later
// The bundle in LV2 tools and hosts we did not write (Debian's lv2-dev,
// lilv-utils, lv2file, sordi, jalv and jackd2, ecasound, ffmpeg, lv2proc):
// it validates, lists and describes itself, the file hosts render through
// every plug-in exactly what qfhost render gives, and jalv reports the
// latency to JACK. Each test skips, naming the tool, when a tool is missing;
// CI installs them all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AdapterSupport.h"
#include "BiduleHost.h"
#include "Brink4_6Description.h"
#include "CliSupport.h"
#include "JackServer.h"
#include "Libraries.h"
#include "Pello1_1Description.h"
#include "Upmix51.h"
#include "UpmixPresets.h"

extern char** environ;

namespace {

using namespace qftest;
namespace fs = std::filesystem;

const fs::path kBundle = QF_LV2_BUNDLE_DIR;
const std::string kUri = std::string(quillfen::lv2::kProjectUri);

bool hasTool(const std::string& tool) {
    return std::system(("command -v " + quote(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// CI sets QF_REQUIRE_LV2_TOOLS, so that there a missing tool fails instead.
bool toolsRequired() { return std::getenv("QF_REQUIRE_LV2_TOOLS") != nullptr; }

#define REQUIRE_TOOL_LIST(list)                                                                                 \
    for (const std::string& tool : list)                                                                        \
        if (!hasTool(tool)) {                                                                                   \
            if (toolsRequired()) FAIL() << tool << " is not installed and QF_REQUIRE_LV2_TOOLS is set";         \
            GTEST_SKIP() << tool                                                                                \
                         << " is not installed (Debian: lv2-dev lilv-utils lv2file sordi jalv jackd2 ecasound " \
                            "lv2proc ffmpeg)";                                                                  \
        }
#define REQUIRE_TOOLS(...) REQUIRE_TOOL_LIST((std::vector<std::string>{__VA_ARGS__}))

// Every outside program that may hang runs under this: a stuck host fails its
// test instead of eating the run's time.
const std::string kTimeout = "timeout -k 5 60 ";

struct RenderCase;

class Lv2Tools : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // Only the bundle of this build tree, not whatever is installed.
        setenv("LV2_PATH", kBundle.parent_path().c_str(), 1);
    }

    // Runs a command line as it stands (sh, in this program's working
    // directory); stdout and stderr apart.
    Result shell(const std::string& command) const { return capture(command); }

    // Writes in.wav (a test signal on each of the case's inputs, the first
    // beyond full scale) and padded.wav (the same, then one latency of
    // silence), and renders in.wav with qfhost: what every host must give.
    // The file names start with `prefix`.
    void renderWithQfhost(const RenderCase& c, Planar& expected, const std::string& prefix = "") const;

    void TearDown() override {
        stopJack();
        CliTest::TearDown();
    }

    // Starts JACK on its dummy backend (48 kHz, 512-sample periods) for this
    // test, its output in jackd.log, and waits until it answers; TearDown
    // stops it. The server name holds the build tree and `tag`, so two tests
    // or two build trees never meet on one server.
    void startJack(const std::string& tag);
    void stopJack();

    // A host's output of padded.wav without its first `latency` samples.
    Planar afterLatency(const std::string& file, int latency) const {
        Planar got = readAudio(file);
        for (auto& ch : got) ch.erase(ch.begin(), ch.begin() + std::min<std::ptrdiff_t>(latency, std::ssize(ch)));
        return got;
    }

    pid_t jackd_ = -1;
};

void Lv2Tools::startJack(const std::string& tag) {
    const bool own = qftest::privateShm();
    const std::string server = "qf-lv2-" + std::to_string(std::hash<std::string>{}(kBundle.string()) % 1000000) +
                               (tag.empty() ? "" : "-" + tag);
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    const char* argv[] = {"jackd", "-n",    server.c_str(), "--no-realtime", "-d",   "dummy",
                          "-r",    "48000", "-p",           "512",           nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "jackd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawnp(&jackd_, "jackd", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    // jack_wait -w looks once a second; this, every 50 ms for up to 20 s.
    const Result up = shell(
        "for i in $(seq 400); do timeout 5 jack_lsp >/dev/null 2>&1 && exit 0; sleep 0.05; done; "
        "exit 1");
    ASSERT_EQ(up.code, 0) << up.out << up.err << slurp(dir_ / "jackd.log")
                          << (own ? "(a /dev/shm of its own)" : "(the machine's /dev/shm)");
}

// SIGTERM lets jackd take its entry and files out of /dev/shm; one that has
// not ended after five seconds is killed.
void Lv2Tools::stopJack() {
    if (jackd_ <= 0) return;
    kill(jackd_, SIGTERM);
    for (int waited = 0; waitpid(jackd_, nullptr, WNOHANG) == 0; ++waited) {
        if (waited == 50) kill(jackd_, SIGKILL);
        usleep(100000);
    }
    jackd_ = -1;
}

std::vector<std::string> classNames() {
    std::vector<std::string> names;
    for (const auto& e : quillfen::lv2::catalogue()) names.emplace_back(quillfen::lv2::className(e.uniqueId));
    return names;
}

// The file hosts and lv2bench offer no worker, and connect no atom port:
// they cannot run a plug-in whose texts carry state.
std::vector<std::string> fileHostClasses() {
    std::vector<std::string> names;
    for (const std::string& name : classNames())
        if (!qftest::Driver(qftest::entryOf(name)).adapter().plan().hasTextState()) names.push_back(name);
    return names;
}

TEST_F(Lv2Tools, ValidatorFindsNoErrors) {
    REQUIRE_TOOLS("lv2_validate", "sord_validate");
    std::string files;
    for (const auto& entry : fs::directory_iterator(kBundle))
        if (entry.path().extension() == ".ttl") files += " " + quote(entry.path().string());
    const Result r = shell("lv2_validate" + files);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Found 0 errors"), std::string::npos) << r.out << r.err;
}

TEST_F(Lv2Tools, ListerShowsEveryPluginAndNoOther) {
    REQUIRE_TOOLS("lv2ls");
    const Result r = shell("lv2ls");
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> listed, expected;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) listed.push_back(line);
    for (const std::string& name : classNames()) expected.push_back(kUri + name);
    expected.push_back(kUri + std::string(quillfen::lv2::kUpmixClass));  // the bundle's own, no library row
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

// lv2info reads back what the plan says: every port with its symbol, group
// and designation, ranges, scale points, and the latency port.
TEST_F(Lv2Tools, InfoShowsPortsGroupsRangesAndLatency) {
    REQUIRE_TOOLS("lv2info");
    for (const std::string& name : classNames()) {
        SCOPED_TRACE(name);
        const Result r = shell("lv2info " + quote(kUri + name));
        ASSERT_EQ(r.code, 0) << r.err;
        // The plan as the Turtle generator makes it.
        quillfen::lv2::PluginHost host(qftest::entryOf(name), quillfen::host::makeHostInfo(512, 48000.0));
        quillfen::lv2::Plan plan = quillfen::lv2::makePlan(host);
        quillfen::lv2::describePorts(plan, host);
        // One block per port, in index order.
        std::vector<std::string> blocks;
        for (std::size_t i = 0; i < plan.ports.size(); ++i) {
            const std::string head = "\tPort " + std::to_string(i) + ":\n";
            const std::size_t at = r.out.find(head);
            ASSERT_NE(at, std::string::npos) << head;
            const std::size_t end = r.out.find("\tPort " + std::to_string(i + 1) + ":\n");
            blocks.push_back(r.out.substr(at, end == std::string::npos ? std::string::npos : end - at));
        }
        EXPECT_EQ(r.out.find("\tPort " + std::to_string(plan.ports.size()) + ":"), std::string::npos);
        for (std::size_t i = 0; i < plan.ports.size(); ++i) {
            const auto& p = plan.ports[i];
            const std::string& b = blocks[i];
            EXPECT_NE(b.find("Symbol:      " + p.symbol + "\n"), std::string::npos) << b;
            if (p.group >= 0) {
                EXPECT_NE(b.find("Group:       " + plan.uri + "#" +
                                 plan.groups[static_cast<std::size_t>(p.group)].symbol),
                          std::string::npos)
                    << b;
            }
            if (!p.designation.empty() && p.role != quillfen::lv2::Role::Latency) {
                EXPECT_NE(b.find("Designation: http://lv2plug.in/ns/ext/port-groups#" + p.designation),
                          std::string::npos)
                    << b;
            }
            if (p.hasRange && p.type == qftest::PortType::ControlIn) {
                char expect[128];
                std::snprintf(expect, sizeof expect, "Minimum:     %f\n\t\tMaximum:     %f\n\t\tDefault:     %f",
                              p.minimum, p.maximum, p.defaultValue);
                EXPECT_NE(b.find(expect), std::string::npos) << expect << "\n" << b;
            }
            // Every control output has a range, and no default.
            if (p.type == qftest::PortType::ControlOut) {
                EXPECT_TRUE(p.hasRange) << p.symbol;
                char expect[128];
                std::snprintf(expect, sizeof expect, "Minimum:     %f\n\t\tMaximum:     %f\n", p.minimum, p.maximum);
                EXPECT_NE(b.find(expect), std::string::npos) << expect << "\n" << b;
                EXPECT_EQ(b.find("Default:"), std::string::npos) << b;
            }
            EXPECT_EQ(b.find("port-props#hasStrictBounds") != std::string::npos, p.strictBounds) << b;
            EXPECT_EQ(b.find("port-props#logarithmic") != std::string::npos, p.logarithmic) << b;
            for (const auto& point : p.scalePoints) {
                std::smatch m;
                const std::regex line("\t\t\t([-0-9.eE+]+) = \"" + point.label + "\"\n");
                ASSERT_TRUE(std::regex_search(b, m, line)) << point.label << "\n" << b;
                EXPECT_EQ(std::stof(m[1].str()), point.value) << point.label;
            }
        }
        if (plan.spectral)
            EXPECT_NE(r.out.find("Has latency:       yes, reported by port " + std::to_string(plan.latencyPort) + "\n"),
                      std::string::npos);
        else EXPECT_NE(r.out.find("Has latency:       no"), std::string::npos);
    }
    // A few facts spelled out, so the test does not only compare the plan with itself.
    const Result sextant = shell("lv2info " + quote(kUri + "Sextant4_6"));
    EXPECT_NE(sextant.out.find("Symbol:      lf_speaker_angle\n\t\tName:        LF Speaker Angle\n\t\tMinimum:     "
                               "0.000000\n\t\tMaximum:     360.000000\n\t\tDefault:     45.000000"),
              std::string::npos);
    EXPECT_NE(sextant.out.find("2.0 = \"Diagonal\""), std::string::npos);
    EXPECT_NE(sextant.out.find("Designation: http://lv2plug.in/ns/lv2core#latency"), std::string::npos);
}

// The ranges of the control outputs as the plug-ins' rules give them, and
// the properties of a few inputs, spelled out.
TEST_F(Lv2Tools, InfoShowsTheRealRangesOfOutputsAndTheInputProperties) {
    REQUIRE_TOOLS("lv2info");
    struct Case {
        const char* plugin;
        const char* symbol;
        const char* shown;  // from the port's symbol line on
    };
    const Case cases[] = {
        // Brink4_6's table: 256 at FFT 512 and overlap 2, the whole FFT length at 16384.
        {"Brink4_6", "fft_delay",
         "fft_delay\n\t\tName:        FFT Delay\n\t\tMinimum:     256.000000\n\t\tMaximum:     16384.000000\n"},
        {"Brink4_6", "brink4_6",
         "brink4_6\n\t\tName:        Brink4_6\n\t\tMinimum:     0.000000\n\t\tMaximum:     1.000000\n"},
        // The floor, and 20 log10 of the largest float with one decimal.
        {"Pello1_1", "lf_peak",
         "lf_peak\n\t\tName:        LF peak\n\t\tMinimum:     -110.000000\n\t\tMaximum:     770.599976\n"},
        {"Pello1_1", "ri_avg_rms",
         "ri_avg_rms\n\t\tName:        RI avg. RMS\n\t\tMinimum:     -110.000000\n\t\tMaximum:     770.599976\n"},
        // 180 - (119 / 2 + 120) .. 180 - (0 / 2 + 0).
        {"Sextant4_6", "rear_width",
         "rear_width\n\t\tName:        Rear Width\n\t\tMinimum:     0.500000\n\t\tMaximum:     180.000000\n"},
        // A cosine, with no unit.
        {"Veer4_6", "rear_width",
         "rear_width\n\t\tName:        Rear Width\n\t\tMinimum:     -1.000000\n\t\tMaximum:     1.000000\n"},
        {"Hollow4_6", "latency",
         "latency\n\t\tName:        Latency\n\t\tDesignation: http://lv2plug.in/ns/lv2core#latency\n\t\tMinimum:     "
         "0.000000\n\t\tMaximum:     16384.000000\n"},
        // Properties come in no fixed order: one at a time.
        {"Lamina4_6", "fft_size", "http://lv2plug.in/ns/ext/port-props#logarithmic\n"},
        {"Lamina4_6", "fft_size", "http://lv2plug.in/ns/ext/port-props#hasStrictBounds\n"},
        {"Lamina4_6", "overlap", "http://lv2plug.in/ns/ext/port-props#logarithmic\n"},
        {"EvenSweep4_6", "pan_angle", "Properties:  http://lv2plug.in/ns/ext/port-props#hasStrictBounds\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + " " + c.symbol);
        const Result r = shell("lv2info " + quote(kUri + c.plugin));
        ASSERT_EQ(r.code, 0) << r.err;
        const std::size_t at = r.out.find("Symbol:      " + std::string(c.symbol) + "\n");
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string block = r.out.substr(at, r.out.find("\tPort ", at) - at);
        EXPECT_NE(block.find(c.shown), std::string::npos) << block;
    }
}

// The statements of one Turtle file as sordi (an RDF tool we did not write)
// reads them: subject, predicate and object, the object's literal without
// its quotes and datatype.
struct Triple {
    std::string subject, predicate, object;
};

std::vector<Triple> triplesOf(const Result& r) {
    std::vector<Triple> triples;
    const std::regex line(R"re(^(\S+) <([^>]+)> (?:"((?:[^"\\]|\\.)*)"(?:\^\^\S+)?|(\S+)) \.$)re");
    std::istringstream lines(r.out);
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        if (std::regex_match(text, m, line)) triples.push_back({m[1], m[2], m[3].matched ? m[3].str() : m[4].str()});
    }
    return triples;
}

std::string objectOf(const std::vector<Triple>& triples, const std::string& subject, const std::string& predicate) {
    for (const Triple& t : triples)
        if (t.subject == subject && t.predicate == predicate) return t.object;
    return "(none)";
}

const quillfen::RegistryRow& rowOf(const std::string& name) {
    const quillfen::RegistryRow* row = quillfen::bundles::findRow("com.quillfen." + name);
    if (row == nullptr) throw std::runtime_error(name + " is in no registry");
    return *row;
}

const std::string kLv2 = "http://lv2plug.in/ns/lv2core#";
const std::string kComment = "http://www.w3.org/2000/01/rdf-schema#comment";

// Each plug-in names its licence, its maintainer and the project's version
// (in the manifest too), and carries the comments of its description: its
// own and those of its ports.
TEST_F(Lv2Tools, MetadataShowsLicenceMaintainerVersionAndComments) {
    REQUIRE_TOOLS("lv2info", "sordi");
    const Result manifest = shell("sordi " + quote("file://" + (kBundle / "manifest.ttl").string()));
    ASSERT_EQ(manifest.code, 0) << manifest.err;
    const std::vector<Triple> listed = triplesOf(manifest);
    for (const std::string& name : classNames()) {
        SCOPED_TRACE(name);
        const std::string uri = "<" + kUri + name + ">";
        const Result info = shell("lv2info " + quote(kUri + name));
        ASSERT_EQ(info.code, 0) << info.err;
        EXPECT_NE(info.out.find("\tAuthor:            Quillfen\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("\tAuthor Homepage:   https://www.quillfen.com\n"), std::string::npos) << info.out;

        const Result file = shell("sordi " + quote((kBundle / (name + ".ttl")).string()));
        ASSERT_EQ(file.code, 0) << file.err;
        const std::vector<Triple> triples = triplesOf(file);
        EXPECT_EQ(objectOf(triples, uri, "http://usefulinc.com/ns/doap#license"),
                  "<https://spdx.org/licenses/GPL-3.0-or-later>");
        for (const auto* source : {&triples, &listed}) {
            EXPECT_EQ(objectOf(*source, uri, kLv2 + "minorVersion"), std::to_string(QF_LV2_MINOR_VERSION));
            EXPECT_EQ(objectOf(*source, uri, kLv2 + "microVersion"), std::to_string(QF_LV2_MICRO_VERSION));
        }
        const quillfen::RegistryRow& row = rowOf(name);
        ASSERT_NE(row.description, nullptr);
        ASSERT_NE(row.description->comment, nullptr) << "every plug-in says what it does";
        EXPECT_EQ(objectOf(triples, uri, kComment), row.description->comment);

        // The ports by symbol: each comment of the description on its port.
        quillfen::lv2::PluginHost host(qftest::entryOf(name), quillfen::host::makeHostInfo(512, 48000.0));
        quillfen::lv2::Plan plan = quillfen::lv2::makePlan(host);
        quillfen::lv2::addComments(plan, host, *row.description);
        for (const auto& p : plan.ports) {
            std::string node;
            for (const Triple& t : triples)
                if (t.predicate == kLv2 + "symbol" && t.object == p.symbol) node = t.subject;
            ASSERT_FALSE(node.empty()) << p.symbol;
            const std::string shown = objectOf(triples, node, kComment);
            if (p.comment.empty() && p.unit != "coef") EXPECT_EQ(shown, "(none)") << p.symbol;
            else EXPECT_EQ(shown.rfind(p.comment, 0), 0u) << p.symbol << ": " << shown;
        }
    }
    // A few spelled out.
    const auto commentOf = [&](const std::string& name, const std::string& symbol) {
        const std::vector<Triple> triples = triplesOf(shell("sordi " + quote((kBundle / (name + ".ttl")).string())));
        for (const Triple& t : triples)
            if (t.predicate == kLv2 + "symbol" && t.object == symbol) return objectOf(triples, t.subject, kComment);
        return std::string("(no port)");
    };
    EXPECT_EQ(commentOf("Brink4_6", "fft_delay"), quillfen::brink4_6::kPortComments[0].comment);
    EXPECT_EQ(commentOf("Pello1_1", "li_audio_in"), quillfen::pello1_1::kPortComments[0].comment);
    EXPECT_EQ(commentOf("Sextant4_6", "mag_freq_ratio"),
              "Share of each bin's image position taken from the magnitudes; the rest from the frequencies. "
              "(Image Portion)");
    EXPECT_EQ(commentOf("Hollow4_6", "rear_humidity"), "Share of the centre taken out of each rear. (1 = 100%)");
    EXPECT_EQ(commentOf("Lamina4_6", "lf_out"), "(none)");
}

// The render of one plug-in: the same settings as LV2 port values and as
// qfhost --set/--fft/--overlap (kRenderSettings, or its defaults where the
// table has no row for it), its input channels and its latency.
struct RenderCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> ports;  // symbol, value
    std::vector<std::string> qfhost;                         // extra qfhost arguments
    std::size_t channels = 0;                                // the bundle's audio inputs
    int latency = 0;  // as the plug-in reports it: FFT size for spectral plug-ins, else 0
};

const RenderCase kRenderSettings[] = {
    {"Pello1_1", {{"reset_select", "2"}}, {"--set", "Reset Select=RF"}},
    {"EvenSweep4_6",
     {{"pan_angle", "-75.25"}, {"rs_speaker_angle", "250"}},
     {"--set", "Pan Angle=-75.25", "--set", "RS Speaker Angle=250"}},
    {"Sextant4_6",
     {{"mode", "2"}, {"lf_speaker_angle", "30.5"}, {"fft_size", "1024"}, {"overlap", "8"}},
     {"--set", "Mode=Diagonal", "--set", "LF Speaker Angle=30.5", "--fft", "1024", "--overlap", "8"}},
    {"Veer4_6", {{"depth", "30"}, {"mode", "1"}}, {"--set", "Depth=30", "--set", "Mode=Diagonal"}},
    {"Hollow4_6",
     {{"rear_humidity", "0.25"}, {"wrap_rears", "1"}, {"fft_size", "512"}, {"overlap", "2"}},
     {"--set", "Rear Humidity=0.25", "--set", "Wrap Rears=on", "--fft", "512", "--overlap", "2"}},
    {"Lamina4_6",
     {{"stage_two_humidity", "0.5"}, {"overlap", "16"}},
     {"--set", "Stage Two Humidity=0.5", "--overlap", "16"}},
};

RenderCase renderOf(const std::string& name) {
    const auto row = std::find_if(std::begin(kRenderSettings), std::end(kRenderSettings),
                                  [&](const RenderCase& c) { return c.name == name; });
    RenderCase c = row == std::end(kRenderSettings) ? RenderCase{name, {}, {}} : *row;
    qftest::Driver d(qftest::entryOf(name));
    for (const auto& [symbol, value] : c.ports) d.set(symbol, std::stof(value));
    d.process(qftest::signals(d.inputs(), 1), {1});
    const auto& plan = d.adapter().plan();
    c.channels = d.inputs();
    if (plan.latencyPort >= 0)
        c.latency = static_cast<int>(d.get(plan.ports[static_cast<std::size_t>(plan.latencyPort)].symbol));
    return c;
}

TEST_F(Lv2Tools, EveryRenderSettingsRowIsForAClassOfTheBundle) {
    for (const RenderCase& c : kRenderSettings)
        EXPECT_NE(quillfen::lv2::findEntry("com.quillfen." + c.name), nullptr) << c.name;
}

void Lv2Tools::renderWithQfhost(const RenderCase& c, Planar& expected, const std::string& prefix) const {
    const std::size_t frames = 3000;
    Planar in;
    for (int ch = 0; ch < static_cast<int>(c.channels); ++ch)
        in.push_back(tone(frames, 220.0 * (ch + 1), ch == 0 ? 1.2 : 0.6, static_cast<uint32_t>(ch + 1)));
    writeAudio(path(prefix + "in.wav"), in);
    Planar padded = in;
    for (auto& ch : padded) ch.resize(frames + static_cast<std::size_t>(c.latency), 0.0f);
    writeAudio(path(prefix + "padded.wav"), padded);

    std::vector<std::string> args = {"render", c.name, path(prefix + "in.wav"), "-o", path(prefix + "qfhost.wav")};
    args.insert(args.end(), c.qfhost.begin(), c.qfhost.end());
    const Result q = run(args);
    ASSERT_EQ(q.code, 0) << q.err;
    expected = readAudio(path(prefix + "qfhost.wav"));
}

// lv2apply (runs of 1 sample, no features) and lv2file (512-sample blocks,
// several features) against qfhost render: bit for bit for the audio
// plug-ins; for the spectral ones once the LV2 output, fed the input and one
// FFT size of silence, drops its first FFT size of samples (its latency).
TEST_F(Lv2Tools, FileHostsRenderExactlyAsQfhost) {
    REQUIRE_TOOLS("lv2apply", "lv2file");
    for (const std::string& name : fileHostClasses()) {
        const RenderCase c = renderOf(name);
        SCOPED_TRACE(c.name);
        Planar expected;
        ASSERT_NO_FATAL_FAILURE(renderWithQfhost(c, expected));

        std::string apply = "lv2apply -i " + quote(path("padded.wav")) + " -o " + quote(path("lv2apply.wav"));
        std::string file = "lv2file -i " + quote(path("padded.wav")) + " -o " + quote(path("lv2file.wav"));
        for (const auto& [symbol, value] : c.ports) {
            apply += " -c " + symbol + " " + value;
            file += " -p " + symbol + ":" + value;
        }
        for (const auto& [host, command] : {std::pair{"lv2apply", apply}, std::pair{"lv2file", file}}) {
            SCOPED_TRACE(host);
            const Result r = shell(kTimeout + command + " " + quote(kUri + c.name));
            ASSERT_EQ(r.code, 0) << r.out << r.err;
            Planar got = afterLatency(path(std::string(host) + ".wav"), c.latency);
            ASSERT_EQ(got.size(), expected.size());
            if (std::string(host) == "lv2file") {
                // lv2file writes some blocks clipped to full scale (the first
                // one holding a sample beyond it, in what we saw): there a
                // sample beyond full scale may read as +-1.0.
                for (std::size_t ch = 0; ch < got.size(); ++ch)
                    for (std::size_t i = 0; i < got[ch].size() && i < expected[ch].size(); ++i)
                        if (std::fabs(expected[ch][i]) > 1.0f && got[ch][i] == std::clamp(expected[ch][i], -1.0f, 1.0f))
                            got[ch][i] = expected[ch][i];
            }
            EXPECT_TRUE(qftest::sameBits(got, expected));
        }
    }
}

// A value as the hosts read it back: the shortest text that gives the same float.
std::string valueText(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

// ecasound sets every control it is not given to 0, not to its default, and
// counts the output controls in its list too (their values are ignored): so
// every control up to the last input, in port order, the case's value or the
// default.
std::string ecasoundCommand(const RenderCase& c, const std::string& in, const std::string& out) {
    qftest::Driver d(qftest::entryOf(c.name));
    std::string effect = "-elv2:" + kUri + c.name, pending;
    for (const auto& p : d.adapter().plan().ports) {
        if (p.type == qftest::PortType::ControlOut) pending += ",0";
        if (p.type != qftest::PortType::ControlIn) continue;
        const auto given = std::find_if(c.ports.begin(), c.ports.end(),
                                        [&](const auto& v) { return v.first == p.symbol; });
        effect += pending + "," + (given == c.ports.end() ? valueText(p.defaultValue) : given->second);
        pending.clear();
    }
    return "ecasound -q -f:f32," + std::to_string(d.inputs()) + ",48000 -i " + quote(in) + " -f:f32," +
           std::to_string(d.outputs()) + ",48000 -o " + quote(out) + " " + quote(effect);
}

// ffmpeg's lv2 filter: the URI's colon escaped, controls as symbol=value
// joined by "|" (the others at their defaults), float samples out.
std::string ffmpegCommand(const RenderCase& c, const std::string& in, const std::string& out) {
    std::string filter = "lv2=p='" + std::regex_replace(kUri, std::regex(":"), "\\:") + c.name + "'";
    for (std::size_t k = 0; k < c.ports.size(); ++k)
        filter += (k ? "|" : ":c=") + c.ports[k].first + "=" + c.ports[k].second;
    return "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + quote(in) + " -af " + quote(filter) +
           " -c:a pcm_f32le " + quote(out);
}

// lv2proc would drop the latency itself, but it looks for the latency port
// by its class (a port typed lv2:reportsLatency, which is a port property and
// fails lv2_validate as a class), so it does not find ours. It leaves out
// every audio port marked lv2:connectionOptional, which ours therefore are
// not.
std::string lv2procCommand(const RenderCase& c, const std::string& in, const std::string& out) {
    std::string command = "lv2proc -i " + quote(in) + " -o " + quote(out);
    for (const auto& [symbol, value] : c.ports) command += " -c " + symbol + ":" + value;
    return command + " " + quote(kUri + c.name);
}

// Where two renders part, for the failure message.
std::string firstDifference(const Planar& got, const Planar& expected) {
    for (std::size_t ch = 0; ch < got.size() && ch < expected.size(); ++ch) {
        if (got[ch].size() != expected[ch].size())
            return "channel " + std::to_string(ch) + ": " + std::to_string(got[ch].size()) + " samples, not " +
                   std::to_string(expected[ch].size());
        for (std::size_t i = 0; i < got[ch].size(); ++i)
            if (!qftest::sameBits(std::vector<float>{got[ch][i]}, std::vector<float>{expected[ch][i]}))
                return "channel " + std::to_string(ch) + " sample " + std::to_string(i) + ": " + valueText(got[ch][i]) +
                       ", not " + valueText(expected[ch][i]);
    }
    return "";
}

struct FileHost {
    std::string name;
    std::vector<std::string> tools;
    std::string probe;  // a command that succeeds when the tool can host LV2 plug-ins at all, or empty
    std::string (*command)(const RenderCase& c, const std::string& in, const std::string& out);
    bool clips;           // writes a float file with every sample beyond full scale at +-1.0
    const char* refusal;  // what the host says refusing every plug-in, or null where it runs them
};

void PrintTo(const FileHost& host, std::ostream* out) { *out << host.name; }

const FileHost kFileHosts[] = {
    {"ecasound", {"ecasound"}, "", ecasoundCommand, true, nullptr},
    {"ffmpeg", {"ffmpeg"}, "ffmpeg -hide_banner -filters 2>/dev/null | grep -q ' lv2 '", ffmpegCommand, false, nullptr},
    {"lv2proc", {"lv2proc"}, "", lv2procCommand, true, nullptr},
};

class Lv2FileHosts : public Lv2Tools, public ::testing::WithParamInterface<FileHost> {};

// More file hosts against qfhost render, as lv2apply and lv2file above: none
// of them compensates the latency, so each gets padded.wav and loses its
// first latency samples; then every plug-in's output is qfhost's bit for bit.
TEST_P(Lv2FileHosts, RenderExactlyAsQfhost) {
    const FileHost& host = GetParam();
    REQUIRE_TOOL_LIST(host.tools);
    if (!host.probe.empty() && shell(host.probe).code != 0) {
        if (toolsRequired()) FAIL() << host.name << " cannot host LV2 plug-ins and QF_REQUIRE_LV2_TOOLS is set";
        GTEST_SKIP() << host.name << " cannot host LV2 plug-ins here (" << host.probe << " fails)";
    }
    // Every plug-in's render at once (ecasound alone takes half a second to
    // notice that its input has ended).
    std::vector<RenderCase> cases;
    std::vector<Planar> expected;
    std::vector<std::string> commands;
    std::string all;
    for (const std::string& name : fileHostClasses()) {
        cases.push_back(renderOf(name));
        const RenderCase& c = cases.back();
        expected.emplace_back();
        ASSERT_NO_FATAL_FAILURE(renderWithQfhost(c, expected.back(), c.name + "-"));
        commands.push_back(host.command(c, path(c.name + "-padded.wav"), path(c.name + "-" + host.name + ".wav")));
        const std::string log = quote(path(c.name + ".log"));
        all += "( " + kTimeout + commands.back() + " >" + log + " 2>&1; echo $? >" + quote(path(c.name + ".rc")) +
               " ) & ";
    }
    ASSERT_EQ(shell(all + "wait").code, 0);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const RenderCase& c = cases[k];
        SCOPED_TRACE(c.name);
        const std::string log = slurp(path(c.name + ".log"));
        if (host.refusal) {
            EXPECT_NE(slurp(path(c.name + ".rc")), "0\n") << commands[k];
            EXPECT_NE(log.find(host.refusal), std::string::npos) << commands[k] << "\n" << log;
            continue;
        }
        ASSERT_EQ(slurp(path(c.name + ".rc")), "0\n") << commands[k] << "\n" << log;
        const Planar got = afterLatency(path(c.name + "-" + host.name + ".wav"), c.latency);
        ASSERT_EQ(got.size(), expected[k].size()) << commands[k];
        if (host.clips)
            for (auto& ch : expected[k])
                for (float& x : ch) x = std::clamp(x, -1.0f, 1.0f);
        EXPECT_TRUE(qftest::sameBits(got, expected[k])) << commands[k] << "\n" << firstDifference(got, expected[k]);
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, Lv2FileHosts, ::testing::ValuesIn(kFileHosts),
                         [](const auto& info) { return info.param.name; });

TEST_F(Lv2Tools, BenchRunsEveryPlugin) {
    REQUIRE_TOOLS("lv2bench");
    const Result r = shell("lv2bench -n 48000 -b 512");
    ASSERT_EQ(r.code, 0) << r.err;
    for (const std::string& name : fileHostClasses()) {
        const std::regex line("(^|\n)[0-9.]+ " + kUri + name + "\n");
        EXPECT_TRUE(std::regex_search(r.out, line)) << name << "\n" << r.out << r.err;
    }
}

// jalv as a real-time host, headless against JACK's dummy backend: loads each
// plug-in, runs it, shows its control outputs ("monitors"), and reports its
// latency to JACK, which jalv reads from the port marked lv2:reportsLatency
// after a run: a spectral plug-in's outputs trail its inputs by its FFT size
// (2048, the default), the other plug-ins' by nothing. JACK shows it as the
// outputs' playback latency and the inputs' capture latency (nothing is
// connected to them).
TEST_F(Lv2Tools, JalvLoadsEveryPluginHeadless) {
    REQUIRE_TOOLS("jalv", "jackd", "jack_wait", "jack_lsp", "stdbuf", "timeout");
    ASSERT_NO_FATAL_FAILURE(startJack(""));
    const std::string latency = std::to_string(quillfen::lv2::kDefaultFftSize);
    const std::string reported = "'\\[ " + latency + " " + latency + " \\]'";

    // The plug-ins one after another, each once JACK lists the ports of those
    // before it with their latencies: jalv 1.6 recomputes JACK's latencies from
    // its process callback, and instances that do so while others join stalled
    // the server's graph here. Each reads its commands from a pipe of its own,
    // held open until the end.
    std::string command = "pids= fds=; ";
    std::size_t ports = 0, spectralPorts = 0;
    for (const std::string& name : classNames()) {
        qftest::Driver d(qftest::entryOf(name));
        ports += d.inputs() + d.outputs();
        if (d.adapter().plan().spectral) spectralPorts += d.inputs() + d.outputs();
        command += "mkfifo " + name + ".in && exec {fd}<>" + name + ".in && fds=\"$fds $fd\"; " +
                   "timeout -k 2 -s INT 20 stdbuf -oL jalv -p " + quote(kUri + name) + " <" + name + ".in >" + name +
                   ".jalv 2>&1 & pids=\"$pids $!\"; for i in $(seq 100); do "
                   "l=$(timeout 5 jack_lsp -l 2>/dev/null); "
                   "[ $(grep -vc -e '^system:' -e $'^\\t' <<<\"$l\") -ge " +
                   std::to_string(ports) + " ] && [ $(grep -c " + reported + " <<<\"$l\") -ge " +
                   std::to_string(spectralPorts) + " ] && break; sleep 0.05; done; ";
    }
    // Half a second of running them all, then the ports and the monitors.
    command +=
        "sleep 0.5; timeout 5 jack_lsp -l >ports.txt; for fd in $fds; do echo monitors >&$fd; done; sleep 0.5; "
        "kill -INT $pids; for fd in $fds; do exec {fd}>&-; done; wait $pids";
    CliTest::shell(command);

    const std::map<std::string, std::string> shown = {
        {"Pello1_1", "lf_peak = -110.000000"},
        {"Brink4_6", "brink4_6 = 0.000000"},
        {"Sextant4_6", "rear_width = 105.000000"},
    };
    const std::string listed = slurp(dir_ / "ports.txt");
    for (const std::string& name : classNames()) {
        SCOPED_TRACE(name);
        const std::string out = slurp(dir_ / (name + ".jalv"));
        EXPECT_NE(out.find("Plugin:       " + kUri + name), std::string::npos) << out << slurp(dir_ / "jackd.log");
        EXPECT_NE(out.find("Block length: 512 frames"), std::string::npos) << out;
        EXPECT_EQ(out.find("rror"), std::string::npos) << out;
        if (shown.count(name)) {
            EXPECT_NE(out.find(shown.at(name)), std::string::npos) << out;
        }
        std::smatch client;
        ASSERT_TRUE(std::regex_search(out, client, std::regex("JACK Name: +(.*)\n"))) << out;
        qftest::Driver d(qftest::entryOf(name));
        const std::string frames = d.adapter().plan().spectral ? latency + " " + latency : "0 0";
        for (const auto& p : d.adapter().plan().ports) {
            if (p.type != qftest::PortType::AudioIn && p.type != qftest::PortType::AudioOut) continue;
            const bool output = p.type == qftest::PortType::AudioOut;
            const std::string expect = client[1].str() + ":" + p.symbol + "\n\tport playback latency = [ " +
                                       (output ? frames : "0 0") + " ] frames\n\tport capture latency = [ " +
                                       (output ? "0 0" : frames) + " ] frames\n";
            EXPECT_NE(listed.find(expect), std::string::npos) << expect << "in\n" << listed;
        }
    }
}

}  // namespace

namespace {

// One setting of Upmix51, and the same for qfhost upmix.
struct UpmixCase {
    std::size_t preset;        // index among the offered presets
    std::optional<float> lfe;  // Hz, or off
    float delayMs, gainDb;
};

std::string upmixName(const UpmixCase& c) { return quillfen::lv2::upmixPresets()[c.preset].name; }

// Every offered preset as its file sets it, and the first with every stage
// after the graph moved (values a float holds exactly, as the ports carry
// floats), the crossover and the delay at the ends of their ranges.
std::vector<UpmixCase> upmixCases() {
    std::vector<UpmixCase> cases;
    const auto& offered = quillfen::lv2::upmixPresets();
    for (std::size_t k = 0; k < offered.size(); ++k) {
        const auto& after = offered[k].after;
        cases.push_back({k, after.lfeCrossoverHz ? std::optional<float>(*after.lfeCrossoverHz) : std::nullopt,
                         static_cast<float>(after.surroundDelayMs), static_cast<float>(after.gainDb)});
    }
    cases.push_back({0, 80.0f, 7.25f, -2.5f});
    cases.push_back({0, 40.0f, 30.0f, 3.0f});
    cases.push_back({0, 250.0f, 0.0f, 0.0f});
    return cases;
}

}  // namespace

// Upmix51 in lv2apply (runs of 1 sample, no features) and lv2file (512-sample
// blocks) against qfhost upmix --no-match-loudness with the same preset, LFE,
// delay and gain (qfhost takes the gain from a copy of the preset file): the
// same bits once the LV2 output, fed the input and one latency of silence,
// drops its first latency of samples.
TEST_F(Lv2Tools, UpmixInFileHostsIsQfhostUpmixBitForBit) {
    REQUIRE_TOOLS("lv2apply", "lv2file");
    const std::size_t frames = 12000;
    // Below full scale in every channel out: lv2file clips what lies beyond.
    const Planar in = {tone(frames, 220.0, 0.4, 1), tone(frames, 330.0, 0.3, 2)};
    writeAudio(path("in.wav"), in);
    for (const UpmixCase& c : upmixCases()) {
        const quillfen::presets::Preset& preset = quillfen::lv2::upmixPresets()[c.preset];
        const std::string trace = upmixName(c) + " lfe " + (c.lfe ? std::to_string(*c.lfe) : "off") + " delay " +
                                  std::to_string(c.delayMs) + " gain " + std::to_string(c.gainDb);
        SCOPED_TRACE(trace);
        const int latency = preset.fftSize;
        Planar padded = in;
        for (auto& ch : padded) ch.resize(frames + static_cast<std::size_t>(latency), 0.0f);
        writeAudio(path("padded.wav"), padded);

        nlohmann::json file;
        for (const auto& e : quillfen::lv2::embeddedPresets())
            if (e.fileName == preset.name + ".json") file = nlohmann::json::parse(e.text);
        ASSERT_FALSE(file.is_null());
        file["after"]["gain_db"] = c.gainDb;
        fs::create_directories(dir_ / "mine");
        std::ofstream(dir_ / "mine" / (preset.name + ".json")) << file.dump(2);
        char delay[32];
        std::snprintf(delay, sizeof delay, "%.9g", static_cast<double>(c.delayMs));
        const Result q = run({"upmix", path("in.wav"), "-o", path("qfhost.wav"), "--no-match-loudness", "--preset",
                              (dir_ / "mine" / (preset.name + ".json")).string(), "--lfe",
                              c.lfe ? valueText(*c.lfe) : "off", "--surround-delay", delay});
        ASSERT_EQ(q.code, 0) << q.err;
        const Planar expected = readAudio(path("qfhost.wav"));
        ASSERT_EQ(expected.size(), 6u);

        const std::vector<std::pair<std::string, float>> ports = {{"preset", static_cast<float>(c.preset)},
                                                                  {"lfe_on", c.lfe ? 1.0f : 0.0f},
                                                                  {"lfe_crossover", c.lfe.value_or(120.0f)},
                                                                  {"surround_delay", c.delayMs},
                                                                  {"gain", c.gainDb}};
        std::string apply = "lv2apply -i " + quote(path("padded.wav")) + " -o " + quote(path("lv2apply.wav"));
        std::string lv2file = "lv2file -i " + quote(path("padded.wav")) + " -o " + quote(path("lv2file.wav"));
        for (const auto& [symbol, value] : ports) {
            apply += " -c " + symbol + " " + valueText(value);
            lv2file += " -p " + symbol + ":" + valueText(value);
        }
        for (const auto& [host, command] : {std::pair{"lv2apply", apply}, std::pair{"lv2file", lv2file}}) {
            SCOPED_TRACE(host);
            const Result r = shell(kTimeout + command + " " + quote(kUri + std::string(quillfen::lv2::kUpmixClass)));
            ASSERT_EQ(r.code, 0) << r.out << r.err;
            const Planar got = afterLatency(path(std::string(host) + ".wav"), latency);
            EXPECT_TRUE(qftest::sameBits(got, expected));
        }
    }
}

// Upmix51 in two hosts that set the controls their own way (ffmpeg by
// symbol, ecasound by position, the latency output counted), against qfhost
// upmix with every stage after the graph moved: the same bits once the
// latency is dropped, as in lv2apply and lv2file.
TEST_F(Lv2Tools, UpmixInFfmpegAndEcasoundIsQfhostUpmixBitForBit) {
    REQUIRE_TOOLS("ffmpeg", "ecasound");
    const quillfen::presets::Preset& preset = quillfen::lv2::upmixPresets().front();
    const std::size_t frames = 12000;
    const Planar in = {tone(frames, 220.0, 0.4, 3), tone(frames, 330.0, 0.3, 4)};
    writeAudio(path("in.wav"), in);
    Planar padded = in;
    for (auto& ch : padded) ch.resize(frames + static_cast<std::size_t>(preset.fftSize), 0.0f);
    writeAudio(path("padded.wav"), padded);
    nlohmann::json file;
    for (const auto& e : quillfen::lv2::embeddedPresets())
        if (e.fileName == preset.name + ".json") file = nlohmann::json::parse(e.text);
    file["after"]["gain_db"] = -2.5;
    std::ofstream(path(preset.name + ".json")) << file.dump(2);
    const Result q = run({"upmix", path("in.wav"), "-o", path("qfhost.wav"), "--no-match-loudness", "--preset",
                          path(preset.name + ".json"), "--lfe", "80", "--surround-delay", "7.25"});
    ASSERT_EQ(q.code, 0) << q.err;
    const Planar expected = readAudio(path("qfhost.wav"));

    const std::string uri = kUri + std::string(quillfen::lv2::kUpmixClass);
    const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + quote(path("padded.wav")) +
                               " -af " +
                               quote("lv2=p='" + std::regex_replace(uri, std::regex(":"), "\\:") +
                                     "':c=preset=0|lfe_on=1|lfe_crossover=80|surround_delay=7.25|gain=-2.5") +
                               " -c:a pcm_f32le " + quote(path("ffmpeg.wav"));
    // preset, lfe_on, lfe_crossover, surround_delay, gain, the latency output, enabled.
    const std::string ecasound = "ecasound -q -f:f32,2,48000 -i " + quote(path("padded.wav")) + " -f:f32,6,48000 -o " +
                                 quote(path("ecasound.wav")) + " " + quote("-elv2:" + uri + ",0,1,80,7.25,-2.5,0,1");
    for (const auto& [host, command] : {std::pair{"ffmpeg", ffmpeg}, std::pair{"ecasound", ecasound}}) {
        SCOPED_TRACE(host);
        const Result r = shell(kTimeout + command);
        ASSERT_EQ(r.code, 0) << command << "\n" << r.out << r.err;
        const Planar got = afterLatency(path(std::string(host) + ".wav"), preset.fftSize);
        ASSERT_EQ(got.size(), 6u);
        EXPECT_TRUE(qftest::sameBits(got, expected)) << command << "\n" << firstDifference(got, expected);
    }
}

// lv2ls and lv2info see Upmix51 with an LV2 preset per offered preset file,
// and the single-plug-in presets still on their plug-in alone.
TEST_F(Lv2Tools, InfoListsTheUpmixAndItsPresets) {
    REQUIRE_TOOLS("lv2info");
    const std::string uri = kUri + std::string(quillfen::lv2::kUpmixClass);
    const Result r = shell("lv2info " + quote(uri));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Has latency:       yes, reported by port " + std::to_string(quillfen::lv2::kLatencyPort)),
              std::string::npos)
        << r.out;
    const std::size_t at = r.out.find("Presets:");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string listed = r.out.substr(at, r.out.find("Port 0:") - at);
    for (const auto& preset : quillfen::lv2::upmixPresets()) EXPECT_NE(listed.find(preset.name), std::string::npos);
    // The 5.1 group out, the bypass designated.
    EXPECT_NE(r.out.find("Designation: http://lv2plug.in/ns/ext/port-groups#lowFrequencyEffects"), std::string::npos);
    EXPECT_NE(r.out.find("Designation: http://lv2plug.in/ns/lv2core#enabled"), std::string::npos);
    const std::string turtle = slurp(kBundle / "Upmix51.ttl");
    EXPECT_NE(turtle.find("pg:mainOutput"), std::string::npos);
    EXPECT_NE(turtle.find("a pg:FivePointOneGroup"), std::string::npos);
    EXPECT_NE(turtle.find("lv2:portProperty lv2:reportsLatency"), std::string::npos);
    // The upmix presets apply to Upmix51; wrap (one plug-in) stays Sextant4_6's as well.
    const std::string preset = slurp(kBundle / "preset_Upmix51_wrap.ttl");
    EXPECT_NE(preset.find("lv2:appliesTo <" + uri + ">"), std::string::npos) << preset;
    for (const char* symbol : {"\"preset\"", "\"lfe_on\"", "\"lfe_crossover\"", "\"surround_delay\"", "\"gain\""})
        EXPECT_NE(preset.find(symbol), std::string::npos) << symbol;
    EXPECT_NE(slurp(kBundle / "preset_wrap.ttl").find("lv2:appliesTo <" + kUri + "Sextant4_6>"), std::string::npos);
}
