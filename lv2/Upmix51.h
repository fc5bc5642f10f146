// SPDX-License-Identifier: GPL-3.0-or-later
// Upmix51, the upmix of qfhost upmix as one LV2 plug-in of the bundle (it is
// no class of the plug-in libraries): stereo in, 5.1 out (LF RF C LFE LS RS),
// a preset's graph of our spectral plug-ins, then the LFE crossover, the
// surround delay and the gain. For the same settings its output is qfhost
// upmix --no-match-loudness's, bit for bit, after its latency.
//
// A live host cannot measure a whole programme before it plays it, so there
// is no loudness match: the gain control is the stage's gain as it stands,
// its default the default preset's own "gain_db" (what qfhost upmix applies
// with --no-match-loudness), and each LV2 preset of the plug-in sets its
// preset file's gain, LFE and delay.
//
// Every offered preset's graph is made when the instance is created, so
// run() switches graphs without allocating: the new graph starts over (as
// one just made, in place) and the old one stays on until the new one's
// output carries the input (its latency, the FFT size), then the two
// cross-fade over 10 ms. The latency port reports the preset heard. The
// preset control alone selects a graph; the LFE, delay and gain controls
// keep their values.
//
// run() allocates nothing, takes no lock and starts no thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Bypass.h"
#include "Plan.h"
#include "UpmixGraph.h"

namespace quillfen::lv2 {

// The class name, as the plug-in's URI ends.
inline constexpr std::string_view kUpmixClass = "Upmix51";

// Port indices.
enum UpmixPort : uint32_t {
    kInL = 0,
    kInR = 1,
    kOutFirst = 2,  // LF RF C LFE LS RS: 2 .. 7
    kPresetPort = 8,
    kLfeOnPort,
    kLfeHzPort,
    kDelayPort,
    kGainPort,
    kLatencyPort,
    kEnabledPort,
    kUpmixPorts
};

inline constexpr float kLfeMinHz = 40.0f, kLfeMaxHz = 250.0f, kLfeDefaultHz = 120.0f;
inline constexpr float kMaxDelayMs = 30.0f;
inline constexpr float kMinGainDb = -24.0f, kMaxGainDb = 24.0f;

// The plug-in's ports as the Turtle describes them, from the offered presets.
Plan upmixPlan();

class Upmix51 {
public:
    // Throws when a preset's graph cannot be made at `sampleRate` or the
    // rate is below 8 kHz (the crossover's lowest). [instantiation thread]
    explicit Upmix51(double sampleRate);
    // With other presets than the offered ones (the tests): the preset
    // control is an index into `offered`.
    Upmix51(double sampleRate, const std::vector<presets::Preset>& offered);
    ~Upmix51();
    Upmix51(const Upmix51&) = delete;
    Upmix51& operator=(const Upmix51&) = delete;

    void connect(uint32_t port, void* data);  // [audio or instantiation thread]
    // A new stream: every graph and delay line starts over, and the next run
    // takes the controls as they stand, without a fade or a warm-up.
    // Allocates nothing. [instantiation thread]
    void activate();
    // [audio thread]
    void run(uint32_t samples);

    // The most samples processed in one piece.
    static constexpr uint32_t kChunk = 1024;

private:
    struct Ring;
    float control(uint32_t port) const;
    void takeControls();
    void processChunk(uint32_t at, uint32_t n);
    void afterStages(uint32_t n);
    void mixSwitch(uint32_t n);
    void bypassMix(uint32_t n);

    double sampleRate_;
    Plan plan_;
    std::vector<std::unique_ptr<cli::UpmixGraph>> graphs_;  // per offered preset
    std::array<void*, kUpmixPorts> ports_{};
    std::array<float, kUpmixPorts> last_{};  // the control values last taken
    bool started_ = false;
    int current_ = 0, next_ = -1;  // the graph heard; the one warming up, or -1
    int64_t warmed_ = 0;           // samples the next one has taken
    uint32_t fade_ = 1;            // cross-fade length in samples

    // The stages after the graph, as qfhost upmix runs them.
    std::optional<cli::LinkwitzRiley4> lowPass_;
    bool lfeOn_ = false;
    int64_t delay_ = 0;
    float gain_ = 1.0f;
    std::unique_ptr<Ring> lfeRing_, surroundRing_, dryRing_;

    std::array<std::vector<float>, 2> in_;                       // the chunk's input
    std::array<std::vector<float>, cli::kUpmixChannels> out_;    // the chunk's output
    std::array<std::vector<float>, cli::kUpmixChannels> other_;  // the warming graph's
    std::vector<float> dry_;  // the bypass's inputs, one latency back: L, then R from kChunk
    Bypass bypass_;
};

}  // namespace quillfen::lv2
