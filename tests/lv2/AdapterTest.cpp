// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 adapter in-process: how it acts as the plug-ins' host (parameter
// reports, host information, blocks), and that its results do not depend on
// how a host cuts the stream into runs or whether it runs in place; what it
// makes of a careless host's unconnected ports and values; the bypass.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "AdapterSupport.h"
#include "AudioPlugin.h"
#include "Registry.h"

namespace {

using namespace qftest;
using namespace plogue::biduleSDK;

// A plug-in that records what its host tells it: one parameter of every kind
// the adapter turns into a port, in a record order that is not the id order.
class Spy : public quillfen::AudioEntry<BidulePlugin> {
public:
    explicit Spy(HostCallback* host) : AudioEntry(host) {
        audioInCount = 1;
        audioOutCount = 1;
        parameterCount = 5;
        changes.reserve(4096);
        blocks.reserve(4096);
    }
    bool init() override {
        ++inits;
        return true;
    }
    void parameterChanged(int32_t id) override {
        changes.push_back(id);
        if (id == 3) getParamReal(3, gain);
        if (id == 1) getParamInt(1, item);
        if (id == 0) getParamInt(0, on);
    }
    void fillParameterInfos(ParameterInfo* infos) override {
        const auto fill = [](ParameterInfo& r, int32_t id, const char* name, int32_t type, int32_t control) {
            r.id = id;
            copyToSlot(r.name, kNameSlotSize, name);
            r.type = type;
            r.control = control;
        };
        fill(infos[0], 3, "Gain\n(dB)", Real, ControlGain);
        infos[0].defaultValue = 2.0;
        infos[0].minValue = -10.0;
        infos[0].maxValue = 10.0;
        copyToSlot(infos[0].units, kNameSlotSize, "dB");
        fill(infos[1], 1, "Choice", List, ControlSelector);
        infos[1].defaultIndex = 1;
        infos[1].itemCount = 3;
        fill(infos[2], 0, "On", Integer, ControlSwitch);
        fill(infos[3], 2, "Press", Integer, ControlButton);
        fill(infos[4], 4, "Shown", Text, ControlDisplay);
    }
    void getListItems(int32_t id, TextList& items) override {
        if (id == 1) items.insert(items.end(), {"a", "b", "c"});
    }
    void processAudio(const float* const* in, float* const* out, int32_t frames) override {
        blocks.push_back(frames);
        rate = hostInfo.sampleRate;
        for (int32_t i = 0; i < frames; ++i) out[0][i] = in[0][i] * static_cast<float>(gain);
    }

    static Spy* last;
    std::vector<int32_t> changes, blocks;
    double gain = 0.0, rate = 0.0;
    int32_t item = -1, on = -1, inits = 0;
};
Spy* Spy::last = nullptr;

BidulePlugin* makeSpy(HostCallback* host) {
    Spy::last = new Spy(host);
    return Spy::last;
}

const quillfen::lv2::CatalogueEntry kSpy{"com.quillfen.test.Spy", &makeSpy, "UtilityPlugin"};

TEST(Adapter, ReportsChangedControlsOnceEachInRecordOrder) {
    Driver d(kSpy, 44100.0);
    Spy& spy = *Spy::last;
    // Set up as a host sets up a new instance: every value once, record order.
    EXPECT_EQ(spy.changes, (std::vector<int32_t>{3, 1, 0, 2, 4}));
    EXPECT_EQ(spy.gain, 2.0);
    EXPECT_EQ(spy.item, 1);
    spy.changes.clear();

    const Planar one = {std::vector<float>(1, 1.0f)};
    d.process(one, {1});
    EXPECT_TRUE(spy.changes.empty()) << "controls at their defaults are not reported again";

    // Set in another order than the records: reported in record order.
    d.set("on", 1.0f);
    d.set("choice", 2.0f);
    d.set("gain_db", 5.5f);
    d.process(one, {1});
    EXPECT_EQ(spy.changes, (std::vector<int32_t>{3, 1, 0}));
    EXPECT_EQ(spy.gain, 5.5);
    EXPECT_EQ(spy.item, 2);
    EXPECT_EQ(spy.on, 1);
    spy.changes.clear();

    struct Step {
        const char* symbol;
        float value;
        std::vector<int32_t> reported;
    };
    const Step steps[] = {
        {"gain_db", 5.5f, {}},                          // unchanged
        {"gain_db", 40.0f, {3}},                        // kept inside the range
        {"gain_db", 41.0f, {3}},                        // a changed port value is reported even if it stores the same
        {"choice", 7.0f, {}},                           // beyond the last item: the last item, which it is already
        {"choice", 0.4f, {1}},                          // rounded to the nearest item
        {"on", 0.5f, {}},                               // still on
        {"on", 0.0f, {0}},       {"press", 1.0f, {2}},  // a trigger reports when it rises
        {"press", 1.0f, {}},                            // held: not again
        {"press", 0.0f, {}},     {"press", 1.0f, {2}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.symbol) + " = " + std::to_string(s.value));
        d.set(s.symbol, s.value);
        d.process(one, {1});
        EXPECT_EQ(spy.changes, s.reported);
        spy.changes.clear();
    }
    EXPECT_EQ(spy.gain, 10.0);
    EXPECT_EQ(spy.item, 0);
    EXPECT_EQ(spy.rate, 44100.0);
}

