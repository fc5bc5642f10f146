// SPDX-License-Identifier: GPL-3.0-or-later
#include "Upmix51.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "UpmixPlugins.h"
#include "UpmixPresets.h"

namespace quillfen::lv2 {

namespace {

using cli::kUpmixChannels;

// Below this the LFE crossover cannot serve its range (qfhost upmix refuses it too).
constexpr double kLowestRate = 8000.0;

std::size_t powerOfTwoAbove(std::size_t n) {
    std::size_t size = 1;
    while (size <= n) size *= 2;
    return size;
}

}  // namespace

// Delay lines of up to `longest` samples, one per channel.
struct Upmix51::Ring {
    Ring(std::size_t channels, std::size_t longest)
        : data(channels, std::vector<float>(powerOfTwoAbove(longest), 0.0f)), mask(data[0].size() - 1) {}
    // Writes x into channel c and returns what it took `delay` samples ago.
    float exchange(std::size_t c, float x, int64_t delay) {
        data[c][at] = x;
        return data[c][(at - static_cast<std::size_t>(delay)) & mask];
    }
    void advance() { at = (at + 1) & mask; }
    void clear() {
        for (auto& line : data) std::fill(line.begin(), line.end(), 0.0f);
        at = 0;
    }

    std::vector<std::vector<float>> data;
    std::size_t mask, at = 0;
};

Upmix51::Upmix51(double sampleRate) : Upmix51(sampleRate, upmixPresets()) {}

Upmix51::Upmix51(double sampleRate, const std::vector<presets::Preset>& offered)
    : sampleRate_(sampleRate), plan_(upmixPlan()) {
    if (!(sampleRate >= kLowestRate)) throw std::runtime_error("Upmix51: sample rate below 8 kHz");
    if (offered.empty()) throw std::runtime_error("Upmix51: no preset to offer");
    CataloguePlugins plugins;
    // The graph alone: the stages after it are this plug-in's, as its controls set them.
    const cli::UpmixStages none;
    std::size_t longest = 0;
    for (const presets::Preset& preset : offered) {
        graphs_.push_back(std::make_unique<cli::UpmixGraph>(plugins, preset, sampleRate, none));
        longest = std::max(longest, static_cast<std::size_t>(graphs_.back()->latency()));
    }
    lfeRing_ = std::make_unique<Ring>(1, longest);
    dryRing_ = std::make_unique<Ring>(2, longest);
    surroundRing_ = std::make_unique<Ring>(2, static_cast<std::size_t>(cli::delaySamples(kMaxDelayMs, sampleRate)));
    for (auto& in : in_) in.assign(kChunk, 0.0f);
    for (auto& out : out_) out.assign(kChunk, 0.0f);
    for (auto& out : other_) out.assign(kChunk, 0.0f);
    dry_.assign(kChunk * 2, 0.0f);
    bypass_.setUp(sampleRate);
    fade_ = bypass_.fadeLength();
    for (uint32_t p = 0; p < kUpmixPorts; ++p) last_[p] = plan_.ports[p].defaultValue;
    last_[kPresetPort] = std::min(last_[kPresetPort], static_cast<float>(graphs_.size() - 1));
}

Upmix51::~Upmix51() = default;

void Upmix51::connect(uint32_t port, void* data) {
    if (port < kUpmixPorts) ports_[port] = data;
}

void Upmix51::activate() {
    started_ = false;
    bypass_.restart();
    for (auto& graph : graphs_) graph->restart();
    for (Ring* ring : {lfeRing_.get(), surroundRing_.get(), dryRing_.get()}) ring->clear();
}

float Upmix51::control(uint32_t port) const {
    const auto* value = static_cast<const float*>(ports_[port]);
    const Port& p = plan_.ports[port];
    // Unconnected: the last value; no number: the last value; else held to the range.
    if (value == nullptr || !std::isfinite(*value)) return last_[port];
    return std::clamp(*value, p.minimum, p.maximum);
}

// The controls at the start of a run; work only for those that moved.
void Upmix51::takeControls() {
    const auto* chosen = static_cast<const float*>(ports_[kPresetPort]);
    const float last = static_cast<float>(graphs_.size() - 1);
    if (chosen != nullptr && std::isfinite(*chosen)) last_[kPresetPort] = std::clamp(*chosen, 0.0f, last);
    const int preset = static_cast<int>(std::lround(last_[kPresetPort]));
    if (!started_) {
        current_ = preset;
        next_ = -1;
    } else if (preset == current_) {
        next_ = -1;
    } else if (preset != next_) {
        next_ = preset;
        warmed_ = 0;
        graphs_[static_cast<std::size_t>(next_)]->restart();
    }
    lfeOn_ = control(kLfeOnPort) > 0.5f;
    const float hz = control(kLfeHzPort);
    if (!started_ || hz != last_[kLfeHzPort]) lowPass_.emplace(hz, sampleRate_);
    const float ms = control(kDelayPort), db = control(kGainPort);
    if (!started_ || ms != last_[kDelayPort]) delay_ = cli::delaySamples(ms, sampleRate_);
    if (!started_ || db != last_[kGainPort]) gain_ = static_cast<float>(std::pow(10.0, db / 20.0));
    bypass_.set(control(kEnabledPort) > 0.0f);
    for (uint32_t p : {kLfeOnPort, kLfeHzPort, kDelayPort, kGainPort, kEnabledPort}) last_[p] = control(p);
    started_ = true;
}

void Upmix51::run(uint32_t samples) {
    takeControls();
    for (uint32_t at = 0; at < samples; at += kChunk) processChunk(at, std::min(kChunk, samples - at));
    if (auto* latency = static_cast<float*>(ports_[kLatencyPort]))
        *latency = static_cast<float>(graphs_[static_cast<std::size_t>(current_)]->latency());
}

void Upmix51::processChunk(uint32_t at, uint32_t n) {
    for (uint32_t c = 0; c < 2; ++c) {
        // Copied first: a host may run the plug-in in place.
        const auto* from = static_cast<const float*>(ports_[kInL + c]);
        if (from != nullptr) std::copy_n(from + at, n, in_[c].data());
        else std::fill_n(in_[c].data(), n, 0.0f);
    }
    const float* in[2] = {in_[0].data(), in_[1].data()};
    float* out[kUpmixChannels];
    for (int c = 0; c < kUpmixChannels; ++c) out[c] = out_[static_cast<std::size_t>(c)].data();
    graphs_[static_cast<std::size_t>(current_)]->process(in, out, n);
    if (next_ >= 0) {
        for (int c = 0; c < kUpmixChannels; ++c) out[c] = other_[static_cast<std::size_t>(c)].data();
        graphs_[static_cast<std::size_t>(next_)]->process(in, out, n);
        mixSwitch(n);
    }
    afterStages(n);
    if (!bypass_.idle()) bypassMix(n);
    for (int c = 0; c < kUpmixChannels; ++c)
        if (auto* to = static_cast<float*>(ports_[kOutFirst + static_cast<uint32_t>(c)]))
            std::copy_n(out_[static_cast<std::size_t>(c)].data(), n, to + at);
}

// The warming graph, started over when the switch began: heard once its
// output carries the input (after its latency), faded in over fade_
// samples, and then the one heard.
void Upmix51::mixSwitch(uint32_t n) {
    const int64_t start = graphs_[static_cast<std::size_t>(next_)]->latency();
    for (uint32_t i = 0; i < n; ++i, ++warmed_) {
        if (warmed_ < start) continue;
        const int64_t into = warmed_ - start;
        const float w = static_cast<float>(into) / static_cast<float>(fade_);
        for (std::size_t c = 0; c < kUpmixChannels; ++c)
            out_[c][i] = into >= fade_ ? other_[c][i] : out_[c][i] + w * (other_[c][i] - out_[c][i]);
    }
    if (warmed_ - start >= static_cast<int64_t>(fade_)) {
        current_ = next_;
        next_ = -1;
    }
}

// The LFE crossover, the surround delay and the gain, with qfhost upmix's
// arithmetic; and the dry inputs of the bypass, one latency back.
void Upmix51::afterStages(uint32_t n) {
    const int64_t latency = graphs_[static_cast<std::size_t>(current_)]->latency();
    float* lfe = out_[cli::kUpmixLfe].data();
    for (uint32_t i = 0; i < n; ++i) {
        const double sum = static_cast<double>(in_[0][i]) + static_cast<double>(in_[1][i]);
        const auto y = static_cast<float>(lowPass_->process(sum) * cli::kLfeLevel);
        const float delayed = lfeRing_->exchange(0, y, latency);
        if (lfeOn_) lfe[i] = delayed;
        lfeRing_->advance();
        dry_[i] = dryRing_->exchange(0, in_[0][i], latency);
        dry_[kChunk + i] = dryRing_->exchange(1, in_[1][i], latency);
        dryRing_->advance();
    }
    float* ls = out_[cli::kUpmixLs].data();
    float* rs = out_[cli::kUpmixRs].data();
    for (uint32_t i = 0; i < n; ++i) {
        ls[i] = surroundRing_->exchange(0, ls[i], delay_);
        rs[i] = surroundRing_->exchange(1, rs[i], delay_);
        surroundRing_->advance();
    }
    if (gain_ != 1.0f)
        for (auto& channel : out_)
            for (uint32_t i = 0; i < n; ++i) channel[i] *= gain_;
}

// Bypassed: L and R to LF and RF one latency late, the other channels silent.
void Upmix51::bypassMix(uint32_t n) {
    for (std::size_t c = 0; c < kUpmixChannels; ++c)
        bypass_.mix(out_[c].data(), c < 2 ? dry_.data() + c * kChunk : nullptr, n);
    bypass_.advance(n);
}

}  // namespace quillfen::lv2
