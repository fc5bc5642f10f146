// SPDX-License-Identifier: GPL-3.0-or-later
// Upmix51 in-process: run() allocates nothing and takes no lock whatever its
// controls do; a preset switch lands, once the new graph has warmed up, on
// the bits of an instance that ran that preset from the start; the bypass
// carries L and R to LF and RF one latency late.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "Interpose.h"
#include "Upmix51.h"
#include "UpmixPresets.h"

namespace {

using namespace quillfen::lv2;

// wrap as shipped, and wrap at another STFT shape with another mode, so that
// a switch changes the latency as well as the graph.
std::vector<quillfen::presets::Preset> twoPresets() {
    nlohmann::json wrap;
    for (const EmbeddedPreset& e : embeddedPresets())
        if (e.fileName == "wrap.json") wrap = nlohmann::json::parse(e.text);
    nlohmann::json other = wrap;
    other["name"] = "other";
    other["stft"] = {{"fft_size", 1024}, {"overlap", 8}};
    other["graph"][0]["parameters"]["Mode"] = "Diagonal";
    return {quillfen::presets::parsePreset(wrap.dump(), "wrap.json"),
            quillfen::presets::parsePreset(other.dump(), "other.json")};
}

// An instance with every port connected, the input a repeatable signal
// from its sample `offset` on.
struct Rig {
    explicit Rig(const std::vector<quillfen::presets::Preset>& presets, std::size_t offset = 0)
        : upmix(48000.0, presets) {
        for (uint32_t p = 0; p < kUpmixPorts; ++p) upmix.connect(p, &controls[p]);
        controls[kLfeHzPort] = 120.0f;
        controls[kEnabledPort] = 1.0f;
        for (uint32_t c = 0; c < 8; ++c) {
            audio[c].assign(kFrames, 0.0f);
            upmix.connect(c, audio[c].data());
        }
        for (std::size_t i = 0; i < kFrames; ++i) {
            const auto t = static_cast<double>(i + offset);
            audio[0][i] = static_cast<float>(0.5 * std::sin(0.031 * t) + 0.1 * std::sin(0.9 * t));
            audio[1][i] = static_cast<float>(0.4 * std::sin(0.017 * t + 1.0) + 0.1 * std::sin(1.3 * t));
        }
        upmix.activate();
    }
    // Runs samples [at, at + n) of the input into the outputs.
    void run(std::size_t at, uint32_t n) {
        for (uint32_t c = 0; c < 8; ++c) upmix.connect(c, audio[c].data() + at);
        upmix.run(n);
    }
    static constexpr std::size_t kFrames = 24000;
    Upmix51 upmix;
    std::array<float, kUpmixPorts> controls{};
    std::array<std::vector<float>, 8> audio;  // L R, then LF RF C LFE LS RS
};

TEST(Upmix51, RunNeitherAllocatesNorLocksWhateverTheControlsDo) {
    Rig rig(twoPresets());
    rig.run(0, 1);  // the first run takes the controls as they stand
    struct Step {
        float preset, lfeOn, hz, delay, gain, enabled;
        uint32_t samples;
    };
    // Preset switches (also while one warms up), the stages moved, the
    // bypass, single samples and more than one piece at a time, no numbers.
    const Step steps[] = {
        {1, 1, 80, 12.5f, -3, 1, 5000}, {1, 1, 80, 12.5f, -3, 1, 1},       {0, 0, 250, 30, 6, 0, 3000},
        {1, 1, NAN, 0, 0, 1, 700},      {0, 1, 40, INFINITY, 24, 1, 4096}, {7, 1, 41, 3, -24, 1, 2500},
    };
    std::size_t at = 1;
    for (const Step& s : steps) {
        rig.controls[kPresetPort] = s.preset;
        rig.controls[kLfeOnPort] = s.lfeOn;
        rig.controls[kLfeHzPort] = s.hz;
        rig.controls[kDelayPort] = s.delay;
        rig.controls[kGainPort] = s.gain;
        rig.controls[kEnabledPort] = s.enabled;
        qftest::beginCounting();
        rig.run(at, s.samples);
        const qftest::Counts c = qftest::endCounting();
        EXPECT_EQ(c.allocations, 0u) << "at " << at;
        EXPECT_EQ(c.frees, 0u) << "at " << at;
        EXPECT_EQ(c.locks, 0u) << "at " << at;
        at += s.samples;
    }
    EXPECT_EQ(rig.controls[kLatencyPort], 1024.0f);  // preset 7 is held to the last, `other`
}

// `other` at first, wrap from sample 3000, `other` again from 11000: once
// its latency (1024) and the fade are over, the output is that of an
// instance that starts on `other` at 11000, nothing of what the graph held
// from its first turn left. The latency port follows the preset heard.
TEST(Upmix51, ASwitchFlushesWhatTheGraphHeldBefore) {
    const auto presets = twoPresets();
    // wrap is heard from its latency and fade after the switch to it on.
    const std::size_t stopped = 3000 + 2048 + 480, back = 11000, fresh = back;
    Rig switched(presets), reference(presets, fresh);
    switched.controls[kPresetPort] = reference.controls[kPresetPort] = 1.0f;
    switched.run(0, 3000);
    EXPECT_EQ(switched.controls[kLatencyPort], 1024.0f);
    switched.controls[kPresetPort] = 0.0f;
    switched.run(3000, static_cast<uint32_t>(stopped - 3000));
    switched.run(stopped, static_cast<uint32_t>(back - stopped));
    EXPECT_EQ(switched.controls[kLatencyPort], 2048.0f);
    switched.controls[kPresetPort] = 1.0f;
    for (std::size_t at = back; at < Rig::kFrames; at += 400)
        switched.run(at, static_cast<uint32_t>(std::min<std::size_t>(400, Rig::kFrames - at)));
    for (std::size_t at = 0; at < Rig::kFrames - fresh; at += 300)
        reference.run(at, static_cast<uint32_t>(std::min<std::size_t>(300, Rig::kFrames - fresh - at)));
    EXPECT_EQ(switched.controls[kLatencyPort], 1024.0f);
    const std::size_t settled = back + 1024 + 480;
    for (std::size_t c = 2; c < 8; ++c) {
        if (c == 5) continue;  // the LFE: silent in both, with the crossover off
        SCOPED_TRACE(c);
        std::size_t differing = 0, before = 0;
        for (std::size_t i = settled; i < Rig::kFrames; ++i)
            differing += std::memcmp(&switched.audio[c][i], &reference.audio[c][i - fresh], sizeof(float)) != 0;
        EXPECT_EQ(differing, 0u);
        // While it warms up and fades in, wrap is heard.
        for (std::size_t i = back + 1024; i < settled; ++i)
            before += std::memcmp(&switched.audio[c][i], &reference.audio[c][i - fresh], sizeof(float)) != 0;
        EXPECT_GT(before, 0u);
    }
}

// activate() starts a new stream: after a stream with another preset and
// every stage on, the outputs are those of a new instance, bit for bit.
TEST(Upmix51, ActivateStartsEveryGraphAndDelayLineOver) {
    const auto presets = twoPresets();
    Rig used(presets), fresh(presets);
    used.controls[kPresetPort] = 1.0f;
    used.controls[kLfeOnPort] = 1.0f;
    used.controls[kDelayPort] = 20.0f;
    used.run(0, 6000);
    used.controls[kPresetPort] = 0.0f;  // a switch under way when the stream ends
    used.run(6000, 1000);
    used.upmix.activate();
    for (Rig* rig : {&used, &fresh}) {
        rig->controls[kPresetPort] = 0.0f;
        rig->controls[kLfeOnPort] = 1.0f;
        rig->controls[kDelayPort] = 5.0f;
        for (std::size_t at = 0; at < 9000; at += 1500) rig->run(at, 1500);
    }
    for (std::size_t c = 2; c < 8; ++c)
        EXPECT_EQ(std::memcmp(used.audio[c].data(), fresh.audio[c].data(), 9000 * sizeof(float)), 0) << c;
}

// Bypassed from the start: LF and RF are L and R one latency (2048) late,
// the other channels silent.
TEST(Upmix51, BypassedTheFrontsCarryTheInputOneLatencyLate) {
    Rig rig(twoPresets());
    rig.controls[kEnabledPort] = 0.0f;
    rig.controls[kLfeOnPort] = 1.0f;
    rig.controls[kGainPort] = -6.0f;
    rig.run(0, 10000);
    for (std::size_t i = 0; i < 10000; ++i) {
        ASSERT_EQ(rig.audio[2][i], i < 2048 ? 0.0f : rig.audio[0][i - 2048]) << i;
        ASSERT_EQ(rig.audio[3][i], i < 2048 ? 0.0f : rig.audio[1][i - 2048]) << i;
        for (std::size_t c = 4; c < 8; ++c) ASSERT_EQ(rig.audio[c][i], 0.0f) << c << " " << i;
    }
}

}  // namespace