// A careless host may write anything into a control: a value that is no
// number (NaN, an infinity) leaves the control as it was (at its last finite
// value, or its default before any), a finite one far outside the range is
// held to it. Each step is one run; the row's column is what the plug-in has
// then.
TEST(Adapter, ControlsTakeNoNumberAndHugeValuesSafely) {
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    struct Step {
        float value;
        double received;
    };
    struct Row {
        const char* symbol;
        std::vector<Step> steps;
    };
    const Row rows[] = {
        // Real, -10 to 10, default 2.
        {"gain_db",
         {{nan, 2.0}, {inf, 2.0}, {5.0f, 5.0}, {nan, 5.0}, {-inf, 5.0}, {1e30f, 10.0}, {-1e30f, -10.0}, {inf, -10.0}}},
        // List of three items, default 1.
        {"choice", {{nan, 1}, {inf, 1}, {-inf, 1}, {1e30f, 2}, {nan, 2}, {-1e30f, 0}, {inf, 0}}},
        // Switch, default off.
        {"on", {{inf, 0}, {1e30f, 1}, {nan, 1}, {-inf, 1}, {-1e30f, 0}, {inf, 0}}},
        // Trigger: the column is whether the run pressed it.
        {"press", {{nan, 0}, {inf, 0}, {1e30f, 1}, {nan, 0}, {-1e30f, 0}, {-inf, 0}, {1e30f, 1}}},
        // The bypass, default enabled: the column is the output for an input
        // of 1, twice it while enabled (the gain) and itself while bypassed.
        {"enabled", {{nan, 2.0}, {-inf, 2.0}, {0.0f, 1.0}, {nan, 1.0}, {inf, 1.0}, {1e30f, 2.0}, {-1e30f, 1.0}}},
    };
    const Planar one = {std::vector<float>(1, 1.0f)};
    for (const Row& row : rows) {
        Driver d(kSpy, 100.0);  // a bypass fade of one sample
        Spy& spy = *Spy::last;
        for (const Step& s : row.steps) {
            SCOPED_TRACE(std::string(row.symbol) + " = " + std::to_string(s.value));
            spy.changes.clear();
            d.set(row.symbol, s.value);
            const float out = d.process(one, {1})[0][0];
            const std::string symbol = row.symbol;
            if (symbol == "gain_db") {
                EXPECT_EQ(spy.gain, s.received);
            }
            if (symbol == "choice") {
                EXPECT_EQ(spy.item, static_cast<int32_t>(s.received));
            }
            if (symbol == "on") {
                EXPECT_EQ(spy.on, static_cast<int32_t>(s.received));
            }
            if (symbol == "enabled") {
                EXPECT_EQ(out, s.received);
            }
            if (symbol == "press") {
                EXPECT_EQ(std::count(spy.changes.begin(), spy.changes.end(), 2), s.received);
            }
        }
    }
}

