// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpmixGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "BiduleHost.h"
#include "ChannelLayout.h"
#include "Errors.h"
#include "Lowercase.h"
#include "SpectralLayout.h"

namespace quillfen::cli {

using plogue::biduleSDK::PortKind;

// Turns stereo into six channels one hop at a time. Construction makes and checks the plug-ins and
// sizes the buffers. Input is then gathered into hops, each node's Analysis yields a frame,
// playHop() runs the plug-ins and leaves the routed channels in out_, and lfeStage() and
// afterStages() finish the result. process() streams this, while analyse() and play() split it
// into batches; both forms share the output hop, the filter and the delay lines.
UpmixStages UpmixStages::of(const presets::Preset& preset) {
    UpmixStages s;
    s.lfeCrossoverHz = preset.after.lfeCrossoverHz;
    s.surroundDelayMs = preset.after.surroundDelayMs;
    s.gainDb = preset.after.gainDb;
    return s;
}

// For example, 5 ms at 44100 Hz is 220.5 and gives 221.
int64_t delaySamples(double ms, double sampleRate) { return std::llround(ms * sampleRate / 1000.0); }

// Both sections use this one set of coefficients, already divided by a0. The gain at 0 Hz is 1.
// With the cut-off at a quarter of the rate, cosw is 0 and alpha 0.7071, so b0_ is 0.5 / 1.7071 =
// 0.2929, b1_ 0.5858, a1_ 0 and a2_ 0.1716.
LinkwitzRiley4::LinkwitzRiley4(double cutoffHz, double sampleRate) {
    const double w0 = 2.0 * std::numbers::pi * cutoffHz / sampleRate;
    const double cosw = std::cos(w0), alpha = std::sin(w0) / std::numbers::sqrt2;  // Q = 1/sqrt 2
    const double a0 = 1.0 + alpha;
    b0_ = (1.0 - cosw) / 2.0 / a0;
    b1_ = (1.0 - cosw) / a0;
    b2_ = b0_;
    a1_ = -2.0 * cosw / a0;
    a2_ = (1.0 - alpha) / a0;
}

double LinkwitzRiley4::process(double x) {
    for (auto& s : s_) {
        const double y = b0_ * x + s[0];
        // s[0] takes the old s[1], so it has to be updated before s[1] is.
        s[0] = b1_ * x - a1_ * y + s[1];
        s[1] = b2_ * x - a2_ * y;
        x = y;
    }
    return x;
}

// One plug-in of the graph with the STFT around it, and where its routed
// outputs go.
struct UpmixGraph::Node {
    std::unique_ptr<GraphPlugin> instance;
    stft::SpectralLayout layout;  // outputs: the routed ones only
    // Runs parallel to layout.outputs: index o means the same output in both and in the
    // resynthesis.
    std::vector<int> route;       // per layout output: the result channel
    std::unique_ptr<stft::Analysis> analysis;
    std::unique_ptr<stft::Resynthesis> resynthesis;
    // Sized once by the constructor, so that playHop() can refill them without allocating.
    std::vector<float*> freqIn, magIn;
    std::vector<const float*> magOut;
    std::vector<float> summed;  // one output's magnitudes
    std::size_t bins = 0;
};

namespace {

// Builds the start of an error message, such as "front.json: graph[0].plugin"; nodes count from 0.
std::string fieldOf(const presets::Preset& preset, std::size_t node, const std::string& field) {
    return preset.path.string() + ": graph[" + std::to_string(node) + "]." + field;
}

std::string settingText(const presets::Setting& s) {
    if (!s.item.empty()) return s.label + "=" + s.item;
    char number[40];
    // 17 significant digits bring a double back unchanged from text; 0.1 is written as
    // 0.10000000000000001.
    std::snprintf(number, sizeof number, "%.17g", s.number);
    return s.label + "=" + number;
}

// Compares with case, unlike findOutput(); -1 means no such channel.
int resultChannel(const std::string& name) {
    for (int c = 0; c < kUpmixChannels; ++c)
        if (name == presets::kResultChannels[c]) return c;
    return -1;
}

// The layout output a preset names: its port name, else its speaker word, in any case.
int findOutput(const stft::SpectralLayout& layout, const std::string& name) {
    // Two passes, so that an exact port name wins even when an earlier output has that speaker
    // word.
    for (std::size_t o = 0; o < layout.outputs.size(); ++o)
        if (lower(layout.outputs[o].name) == lower(name)) return static_cast<int>(o);
    for (std::size_t o = 0; o < layout.outputs.size(); ++o)
        if (lower(speakerLabel(layout.outputs[o].name)) == lower(name)) return static_cast<int>(o);
    return -1;
}

// The routed outputs of node `n`, checked against what the plug-in has.
void routeOutputs(const presets::Preset& preset, std::size_t n, const std::string& plugin, stft::SpectralLayout& layout,
                  std::vector<int>& route, bool taken[kUpmixChannels], bool crossover) {
    std::vector<stft::SpectralLayout::Output> routed;
    for (const auto& [from, to] : preset.graph[n].outputs) {
        const int o = findOutput(layout, from);
        if (o < 0) {
            std::string known;
            for (const auto& out : layout.outputs) known += (known.empty() ? "" : ", ") + out.name;
            throw UsageError(fieldOf(preset, n, "outputs." + from) + ": expected an output of " + plugin + " (" +
                             known + "), found \"" + from + "\"");
        }
        const int c = resultChannel(to);
        // taken spans all nodes. playHop() copies into a channel instead of adding, so a second
        // output sent there would replace the first.
        if (c < 0 || taken[c])
            throw UsageError(fieldOf(preset, n, "outputs." + from) + ": expected a result channel no other output " +
                             "goes to, found \"" + to + "\"");
        // With the crossover on, lfeStage() overwrites this channel, and a routed output would
        // vanish silently.
        if (c == kUpmixLfe && crossover)
            throw UsageError(fieldOf(preset, n, "outputs." + from) +
                             ": goes to LFE, which the LFE crossover derives; give --lfe off to keep this output");
        taken[c] = true;
        routed.push_back(layout.outputs[static_cast<std::size_t>(o)]);
        route.push_back(c);
    }
    // Narrowed only after the loop, since the lookups and the error text need the full list. The
    // order now matches route.
    layout.outputs = routed;
}

}  // namespace

UpmixGraph::UpmixGraph(const GraphPlugins& plugins, const presets::Preset& preset, double sampleRate,
                       const UpmixStages& stages)
    : stages_(stages), fftSize_(preset.fftSize), hop_(preset.fftSize / preset.overlap) {
    const stft::StftShape shape{preset.fftSize, preset.overlap, sampleRate};
    bool taken[kUpmixChannels] = {};
    for (std::size_t n = 0; n < preset.graph.size(); ++n) {
        auto node = std::make_unique<Node>();
        node->instance = plugins.make(preset.graph[n].plugin,
                                      host::makeHostInfo(hop_, sampleRate, fftSize_, preset.overlap, 1));
        GraphPlugin& instance = *node->instance;
        const std::string plugin = instance.name();
        if (!stft::isSpectral(instance))
            throw UsageError(fieldOf(preset, n, "plugin") + ": expected a spectral plug-in, found " + plugin);
        node->layout = stft::spectralLayoutOf(instance);
        // The graph feeds each analysis exactly two hop pointers, left and right.
        if (node->layout.inputNames.size() != 2)
            throw UsageError(fieldOf(preset, n, "plugin") + ": expected a plug-in of two input channels, found " +
                             plugin + " with " + std::to_string(node->layout.inputNames.size()));
        for (const presets::Setting& s : preset.graph[n].settings) {
            try {
                instance.apply(settingText(s));
            } catch (const UsageError& e) {
                // Rethrown to put the preset's path and field before the plug-in's own message.
                throw UsageError(fieldOf(preset, n, "parameters." + s.label) + ": " + e.what());
            }
        }
        // Has to precede the Analysis and Resynthesis, which are built from the narrowed layout.
        routeOutputs(preset, n, plugin, node->layout, node->route, taken, stages.lfeCrossoverHz.has_value());
        node->analysis = std::make_unique<stft::Analysis>(node->layout, shape);
        node->resynthesis = std::make_unique<stft::Resynthesis>(node->layout, shape);
        node->freqIn.resize(instance.count(PortKind::Frequency, false));
        node->magIn.resize(instance.count(PortKind::Magnitude, false));
        node->magOut.resize(instance.count(PortKind::Magnitude, true));
        node->bins = static_cast<std::size_t>(shape.bins());
        node->summed.resize(node->bins);
        nodes_.push_back(std::move(node));
    }
    const auto hop = static_cast<std::size_t>(hop_);
    for (auto& in : in_) in.assign(hop, 0.0f);
    // Silence, because process() hands out this hop before the first one has been played.
    for (auto& out : out_) out.assign(hop, 0.0f);
    // These pointers stay valid because in_ is not resized again.
    hopIn_ = {in_[0].data(), in_[1].data()};
    if (stages.lfeCrossoverHz) {
        lowPass_.emplace(*stages.lfeCrossoverHz, sampleRate);
        // Sized for process(), the longer of the two latencies; play() uses a shorter part of the
        // line.
        lfeLine_.assign(static_cast<std::size_t>(latency()), 0.0f);
        lfeDelay_ = lfeLine_.size();
    }
    frames_.resize(nodes_.size());
    delay_ = delaySamples(stages.surroundDelayMs, sampleRate);
    for (auto& line : surroundLine_) line.assign(static_cast<std::size_t>(delay_), 0.0f);
    // -6 dB gives about 0.501, and 0 dB gives exactly 1, which afterStages() skips.
    gain_ = static_cast<float>(std::pow(10.0, stages.gainDb / 20.0));
    sampleRate_ = sampleRate;
}

// Defined here because destroying nodes_ needs the complete Node.
UpmixGraph::~UpmixGraph() = default;

// With an fftSize of 2048 and a hop of 512, that is 1536 + 512 = 2048.
int UpmixGraph::latency() const { return fftSize_; }

// Plays every plug-in on its frame in frames_ and resynthesises its routed
// outputs into out_.
void UpmixGraph::playHop() {
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
        Node& node = *nodes_[n];
        GraphPlugin& instance = *node.instance;
        const stft::FrameView& frame = frames_[n];
        // The instance's port buffers, as it hands them to the plug-in at each call.
        for (uint32_t p = 0; p < node.freqIn.size(); ++p) node.freqIn[p] = instance.freqIn(p);
        for (uint32_t p = 0; p < node.magIn.size(); ++p) node.magIn[p] = instance.magIn(p);
        stft::feed(node.layout, frame, node.bins, node.freqIn.data(), node.magIn.data());
        instance.process();
        for (uint32_t p = 0; p < node.magOut.size(); ++p) node.magOut[p] = instance.magOut(p);
        for (std::size_t o = 0; o < node.route.size(); ++o) {
            stft::sumOutput(node.layout, o, node.magOut.data(), node.bins, node.summed.data());
            const float* samples = node.resynthesis->add(o, node.summed.data(), frame);
            // Channels without a routed output are not touched here and keep their initial
            // silence.
            std::copy_n(samples, hop_, out_[static_cast<std::size_t>(node.route[o])].data());
        }
    }
}

