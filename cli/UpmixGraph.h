// SPDX-License-Identifier: GPL-3.0-or-later
// The upmix of a preset as one processor: stereo in, LF RF C LFE LS RS out.
// Every plug-in of the preset's graph takes the stereo input at the preset's
// STFT shape (analysed, played one frame per call and resynthesised as
// qfhost render does it, so a routed channel has render's bits), its routed
// outputs become channels of the result, and then the stages after it run
// in this order: the LFE crossover, the surround delay, the gain.
//
// Bass management: the LFE is the sum of the two inputs through a
// Linkwitz-Riley low-pass (two cascaded 2nd-order Butterworth sections,
// 24 dB/octave, -6 dB at the crossover), at -10 dB (x 0.316228). A 5.1
// playback chain plays the LFE channel +10 dB in its band, so the bass it
// carries plays at the level of the two fronts' coherent sum, the level it
// had in the stereo input. The other channels keep their full range (a fold-
// down leaves the LFE out, so it is not counted twice there).
//
// The constructor allocates; process() allocates nothing and takes no lock,
// so a real-time host can run the same object.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "AnalysedBatch.h"
#include "GraphPlugin.h"
#include "Hop.h"
#include "Plugins.h"
#include "PresetFile.h"

namespace quillfen::cli {

inline constexpr int kUpmixChannels = 6;  // LF RF C LFE LS RS, in this order
inline constexpr int kUpmixLfe = 3, kUpmixLs = 4, kUpmixRs = 5;
// The LFE channel's level against the low-passed sum of the inputs: -10 dB.
inline constexpr double kLfeLevel = 0.31622776601683794;

// The stages after the graph, as the preset gives them or a command line
// overrides them.
struct UpmixStages {
    std::optional<double> lfeCrossoverHz;  // Hz; none: the LFE channel is silent
    double surroundDelayMs = 0.0;          // ms on LS and RS, rounded to whole samples
    double gainDb = 0.0;                   // dB on every channel

    static UpmixStages of(const presets::Preset& preset);
};

// The samples a delay of `ms` takes at `sampleRate`: rounded to the nearest
// whole sample, halves away from zero.
int64_t delaySamples(double ms, double sampleRate);

// A Linkwitz-Riley 4th-order low-pass in double precision: two identical
// Butterworth sections (Q = 1/sqrt 2, bilinear with the cut-off prewarped).
class LinkwitzRiley4 {
public:
    LinkwitzRiley4(double cutoffHz, double sampleRate);
    double process(double x);

private:
    double b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double s_[2][2] = {};  // per section: transposed direct form II state
};

class UpmixGraph {
public:
    // Makes the plug-ins through `plugins`, sets the preset's parameter
    // values and wires their outputs. Throws UsageError naming the preset's
    // path and field for a class, label, value or output the plug-ins do not
    // have. `plugins` is used by the constructor only.
    UpmixGraph(const GraphPlugins& plugins, const presets::Preset& preset, double sampleRate,
               const UpmixStages& stages);
    // qfhost: the plug-ins of the loaded libraries (UpmixBundles.cpp).
    UpmixGraph(Bundles& bundles, const presets::Preset& preset, double sampleRate);
    UpmixGraph(Bundles& bundles, const presets::Preset& preset, double sampleRate, const UpmixStages& stages);
    ~UpmixGraph();
    UpmixGraph(const UpmixGraph&) = delete;
    UpmixGraph& operator=(const UpmixGraph&) = delete;

    // Samples by which the output trails the input: the STFT's fftSize - hop
    // and one hop of buffering, so that any number of frames can be passed.
    int latency() const;
    int hop() const { return hop_; }
    const UpmixStages& stages() const { return stages_; }
    int64_t surroundDelay() const { return delay_; }

    // Takes `frames` samples of stereoIn[0] and [1] and writes as many to
    // out6[0 .. 5] (LF RF C LFE LS RS), `latency()` samples later than the
    // input. [audio thread]
    void process(const float* const* stereoIn, float* const* out6, int64_t frames);
    // Starts over as a graph just made: silence before the next input, the
    // stages' delay lines and filter cleared (each plug-in keeps what it
    // holds itself). Allocates nothing. [audio thread]
    void restart();

    // The batch form, for a host that runs the analysis and the plug-ins on
    // threads of their own (qfhost upmix, as render does): analyse() takes a
    // batch of whole hops of input, play() turns it into as many samples of
    // output, batchLatency() samples later than the input. Batches are
    // played in the order they were analysed; each of the two calls stays
    // on one thread. After its latency the output has the bits of process().
    // A graph runs in one form, process() or the batches, from its start.
    class Batch {
    public:
        int hops() const { return hops_; }

    private:
        friend class UpmixGraph;
        int hops_ = 0;
        std::vector<AnalysedBatch> frames;        // per plug-in
        std::array<std::vector<float>, 2> input;  // the batch's input samples
    };
    std::unique_ptr<Batch> makeBatch(int hops) const;  // allocates
    void analyse(const float* const* stereoIn, Batch& batch);
    void play(const Batch& batch, float* const* out6);
    int batchLatency() const { return fftSize_ - hop_; }

private:
    struct Node;
    void playHop();
    void lfeStage(const float* l, const float* r, float* lfe, int64_t n);
    void afterStages(float* const* out6, int64_t at, int64_t n);

    std::vector<std::unique_ptr<Node>> nodes_;
    UpmixStages stages_;
    int fftSize_ = 0, hop_ = 0;
    int fill_ = 0;                                        // samples in the input hop
    std::array<std::vector<float>, 2> in_;                // the hop being gathered
    std::array<std::vector<float>, kUpmixChannels> out_;  // the last resynthesised hop
    std::vector<const float*> hopIn_;
    std::optional<LinkwitzRiley4> lowPass_;
    std::vector<float> lfeLine_;  // low-passed sum, delayed by the graph's latency (of the form it runs in)
    std::size_t lfeAt_ = 0, lfeDelay_ = 0;
    std::vector<stft::FrameView> frames_;  // per plug-in: the frame the next hop plays
    int64_t delay_ = 0;
    std::array<std::vector<float>, 2> surroundLine_;  // LS, RS
    std::size_t surroundAt_ = 0;
    float gain_ = 1.0f;
    double sampleRate_ = 0.0;
};

}  // namespace quillfen::cli