// The same for the STFT's shape: the output is that of an instance set to
// the expected shape from the start, and the latency port says its size.
TEST(Adapter, ShapeTakesNoNumberAndHugeValuesSafely) {
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    struct Row {
        float size1, overlap1, size2, overlap2;  // the first run's values, the second's
        float size, overlap;                     // what the instance runs at
        bool restart;                            // the second run starts a new stream
    };
    const Row rows[] = {
        {nan, nan, inf, -inf, 2048, 4, false},           // defaults before any finite value
        {1024, 8, nan, inf, 1024, 8, false},             // the last finite value stays
        {1e30f, 1e30f, 1e30f, 1e30f, 16384, 16, false},  // held to the largest, as 1e9 is
        {1e9f, 1e9f, -1e30f, -1e30f, 512, 2, true},      // and to the smallest
        {-inf, -inf, 5000.0f, 3.0f, 4096, 2, true},      // the nearest; of two as near, the first
    };
    const Planar x = signals(2, 3000);
    Planar head(2), tail(2);
    for (std::size_t c = 0; c < 2; ++c) {
        head[c].assign(x[c].begin(), x[c].begin() + 1000);
        tail[c].assign(x[c].begin() + 1000, x[c].end());
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.size1) + " " + std::to_string(r.overlap1) + ", " + std::to_string(r.size2) + " " +
                     std::to_string(r.overlap2));
        Driver d(entryOf("Hollow4_6"));
        d.set("fft_size", r.size1);
        d.set("overlap", r.overlap1);
        Planar y = d.process(head, {1000});
        d.set("fft_size", r.size2);
        d.set("overlap", r.overlap2);
        const Planar y2 = d.process(tail, {2000});
        EXPECT_EQ(d.get("latency"), r.size);
        Driver fresh(entryOf("Hollow4_6"));
        fresh.set("fft_size", r.size);
        fresh.set("overlap", r.overlap);
        if (r.restart) {
            EXPECT_TRUE(sameBits(fresh.process(tail, {2000}), y2));
        } else {
            const Planar expected = fresh.process(x, {1000, 2000});
            for (std::size_t o = 0; o < y.size(); ++o) y[o].insert(y[o].end(), y2[o].begin(), y2[o].end());
            EXPECT_TRUE(sameBits(expected, y));
        }
    }
}

TEST(Adapter, EachRunIsOneBlockOfItsLengthUpToTheLargestBlock) {
    Driver d(kSpy);
    Spy& spy = *Spy::last;
    const Planar x = {signal(1 + 700 + 9000, 3)};
    const Planar y = d.process(x, {1, 700, 9000});
    EXPECT_EQ(spy.blocks, (std::vector<int32_t>{1, 700, 4096, 4096, 808}));
    for (std::size_t i = 0; i < x[0].size(); ++i) ASSERT_EQ(y[0][i], x[0][i] * 2.0f) << i;
}

// Every plug-in of the bundle, with settings away from its defaults where
// kSettings has a row for it (else at its defaults).
struct Case {
    std::string name;
    std::vector<std::pair<const char*, float>> settings;
};
const Case kSettings[] = {
    {"Pello1_1", {{"reset_select", 3.0f}}},
    {"EvenSweep4_6", {{"pan_angle", 75.25f}, {"ls_speaker_angle", 130.0f}}},
    {"Sextant4_6", {{"mode", 1.0f}, {"front_width", 50.0f}, {"fft_size", 1024.0f}, {"overlap", 8.0f}}},
    {"Veer4_6", {{"depth", 30.0f}, {"mode", 1.0f}, {"fft_size", 512.0f}, {"overlap", 2.0f}}},
    {"Hollow4_6", {{"rear_humidity", 0.25f}, {"wrap_rears", 1.0f}}},
    {"Lamina4_6", {{"stage_one_humidity", 0.5f}, {"wrap_rears", 1.0f}, {"wrap_humidity", 0.75f}, {"overlap", 16.0f}}},
};