// The LFE: the low-passed sum of l and r, delayed by lfeDelay_ samples.
void UpmixGraph::lfeStage(const float* l, const float* r, float* lfe, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        const double sum = static_cast<double>(l[i]) + static_cast<double>(r[i]);
        const auto y = static_cast<float>(lowPass_->process(sum) * kLfeLevel);
        // Read before write: the slot holds the value stored lfeDelay_ samples ago. With a delay
        // of 2, inputs a, b, c give 0, 0, a.
        lfe[i] = lfeLine_[lfeAt_];
        lfeLine_[lfeAt_] = y;
        if (++lfeAt_ == lfeDelay_) lfeAt_ = 0;
    }
}

void UpmixGraph::process(const float* const* stereoIn, float* const* out6, int64_t frames) {
    int64_t done = 0;
    while (done < frames) {
        // Stops at the hop boundary: with a hop of 512, fill_ at 500 and 100 frames to go, this
        // takes 12, then 88.
        const int n = static_cast<int>(std::min<int64_t>(frames - done, hop_ - fill_));
        for (int c = 0; c < 2; ++c) std::copy_n(stereoIn[c] + done, n, in_[c].data() + fill_);
        // out_ still holds the hop resynthesised last: it leaves as the input hop fills.
        for (int c = 0; c < kUpmixChannels; ++c) std::copy_n(out_[c].data() + fill_, n, out6[c] + done);
        // Reads the input after out6 has been written, so the caller's input and output buffers
        // must not overlap.
        if (lowPass_) lfeStage(stereoIn[0] + done, stereoIn[1] + done, out6[kUpmixLfe] + done, n);
        afterStages(out6, done, n);
        fill_ += n;
        done += n;
        // A call that ends exactly on the boundary still plays the hop, so out_ is ready for the
        // next call.
        if (fill_ == hop_) {
            for (std::size_t k = 0; k < nodes_.size(); ++k) {
                nodes_[k]->analysis->push(hopIn_.data());
                frames_[k] = nodes_[k]->analysis->frame();
            }
            playHop();
            fill_ = 0;
        }
    }
}

