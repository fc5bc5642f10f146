// The LV2 adapter in-process: how it acts as the plug-ins' host (parameter
// reports, host information, blocks), and that its results do not depend on
// how a host cuts the stream into runs or whether it runs in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cctype>
#include <cstring>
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