std::vector<Case> everyPlugin() {
    std::vector<Case> cases;
    for (const auto& e : quillfen::lv2::catalogue()) {
        const std::string name(quillfen::lv2::className(e.uniqueId));
        const auto row = std::find_if(std::begin(kSettings), std::end(kSettings),
                                      [&](const Case& c) { return c.name == name; });
        cases.push_back(row == std::end(kSettings) ? Case{name, {}} : *row);
    }
    return cases;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class EveryPlugin : public ::testing::TestWithParam<Case> {};

Driver configured(const Case& c) {
    Driver d(entryOf(c.name));
    for (const auto& [symbol, value] : c.settings) d.set(symbol, value);
    return d;
}

// The same stream gives the same output whether a host runs it in one go,
// a sample at a time, or in runs of changing sizes (0 included).
TEST_P(EveryPlugin, OutputDoesNotDependOnRunSizes) {
    const Case& c = GetParam();
    Driver whole = configured(c);
    const Planar x = signals(whole.inputs(), 9000, 1.1f);  // some samples beyond full scale
    const Planar expected = whole.process(x, {9000});
    const std::vector<float> expectedControls = whole.controlOutputs();
    const std::vector<std::vector<uint32_t>> patterns = {{1}, {0, 3, 511, 1, 0, 4097, 64, 700}, {2048}};
    for (const auto& runs : patterns) {
        SCOPED_TRACE("runs starting " + std::to_string(runs.front()));
        Driver d = configured(c);
        EXPECT_TRUE(sameBits(expected, d.process(x, runs)));
        EXPECT_TRUE(sameBits(expectedControls, d.controlOutputs()));
    }
    // Not all silence: the comparison sees real output.
    bool nonzero = false;
    for (const auto& ch : expected)
        nonzero = nonzero || std::any_of(ch.begin(), ch.end(), [](float v) { return v != 0.0f; });
    EXPECT_TRUE(nonzero);
}

// A host may hand one buffer as input k and output k.
TEST_P(EveryPlugin, InPlaceEqualsSeparateBuffers) {
    const Case& c = GetParam();
    Driver apart = configured(c);
    const Planar x = signals(apart.inputs(), 5000);
    const Planar expected = apart.process(x, {300, 1, 1500});
    Driver shared = configured(c);
    shared.connectAudio(true);
    EXPECT_TRUE(sameBits(expected, shared.process(x, {300, 1, 1500})));
}

// A host may leave any port unconnected (null). Nothing connected at all
// runs (under the sanitizers a null load would stop it here); with every
// other audio and control port unconnected, the connected outputs are those
// of a host that feeds silence to the same inputs, and an unconnected
// control input reads as its default however its buffer was set.
TEST_P(EveryPlugin, UnconnectedPortsReadSilenceAndDefaults) {
    const Case& c = GetParam();
    {
        Adapter bare(entryOf(c.name), 48000.0);
        bare.activate();
        for (uint32_t n : {0u, 1u, 700u, 9000u}) bare.run(n);
    }
    Driver full(entryOf(c.name)), sparse(entryOf(c.name));
    Planar x = signals(full.inputs(), 6000), xFull = x;
    for (std::size_t k = 1; k < full.inputs(); k += 2) {
        sparse.disconnect(sparse.inputPorts()[k]);
        std::fill(xFull[k].begin(), xFull[k].end(), 0.0f);
    }
    for (std::size_t k = 0; k < full.outputs(); k += 2) sparse.disconnect(sparse.outputPorts()[k]);
    const auto& ports = sparse.adapter().plan().ports;
    std::vector<std::size_t> unconnectedControls;
    bool every = false;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (ports[i].type != PortType::ControlIn && ports[i].type != PortType::ControlOut) continue;
        every = !every;
        if (!every) continue;
        sparse.disconnect(i);
        // Away from the default: the adapter must not read it, nor write it.
        sparse.setPort(i, -12345.0f);
        unconnectedControls.push_back(i);
    }
    const Planar expected = full.process(xFull, {512, 1, 4097});
    const Planar y = sparse.process(x, {512, 1, 4097});
    for (std::size_t o = 1; o < y.size(); o += 2) EXPECT_TRUE(sameBits(expected[o], y[o])) << "output " << o;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const bool unconnected = std::find(unconnectedControls.begin(), unconnectedControls.end(), i) !=
                                 unconnectedControls.end();
        if (unconnected) {
            EXPECT_EQ(sparse.getPort(i), -12345.0f) << ports[i].symbol;
        } else if (ports[i].type == PortType::ControlOut) {
            EXPECT_EQ(sparse.getPort(i), full.getPort(i)) << ports[i].symbol;
        }
    }
}