std::unique_ptr<UpmixGraph::Batch> UpmixGraph::makeBatch(int hops) const {
    auto batch = std::make_unique<Batch>();
    batch->hops_ = hops;
    batch->frames.resize(nodes_.size());
    for (std::size_t k = 0; k < nodes_.size(); ++k) batch->frames[k].shape(*nodes_[k]->analysis, hops, nodes_[k]->bins);
    for (auto& in : batch->input) in.assign(static_cast<std::size_t>(hops) * static_cast<std::size_t>(hop_), 0.0f);
    return batch;
}

// Changes only the batch and each node's Analysis, while play() works on the plug-ins,
// resynthesis, filter and delay lines. Keep that split, as the two may run on different threads.
void UpmixGraph::analyse(const float* const* stereoIn, Batch& batch) {
    // Reads hops * hop_ samples per channel and keeps a copy, from which play() later derives the
    // LFE.
    for (int c = 0; c < 2; ++c) std::copy_n(stereoIn[c], batch.input[c].size(), batch.input[c].data());
    for (int j = 0; j < batch.hops_; ++j) {
        const float* hop[2] = {batch.input[0].data() + static_cast<std::ptrdiff_t>(j) * hop_,
                               batch.input[1].data() + static_cast<std::ptrdiff_t>(j) * hop_};
        // Straight into the batch, as render does: no copy of the frame,
        // and the sum phasors only once, from the batch's spectra.
        for (std::size_t k = 0; k < nodes_.size(); ++k) {
            stft::Analysis& analysis = *nodes_[k]->analysis;
            for (std::size_t c = 0; c < analysis.channels(); ++c)
                batch.frames[k].analyseChannel(analysis, c, j, hop[c]);
            // Comes after the channel loop, as it works on the spectra of both channels.
            batch.frames[k].combine(j);
        }
    }
}

