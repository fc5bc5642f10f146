// SPDX-License-Identifier: GPL-3.0-or-later
// The frequencies a host skips when a plug-in's settings cannot use them
// (FrequencyUse.h): the plug-in's outputs are bit for bit those it gives
// with the frequencies analysed, as its settings change while it runs, in
// the library under test (every CPU variant of the plug-ins).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "FrequencyUse.h"
#include "Hop.h"
#include "Sextant4_6Description.h"
#include "SpectralSupport.h"

namespace {

using namespace quillfen;
using plogue::biduleSDK::PortKind;

struct Setting {
    int32_t id;
    double value;  // a list's item as a number
};

// One run: the settings to switch to at hop 0, 30 and 60 of 90.
struct Case {
    const char* name;
    const char* className;
    std::vector<Setting> stretches[3];
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FrequencySkip : public qftest::SpectralSuite<::testing::TestWithParam<Case>> {};

void apply(host::Instance& instance, const std::vector<Setting>& settings) {
    for (const Setting& s : settings) {
        if (instance.parameter(s.id).info.type == plogue::biduleSDK::List)
            instance.setInt(s.id, static_cast<int32_t>(s.value));
        else instance.setReal(s.id, s.value);
    }
}

// Every magnitude output of every hop, in order. `frequencies(hop)` says
// whether the analysis takes them before that hop.
std::vector<uint32_t> run(const Case& c, const std::function<bool(const host::Instance&)>& frequencies) {
    constexpr int kHops = 90;
    const stft::StftShape shape{2048, 4, 48000.0};
    auto instance = FrequencySkip::create(c.className, host::makeHostInfo(shape.hop(), shape.sampleRate, shape.fftSize,
                                                                          shape.overlap, 1));
    const stft::SpectralLayout layout = stft::spectralLayoutOf(*instance);
    stft::Analysis analysis(layout, shape);
    const auto bins = static_cast<std::size_t>(shape.bins());
    const std::size_t channels = layout.inputNames.size();
    std::vector<std::vector<float>> hop(channels, std::vector<float>(static_cast<std::size_t>(shape.hop())));
    std::vector<const float*> hopIn;
    for (const auto& h : hop) hopIn.push_back(h.data());
    std::vector<float*> freqIn(instance->count(PortKind::Frequency, false)),
        magIn(instance->count(PortKind::Magnitude, false));
    std::vector<uint32_t> out;
    for (int h = 0; h < kHops; ++h) {
        if (h % 30 == 0) apply(*instance, c.stretches[h / 30]);
        for (std::size_t ch = 0; ch < channels; ++ch) {
            for (std::size_t i = 0; i < hop[ch].size(); ++i) {
                const double t = static_cast<double>(h * shape.hop() + static_cast<int>(i)) / shape.sampleRate;
                hop[ch][i] = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * (440.0 + 97.0 * ch) * t) +
                                                0.2 * std::sin(2.0 * std::numbers::pi * (3001.0 - 13.0 * ch) * t + ch));
            }
        }
        analysis.setFrequencies(frequencies(*instance));
        analysis.push(hopIn.data());
        for (uint32_t p = 0; p < freqIn.size(); ++p) freqIn[p] = instance->freqIn(p, 0);
        for (uint32_t p = 0; p < magIn.size(); ++p) magIn[p] = instance->magIn(p, 0);
        stft::feed(layout, analysis.frame(), bins, freqIn.data(), magIn.data());
        instance->process();
        for (uint32_t p = 0; p < instance->count(PortKind::Magnitude, true); ++p)
            for (std::size_t k = 0; k < bins; ++k) out.push_back(std::bit_cast<uint32_t>(instance->magOut(p, 0)[k]));
    }
    return out;
}

bool needed(const Case& c, const host::Instance& instance) {
    return bundles::FrequencyUse(c.className)
        .needed([&](int32_t id) { return instance.real(id); }, [&](int32_t id) { return instance.integer(id); });
}

TEST_P(FrequencySkip, OutputsAreBitForBitThoseWithTheFrequencies) {
    const Case& c = GetParam();
    const std::vector<uint32_t> with = run(c, [](const host::Instance&) { return true; });
    const std::vector<uint32_t> skipping = run(c, [&](const host::Instance& i) { return needed(c, i); });
    EXPECT_EQ(with, skipping);
    // The frequencies matter where the rule keeps them: without any, the
    // outputs differ (so the equality above is no accident).
    const std::vector<uint32_t> without = run(c, [](const host::Instance&) { return false; });
    bool anyNeeded = false;
    auto probe = create(c.className, host::makeHostInfo(512, 48000.0, 2048, 4, 1));
    for (const auto& stretch : c.stretches) {
        apply(*probe, stretch);
        anyNeeded = anyNeeded || needed(c, *probe);
    }
    EXPECT_EQ(anyNeeded, with != without);
}

using namespace sextant4_6;
INSTANTIATE_TEST_SUITE_P(
    Stft, FrequencySkip,
    ::testing::Values(
        // At the default ratio of 1 throughout: skipped throughout.
        Case{"SextantRatioOne", "Sextant4_6", {{}, {{kMagFreqRatio, 1.0}}, {{kFreqMode, 2}}}},
        // Needed in the middle stretch only: taken up again after skipped hops.
        Case{"SextantRatioChanges",
             "Sextant4_6",
             {{{kMagFreqRatio, 1.0}}, {{kMagFreqRatio, 0.4}}, {{kMagFreqRatio, 1.0}}}},
        // "Disabled" whatever the ratio, then "HFTL" at 0.4.
        Case{"SextantDisabled",
             "Sextant4_6",
             {{{kMagFreqRatio, 0.4}, {kFreqMode, kFreqDisabled}}, {{kMagFreqRatio, 0.0}}, {{kFreqMode, 2}}}},
        // Veer4_6 always reads them.
        Case{"Veer", "Veer4_6", {{}, {}, {}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