// What each plug-in's outputs carry while bypassed: the input of that
// symbol, else silence. Straight rows pass the k-th input to the k-th output.
struct Routing {
    std::string name;
    bool straight;
    std::vector<std::pair<const char*, const char*>> pairs;  // output, input
};
const Routing kRoutings[] = {
    {"Pello1_1", true, {}},
    {"Brink4_6", true, {}},
    {"Veer4_6", true, {}},
    {"Sextant4_6", false, {{"lf_out", "l_in"}, {"rf_out", "r_in"}}},
    {"Lamina4_6", false, {{"lf_out", "l_in"}, {"rf_out", "r_in"}}},
    {"Hollow4_6", false, {}},  // C LS RS: all silent
    {"EvenSweep4_6", false, {{"c", "audio_in"}}},
    {"TOLV2_1",
     false,
     {{"lf_audio_out", "lf_audio_in"},
      {"rf_audio_out", "rf_audio_in"},
      {"c_audio_out", "c_audio_in"},
      {"lfe_audio_out", "lfe_audio_in"},
      {"ls_audio_out", "ls_audio_in"},
      {"rs_audio_out", "rs_audio_in"},
      {"li_audio_out", "li_audio_in"},
      {"ri_audio_out", "ri_audio_in"}}},  // Peak Playback Ch. and Sample: silent
};

const Routing& routingOf(const std::string& name) {
    for (const Routing& r : kRoutings) {
        if (r.name == name) return r;
    }
    throw std::runtime_error("no bypass routing for " + name);
}

// Sines of a few hundred hertz, one per channel.
Planar sines(std::size_t channels, std::size_t frames) {
    Planar p(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < frames; ++i)
            p[c][i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * (220.0 + 110.0 * c) * i / 48000.0));
    }
    return p;
}

// Bypassed from the first run: no fade at the start, each output the
// documented input delayed by the reported latency (one FFT size for the
// spectral plug-ins), bit for bit.
TEST_P(EveryPlugin, BypassPassesTheDocumentedInputsDelayedByTheLatency) {
    const Case& c = GetParam();
    const Routing& routing = routingOf(c.name);
    Driver d = configured(c);
    d.set("enabled", 0.0f);
    const Planar x = signals(d.inputs(), 7000);
    const Planar y = d.process(x, {333, 1, 4097});
    const auto& ports = d.adapter().plan().ports;
    const int latencyPort = d.adapter().plan().latencyPort;
    const std::size_t latency = latencyPort < 0
                                    ? 0
                                    : static_cast<std::size_t>(d.getPort(static_cast<std::size_t>(latencyPort)));
    for (std::size_t o = 0; o < d.outputs(); ++o) {
        const std::string out = ports[d.outputPorts()[o]].symbol;
        int from = routing.straight ? static_cast<int>(o) : -1;
        for (const auto& [output, input] : routing.pairs) {
            if (out == output) from = static_cast<int>(d.port(input));
        }
        if (!routing.straight && from >= 0)
            from = static_cast<int>(std::find(d.inputPorts().begin(), d.inputPorts().end(), from) -
                                    d.inputPorts().begin());
        std::vector<float> expected(x.front().size(), 0.0f);
        if (from >= 0) {
            std::copy_n(x[static_cast<std::size_t>(from)].begin(), expected.size() - latency,
                        expected.begin() + static_cast<std::ptrdiff_t>(latency));
        }
        EXPECT_TRUE(sameBits(expected, y[o])) << out;
    }
}

