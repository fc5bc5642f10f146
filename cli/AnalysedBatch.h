// SPDX-License-Identifier: GPL-3.0-or-later
// Analysed frames kept for a later step on another thread: render's
// spectral path and upmix analyse a batch of hops on the reading thread and
// play the plug-ins on theirs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Hop.h"

namespace quillfen::cli {

using stft::Complex;

// The analysed frames of one batch: the magnitudes and frequencies of every
// input channel and the phasors of every phase source, each
// [channel or source][frame][bin], and a view of each frame for the hop.
class AnalysedBatch {
public:
    void shape(const stft::Analysis& analysis, int frames, std::size_t bins) {
        frames_ = static_cast<std::size_t>(frames);
        bins_ = bins;
        channels_ = analysis.channels();
        sources_ = analysis.sources();
        magnitude_.resize(at(channels_, 0));
        frequency_.resize(analysis.frequencies() ? at(channels_, 0) : 0);
        phasors_.resize(at(sources_, 0));
        // The left and right spectra of every frame, for their sum's phase.
        if (analysis.sumsPhases()) {
            spectra_.resize(at(2, 0));
            sum_.resize(bins);
        }
        for (int j = 0; j < frames; ++j) {
            for (std::size_t c = 0; c < channels_; ++c) {
                magnitudeAt_.push_back(&magnitude_[at(c, j)]);
                if (!frequency_.empty()) frequencyAt_.push_back(&frequency_[at(c, j)]);
            }
            for (std::size_t s = 0; s < sources_; ++s) phasorsAt_.push_back(&phasors_[at(s, j)]);
        }
    }

    // Analyses the next hop samples of channel c straight into frame j.
    // Channels may be analysed on threads of their own.
    void analyseChannel(stft::Analysis& analysis, std::size_t c, int j, const float* samples) {
        analysis.pushChannel(c, samples,
                             {&magnitude_[at(c, j)], frequency_.empty() ? nullptr : &frequency_[at(c, j)],
                              &phasors_[at(c, j)]});
        if (!spectra_.empty() && c < 2) std::copy_n(analysis.spectrum(c), bins_, &spectra_[at(c, j)]);
    }

    // Frame j's sum phasors, once both its channels are analysed.
    void combine(int j) {
        if (spectra_.empty()) return;
        stft::sumPhasors(&spectra_[at(0, j)], &spectra_[at(1, j)], static_cast<int>(bins_), sum_.data(),
                         &phasors_[at(channels_, j)]);
    }

    stft::FrameView frame(int j) const {
        const auto f = static_cast<std::size_t>(j);
        return {magnitudeAt_.data() + f * channels_,
                frequencyAt_.empty() ? nullptr : frequencyAt_.data() + f * channels_, phasorsAt_.data() + f * sources_};
    }

private:
    std::size_t at(std::size_t c, int j) const { return (c * frames_ + static_cast<std::size_t>(j)) * bins_; }

    std::size_t frames_ = 0, bins_ = 0, channels_ = 0, sources_ = 0;
    std::vector<float> magnitude_, frequency_;
    std::vector<Complex> phasors_;
    std::vector<Complex> spectra_, sum_;                   // [left, right][frame][bin], [bin]
    std::vector<const float*> magnitudeAt_, frequencyAt_;  // [frame][channel]
    std::vector<const Complex*> phasorsAt_;                // [frame][source]
};

}  // namespace quillfen::cli
