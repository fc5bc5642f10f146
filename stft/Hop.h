// SPDX-License-Identifier: GPL-3.0-or-later
// One hop of the STFT around a spectral plug-in, in the steps every host of
// one takes, wired by the plug-in's SpectralLayout:
// - Analysis: every input channel analysed, and the sum of the left and
//   right spectra when an output borrows that phase;
// - feed: one analysed frame copied into the plug-in's frequency and
//   magnitude inputs;
// - sumOutput: the magnitude ports that make up an output channel, summed;
// - Resynthesis: each output channel back to audio with the phase of its
//   source.
// The steps meet through a FrameView, so that a host may run them in line
// (the LV2 adapter, one hop at a time) or apart (qfhost render analyses
// each frame straight into batches, see Analysis::pushChannel, and runs the
// plug-in and the resynthesis on threads of their own), and several
// plug-ins may take one analysis.
//
// Only the constructors allocate: every other call allocates nothing and
// takes no lock. [audio thread]
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "SpectralLayout.h"
#include "Stft.h"

namespace quillfen::stft {

// Where one analysed frame of every input channel lies, `bins` values each.
// Phase sources are the input channels in order, then the sum of the first
// two when the layout asks for it (a layout does so only with two or more
// input channels; see phaseSource).
struct FrameView {
    const float* const* magnitude = nullptr;  // [input channel]: scaled as Analyser::magnitude
    const float* const* frequency = nullptr;  // [input channel]: Hz; not read for plug-ins without frequency inputs
    const Complex* const* phasors = nullptr;  // [phase source]: unit phasors
};

// The unit phasors of left + right, bin by bin; `sum` takes the sum itself.
void sumPhasors(const Complex* left, const Complex* right, int bins, Complex* sum, Complex* phasors);

// The index in FrameView::phasors of the phase that output `output` borrows.
std::size_t phaseSource(const SpectralLayout& layout, std::size_t output);

// The analysis of every input channel of a layout. `capacity` as Analyser's:
// an offered FFT size to reshape up to without allocating, or 0.
class Analysis {
public:
    Analysis(const SpectralLayout& layout, const StftShape& shape, int capacity = 0);
    Analysis(const Analysis&) = delete;
    Analysis& operator=(const Analysis&) = delete;

    // Starts over with `shape`: silence before the next pushed samples.
    void reshape(const StftShape& shape);
    // Takes the next hop samples of every input channel ([channel]: hop
    // samples) and analyses the frames that end with them.
    void push(const float* const* samples);
    // The same in two steps, for hosts that analyse the channels on threads
    // of their own: pushChannel for every channel (each on any one thread),
    // then combine() once all are done (the sum's phasors, when an output
    // takes them). push() is the two in a row.
    void pushChannel(std::size_t channel, const float* samples);
    // The same, with the channel's results put into `to` (see
    // Analyser::push): frame() does not show them, and combine() is not
    // for them.
    void pushChannel(std::size_t channel, const float* samples, const Analyser::Results& to);
    void combine();
    // Whether the next frames need the frequencies (see
    // Analyser::setFrequencies; a layout without frequency inputs never
    // analyses them).
    void setFrequencies(bool on);

    std::size_t channels() const { return analysers_.size(); }
    // Whether a phase source is the sum of the first two channels' spectra.
    bool sumsPhases() const { return !sum_.empty(); }
    // Channel `channel`'s spectrum of the frame analysed last.
    const Complex* spectrum(std::size_t channel) const { return analysers_[channel]->spectrum(); }
    // The input channels, plus one for their sum when an output takes it.
    std::size_t sources() const { return phasors_.size(); }
    bool frequencies() const { return frequencies_; }
    // The frame analysed last; its pointers stay valid as long as the Analysis.
    const FrameView& frame() const { return frame_; }

private:
    std::vector<std::unique_ptr<Analyser>> analysers_;
    std::vector<Complex> sum_, sumPhasors_;  // empty unless an output takes the sum's phase
    std::vector<const float*> magnitude_, frequency_;
    std::vector<const Complex*> phasors_;
    FrameView frame_;
    bool frequencies_ = false;
};

// Copies one analysed frame into the plug-in's inputs ([port]: bins values):
// frequency input p takes that of channel layout.freqFrom[p], magnitude input
// p that of channel layout.magFrom[p].
void feed(const SpectralLayout& layout, const FrameView& frame, std::size_t bins, float* const* freqIn,
          float* const* magIn);

// Output channel `output`'s magnitudes: the sum, from 0 in port order, of the
// plug-in's magnitude outputs ([port]: bins values) that make it up.
void sumOutput(const SpectralLayout& layout, std::size_t output, const float* const* magOut, std::size_t bins,
               float* summed);

// The resynthesis of every output channel of a layout. `capacity` as
// Synthesiser's.
class Resynthesis {
public:
    Resynthesis(const SpectralLayout& layout, const StftShape& shape, int capacity = 0);
    Resynthesis(const Resynthesis&) = delete;
    Resynthesis& operator=(const Resynthesis&) = delete;

    // Starts over with `shape`: nothing pending in any overlap-add.
    void reshape(const StftShape& shape);
    // Adds output `output`'s next frame, the magnitudes `magnitude` with the
    // phases of its source in `frame`, and returns the hop samples now
    // complete (valid until the next add to that output).
    const float* add(std::size_t output, const float* magnitude, const FrameView& frame);
    // The same, with the hop samples put into `out` (hop floats) instead.
    void add(std::size_t output, const float* magnitude, const FrameView& frame, float* out);

private:
    std::vector<std::unique_ptr<Synthesiser>> synthesisers_;
    std::vector<std::size_t> sources_;  // per output: its phase source
};

}  // namespace quillfen::stft