// Switching the bypass mid-stream: until the switch the output is the
// plug-in's own, bit for bit; over the next 10 ms (480 samples at 48 kHz) it
// fades linearly to the bypassed output and is that from then on; switched
// back, it fades back and is the plug-in's own again, bit for bit. Within a
// fade no step is larger than the two outputs' own steps allow plus
// 1/480 of their difference.
TEST_P(EveryPlugin, BypassSwitchesWithALinearFade) {
    const Case& c = GetParam();
    constexpr std::size_t kFade = 480, kOff = 4000, kOn = 6000, kTotal = 8000;
    Driver wetDriver = configured(c), dryDriver = configured(c), switched = configured(c);
    dryDriver.set("enabled", 0.0f);
    const Planar x = sines(wetDriver.inputs(), kTotal);
    const Planar wet = wetDriver.process(x, {500});
    const Planar dry = dryDriver.process(x, {500});
    Planar y(switched.outputs());
    const auto run = [&](std::size_t from, std::size_t to, float enabled) {
        switched.set("enabled", enabled);
        Planar part(x.size());
        for (std::size_t k = 0; k < x.size(); ++k) part[k].assign(x[k].begin() + from, x[k].begin() + to);
        const Planar out = switched.process(part, {500});
        for (std::size_t o = 0; o < out.size(); ++o) y[o].insert(y[o].end(), out[o].begin(), out[o].end());
    };
    run(0, kOff, 1.0f);
    run(kOff, kOn, 0.0f);
    run(kOn, kTotal, 1.0f);
    const auto same = [](const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t to) {
        return std::equal(a.begin() + from, a.begin() + to, b.begin() + from,
                          [](float p, float q) { return std::memcmp(&p, &q, sizeof p) == 0; });
    };
    bool differs = false;
    for (std::size_t o = 0; o < y.size(); ++o) {
        SCOPED_TRACE("output " + std::to_string(o));
        EXPECT_TRUE(same(y[o], wet[o], 0, kOff));
        EXPECT_TRUE(same(y[o], dry[o], kOff + kFade, kOn));
        EXPECT_TRUE(same(y[o], wet[o], kOn + kFade, kTotal));
        for (std::size_t start : {kOff, kOn}) {
            for (std::size_t t = start - 1; t < start + kFade; ++t) {
                const float step = std::fabs(y[o][t + 1] - y[o][t]);
                const float allowed = std::max(std::fabs(wet[o][t + 1] - wet[o][t]),
                                               std::fabs(dry[o][t + 1] - dry[o][t])) +
                                      std::fabs(wet[o][t] - dry[o][t]) / kFade + 1e-5f;
                ASSERT_LE(step, allowed) << "at " << t;
                differs = differs || wet[o][t] != dry[o][t];
            }
        }
    }
    // The meter, the overload indicator and the leveller (with no track
    // list) pass a sine through unchanged.
    EXPECT_TRUE(differs || c.name == "Pello1_1" || c.name == "Brink4_6" || c.name == "TOLV2_1")
        << "the fade had nothing to fade";
}

INSTANTIATE_TEST_SUITE_P(Lv2, EveryPlugin, ::testing::ValuesIn(everyPlugin()),
                         [](const auto& info) { return info.param.name; });

// A settings row for a class the bundle does not carry would go unused.
TEST(Adapter, EverySettingsRowIsForAClassOfTheBundle) {
    for (const Case& c : kSettings) EXPECT_NE(quillfen::lv2::findEntry("com.quillfen." + c.name), nullptr) << c.name;
}