void UpmixGraph::play(const Batch& batch, float* const* out6) {
    // The batches' output is not held back a hop as process()'s is.
    if (lowPass_) lfeDelay_ = static_cast<std::size_t>(batchLatency());
    for (int j = 0; j < batch.hops_; ++j) {
        const int64_t at = static_cast<int64_t>(j) * hop_;
        for (std::size_t k = 0; k < nodes_.size(); ++k) frames_[k] = batch.frames[k].frame(j);
        playHop();
        for (int c = 0; c < kUpmixChannels; ++c) std::copy_n(out_[c].data(), hop_, out6[c] + at);
        if (lowPass_) lfeStage(batch.input[0].data() + at, batch.input[1].data() + at, out6[kUpmixLfe] + at, hop_);
        afterStages(out6, at, hop_);
    }
}

// The surround delay and the gain on out6[*][at .. at + n).
void UpmixGraph::afterStages(float* const* out6, int64_t at, int64_t n) {
    // Without a delay the lines are empty and must not be indexed.
    if (delay_ > 0) {
        float* ls = out6[kUpmixLs] + at;
        float* rs = out6[kUpmixRs] + at;
        for (int64_t i = 0; i < n; ++i) {
            // One swap emits the sample from delay_ samples ago and stores the new one in its
            // slot.
            std::swap(ls[i], surroundLine_[0][surroundAt_]);
            std::swap(rs[i], surroundLine_[1][surroundAt_]);
            if (++surroundAt_ == surroundLine_[0].size()) surroundAt_ = 0;
        }
    }
    // An exact comparison on purpose: at 0 dB the samples keep their bits. The gain also covers
    // the LFE.
    if (gain_ != 1.0f)
        for (int c = 0; c < kUpmixChannels; ++c)
            for (int64_t i = 0; i < n; ++i) out6[c][at + i] *= gain_;
}

void UpmixGraph::restart() {
    // Dividing by the hop recovers the overlap: 2048 / 512 = 4.
    const stft::StftShape shape{fftSize_, fftSize_ / hop_, sampleRate_};
    for (auto& node : nodes_) {
        node->analysis->reshape(shape);
        node->resynthesis->reshape(shape);
    }
    // in_ needs no clearing, since each of its samples is overwritten before the hop counts as
    // full.
    fill_ = 0;
    // Otherwise process() would first emit the last hop of the previous input.
    for (auto& out : out_) std::fill(out.begin(), out.end(), 0.0f);
    // A fresh filter, built in place inside the optional, has zero state and the same
    // coefficients.
    if (lowPass_) lowPass_.emplace(*stages_.lfeCrossoverHz, sampleRate_);
    std::fill(lfeLine_.begin(), lfeLine_.end(), 0.0f);
    for (auto& line : surroundLine_) std::fill(line.begin(), line.end(), 0.0f);
    lfeAt_ = surroundAt_ = 0;
}

}  // namespace quillfen::cli
