// render: audio through one plug-in, with a modular host's STFT around the
// spectral ones.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "Plugins.h"
#include "StftShape.h"

namespace quillfen::cli {

struct RenderOptions {
    std::string plugin;
    std::vector<std::string> inputs, outputs;
    std::vector<std::string> settings;  // NAME=VALUE
    int block = 512;
    StftShape stft;
    std::string phaseFrom;  // "", "left", "right", "sum" or a channel number from 1
    std::string stateIn, stateOut;
    bool split = false;
    SampleFormat format = SampleFormat::Float;
    bool quiet = false;
    // Called with the instance after every block and after the last one
    // (the demo reads indicators there).
    std::function<void(Instance&)> afterBlock, after;
};

void render(Bundles& bundles, const RenderOptions& options);

// How a spectral plug-in meets the STFT: which input channel feeds each
// frequency and magnitude port, which magnitude ports make up each output
// channel, and which spectrum lends that channel its phase.
struct SpectralLayout {
    std::vector<std::string> inputNames;        // one per input channel
    std::vector<int> freqFrom, magFrom;         // per port: input channel
    struct Output {
        std::string name;
        std::vector<int> ports;                 // magnitude ports summed
        int phase;                              // input channel, or kPhaseSum
    };
    std::vector<Output> outputs;
};
inline constexpr int kPhaseSum = -1;  // the sum of the left and right spectra
SpectralLayout spectralLayout(const Instance& instance);

}  // namespace quillfen::cli