TEST(Adapter, MeterFiguresAndResetTrigger) {
    Driver d(entryOf("Pello1_1"));
    Planar x(8, std::vector<float>(400, 0.0f));
    std::fill(x[0].begin(), x[0].end(), 0.5f);                                                          // LF
    for (std::size_t i = 0; i < 400; ++i) x[4][i] = (i % 4 == 1) ? 1.0f : (i % 4 == 3 ? -1.0f : 0.0f);  // LS
    d.process(x, {400});
    EXPECT_EQ(d.get("lf_peak"), -6.0f);
    EXPECT_EQ(d.get("lf_avg_rms"), -6.0f);
    EXPECT_EQ(d.get("ls_peak"), 0.0f);
    EXPECT_EQ(d.get("ls_avg_rms"), -3.0f);
    EXPECT_EQ(d.get("rf_peak"), -110.0f);
    EXPECT_EQ(d.get("ri_avg_rms"), -110.0f);

    const Planar silence(8, std::vector<float>(400, 0.0f));
    d.set("reset_select", 5.0f);  // LS only
    d.set("reset", 1.0f);
    d.process(silence, {400});
    EXPECT_EQ(d.get("ls_peak"), -110.0f);
    EXPECT_EQ(d.get("ls_avg_rms"), -110.0f);
    EXPECT_EQ(d.get("lf_peak"), -6.0f) << "other channels keep their figures";
    EXPECT_EQ(d.get("lf_avg_rms"), -9.0f) << "half the samples since the reset were silent";

    d.process(x, {400});  // trigger still held: no second reset
    EXPECT_EQ(d.get("ls_peak"), 0.0f);
    d.set("reset", 0.0f);
    d.process(silence, {1});
    d.set("reset_select", 0.0f);  // all
    d.set("reset", 1.0f);
    d.process(silence, {1});
    for (const char* s : {"lf_peak", "lf_avg_rms", "ls_peak", "ls_avg_rms"}) EXPECT_EQ(d.get(s), -110.0f) << s;
}

TEST(Adapter, OverloadIndicatorStaysLitAndDelayOutput) {
    Driver d(entryOf("Brink4_6"));
    Planar x(6, std::vector<float>(600, 0.25f));
    x[2][100] = -2.0f;  // only the positive side counts
    d.process(x, {600});
    EXPECT_EQ(d.get("brink4_6"), 0.0f);
    const Planar y = d.process(x, {600});
    EXPECT_EQ(y.size(), 6u) << "FFT Delay is a control output, not a seventh channel";
    EXPECT_EQ(d.get("fft_delay"), 1536.0f) << "FFT delay at the host layer's 2048 / 4";
    x[5][599] = 1.0f;
    d.process(x, {600});
    EXPECT_EQ(d.get("brink4_6"), 1.0f);
    x[5][599] = 0.0f;
    d.process(x, {600});
    EXPECT_EQ(d.get("brink4_6"), 1.0f) << "nothing clears the indicator";
}

// "Rear Width" is a value the plug-in derives and writes back: an output.
// Sextant4_6 derives it from the widths, Veer4_6 shows the direct weight of
// the last bin (1 when Depth 180 moves nothing).
TEST(Adapter, DerivedRearWidthIsAnOutput) {
    Driver sextant(entryOf("Sextant4_6"));
    const Planar stereo = signals(2, 100);
    sextant.process(stereo, {100});
    EXPECT_EQ(sextant.get("rear_width"), 105.0f);  // 180 - (30 / 2 + 60)
    sextant.set("front_width", 50.0f);
    sextant.set("center_width", 40.0f);
    sextant.process(stereo, {100});
    EXPECT_EQ(sextant.get("rear_width"), 110.0f);

    Driver veer(entryOf("Veer4_6"));
    veer.set("depth", 180.0f);
    veer.set("fft_size", 512.0f);
    veer.process(signals(5, 2000), {2000});
    EXPECT_EQ(veer.get("rear_width"), 1.0f);
}

// A new FFT size or overlap starts the stream over: from the change on, the
// output is that of a new instance with the new shape fed the rest of the
// input, and the latency port follows.
TEST(Adapter, ShapeChangeStartsAFreshStream) {
    const Planar x = signals(2, 12000);
    Planar head(2), tail(2);
    for (std::size_t c = 0; c < 2; ++c) {
        head[c].assign(x[c].begin(), x[c].begin() + 5000);
        tail[c].assign(x[c].begin() + 5000, x[c].end());
    }
    for (const char* name : {"Hollow4_6", "Sextant4_6"}) {
        SCOPED_TRACE(name);
        Driver changed(entryOf(name));
        changed.process(head, {777});
        EXPECT_EQ(changed.get("latency"), 2048.0f);
        changed.set("fft_size", 1000.0f);  // the nearest offered size, 1024
        changed.set("overlap", 8.0f);
        const Planar after = changed.process(tail, {333});
        EXPECT_EQ(changed.get("latency"), 1024.0f);

        Driver fresh(entryOf(name));
        fresh.set("fft_size", 1024.0f);
        fresh.set("overlap", 8.0f);
        EXPECT_TRUE(sameBits(fresh.process(tail, {1000}), after));
    }
}

}  // namespace

