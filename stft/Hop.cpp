// SPDX-License-Identifier: GPL-3.0-or-later
#include "Hop.h"

#include "BinKernels.h"

#include <algorithm>

namespace quillfen::stft {

namespace {

// Carries a hop from samples to samples: Analysis turns each channel into magnitudes, frequencies
// and phasors, feed and sumOutput move data into and out of the plug-in's ports, and Resynthesis
// joins each output's magnitudes with a borrowed phase. The FrameView between them is wired once
// to the analysers' own buffers, and a plain push refreshes what it shows. The sum of the first
// two channels needs both spectra, so it is formed after every channel has been analysed.
bool takesSum(const SpectralLayout& layout) {
    return std::any_of(layout.outputs.begin(), layout.outputs.end(),
                       [](const SpectralLayout::Output& o) { return o.phase == kPhaseSum; });
}

}  // namespace

std::size_t phaseSource(const SpectralLayout& layout, std::size_t output) {
    const int phase = layout.outputs[output].phase;
    // The sum sits just behind the input channels: with two inputs they are sources 0 and 1, and
    // the sum is 2.
    return phase == kPhaseSum ? layout.inputNames.size() : static_cast<std::size_t>(phase);
}

Analysis::Analysis(const SpectralLayout& layout, const StftShape& shape, int capacity)
    : frequencies_(!layout.freqFrom.empty()) {
    for (std::size_t c = 0; c < layout.inputNames.size(); ++c) {
        analysers_.push_back(std::make_unique<Analyser>(shape, frequencies_, capacity));
        magnitude_.push_back(analysers_.back()->magnitude());
        frequency_.push_back(analysers_.back()->frequency());
        phasors_.push_back(analysers_.back()->phasors());
    }
    if (takesSum(layout)) {
        // Room for the largest shape a reshape may bring: fftSize 1024 with capacity 4096 gives
        // 2049 bins, of which combine fills 513 until the shape grows.
        const std::size_t bins = static_cast<std::size_t>(std::max(shape.fftSize, capacity) / 2 + 1);
        sum_.assign(bins, Complex());
        sumPhasors_.assign(bins, Complex());
        phasors_.push_back(sumPhasors_.data());
    }
    // Taken after the last push_back, because a growing vector moves its array and would leave the
    // view pointing at the old one.
    frame_ = {magnitude_.data(), frequency_.data(), phasors_.data()};
}

void Analysis::reshape(const StftShape& shape) {
    for (auto& a : analysers_) a->reshape(shape);
}

void Analysis::push(const float* const* samples) {
    for (std::size_t c = 0; c < analysers_.size(); ++c) analysers_[c]->push(samples[c]);
    combine();
}

void Analysis::pushChannel(std::size_t channel, const float* samples) { analysers_[channel]->push(samples); }

void Analysis::pushChannel(std::size_t channel, const float* samples, const Analyser::Results& to) {
    analysers_[channel]->push(samples, to);
}

void Analysis::setFrequencies(bool on) {
    for (auto& a : analysers_) a->setFrequencies(on);
}

void Analysis::combine() {
    // sum_ stays empty when no output borrows the summed phase, so its size doubles as the flag.
    if (sum_.empty()) return;
    const int bins = analysers_[0]->shape().bins();
    sumPhasors(analysers_[0]->spectrum(), analysers_[1]->spectrum(), bins, sum_.data(), sumPhasors_.data());
}

void sumPhasors(const Complex* left, const Complex* right, int bins, Complex* sum, Complex* phasors) {
    for (int k = 0; k < bins; ++k) sum[k] = left[k] + right[k];
    // Where left and right cancel, the sum is 0 and the phasor becomes 1, so an output's magnitude
    // is not lost there.
    unitPhasors(sum, phasors, bins);
}

void feed(const SpectralLayout& layout, const FrameView& frame, std::size_t bins, float* const* freqIn,
          float* const* magIn) {
    for (std::size_t p = 0; p < layout.freqFrom.size(); ++p)
        std::copy_n(frame.frequency[static_cast<std::size_t>(layout.freqFrom[p])], bins, freqIn[p]);
    for (std::size_t p = 0; p < layout.magFrom.size(); ++p)
        std::copy_n(frame.magnitude[static_cast<std::size_t>(layout.magFrom[p])], bins, magIn[p]);
}

void sumOutput(const SpectralLayout& layout, std::size_t output, const float* const* magOut, std::size_t bins,
               float* summed) {
    const BinKernels& kernels = bestBinKernels();
    // accumulate adds to what is already there, so the previous frame's values would otherwise
    // enter the sum.
    std::fill_n(summed, bins, 0.0f);
    for (int port : layout.outputs[output].ports)
        kernels.accumulate(magOut[static_cast<std::size_t>(port)], summed, static_cast<int>(bins));
    cleanUpperRegistersAfter(kernels.variant);
}

Resynthesis::Resynthesis(const SpectralLayout& layout, const StftShape& shape, int capacity) {
    for (std::size_t o = 0; o < layout.outputs.size(); ++o) {
        synthesisers_.push_back(std::make_unique<Synthesiser>(shape, capacity));
        // Resolved once so that add can index the frame's phasors directly; the frame must
        // therefore follow the same layout.
        sources_.push_back(phaseSource(layout, o));
    }
}

void Resynthesis::reshape(const StftShape& shape) {
    for (auto& s : synthesisers_) s->reshape(shape);
}

const float* Resynthesis::add(std::size_t output, const float* magnitude, const FrameView& frame) {
    return synthesisers_[output]->add(magnitude, frame.phasors[sources_[output]]);
}

void Resynthesis::add(std::size_t output, const float* magnitude, const FrameView& frame, float* out) {
    synthesisers_[output]->add(magnitude, frame.phasors[sources_[output]], out);
}

}  // namespace quillfen::stft