namespace {

TEST(Plan, SymbolsFromLabels) {
    const std::pair<const char*, const char*> cases[] = {
        {"Mag/Freq Ratio", "mag_freq_ratio"},
        {"Freq. Mode", "freq_mode"},
        {"LF avg. RMS", "lf_avg_rms"},
        {"Gain (dB)", "gain_db"},
        {"  Speaker Angles:", "speaker_angles"},
        {"1", "_1"},
        {"", "_"},
        {"Brink4_6", "brink4_6"},
    };
    for (const auto& [label, symbol] : cases) EXPECT_EQ(quillfen::lv2::symbolOf(label), symbol) << label;
}

// LV2 symbols are C identifiers, unique within a plug-in (the validator does
// not check either).
TEST(Plan, EveryPortSymbolIsAValidUniqueIdentifier) {
    for (const auto& e : quillfen::lv2::catalogue()) {
        Driver d(e);
        const auto& ports = d.adapter().plan().ports;
        std::vector<std::string> seen;
        for (const auto& p : ports) {
            ASSERT_FALSE(p.symbol.empty());
            EXPECT_FALSE(p.symbol[0] >= '0' && p.symbol[0] <= '9') << p.symbol;
            EXPECT_TRUE(std::all_of(p.symbol.begin(), p.symbol.end(), [](char c) {
                return c == '_' || std::isalnum(static_cast<unsigned char>(c));
            })) << p.symbol;
            EXPECT_EQ(std::count(seen.begin(), seen.end(), p.symbol), 0) << p.symbol;
            seen.push_back(p.symbol);
        }
    }
}

// Text fields carry state and make patch properties and atom ports; a text
// display with a text field's control (the leveller's "Results") is readable
// beside them. A plug-in whose only texts are displays (the version line,
// headings, read-outs) has neither.
TEST(Plan, TextPropertiesOnlyWhereTextsCarryState) {
    struct Expected {
        std::string symbol;
        bool writable;
    };
    const std::map<std::string, std::vector<Expected>> withTexts = {
        {"TOLV2_1",
         {{"track_lengths_in_samples_sv", true},
          {"results", false},
          {"measure_ments", true},
          {"override_gains", true}}},
    };
    for (const auto& e : quillfen::lv2::catalogue()) {
        Driver d(e);
        const auto& plan = d.adapter().plan();
        SCOPED_TRACE(plan.className);
        const auto it = withTexts.find(plan.className);
        const std::size_t atomPorts = static_cast<std::size_t>(std::count_if(plan.ports.begin(), plan.ports.end(),
                                                                             [](const auto& p) {
                                                                                 return p.type == PortType::AtomIn ||
                                                                                        p.type == PortType::AtomOut;
                                                                             }));
        if (it == withTexts.end()) {
            EXPECT_TRUE(plan.texts.empty());
            EXPECT_FALSE(plan.hasTextState());
            EXPECT_EQ(atomPorts, 0u);
            continue;
        }
        ASSERT_EQ(plan.texts.size(), it->second.size());
        for (std::size_t t = 0; t < plan.texts.size(); ++t) {
            EXPECT_EQ(plan.texts[t].symbol, it->second[t].symbol);
            EXPECT_EQ(plan.texts[t].writable, it->second[t].writable) << plan.texts[t].symbol;
        }
        ASSERT_TRUE(plan.hasTextState());
        EXPECT_EQ(atomPorts, 2u);
        EXPECT_EQ(plan.ports[static_cast<std::size_t>(plan.patchInPort)].type, PortType::AtomIn);
        EXPECT_EQ(plan.ports[static_cast<std::size_t>(plan.patchOutPort)].type, PortType::AtomOut);
    }
}

}  // namespace
