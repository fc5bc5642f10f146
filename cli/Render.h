// render: audio through one plug-in, with a modular host's STFT around the
// spectral ones.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "Plugins.h"
#include "Stft.h"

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
    SampleFormat format = SampleFormat::Auto;
    std::string type;         // file type for -o - and names without an extension ("au", "flac", ...)
    std::string channelList;  // --channels: input channels picked, 1-based ("1-6", "1,2,5"); empty: all
    std::string outputList;   // --outputs: output ports by name or 1-based index; empty: the audio outputs
    bool noClobber = false;   // -n: never replace an existing file
    bool stftGiven = false;   // --fft, --overlap or --phase-from was given
    bool quiet = false;
    // Called with the instance after every block and after the last one
    // (the demo reads indicators there).
    std::function<void(Instance&)> afterBlock, after;
};

void render(Bundles& bundles, const RenderOptions& options);

// One line on stderr for each input whose header announces more frames than
// the file holds.
void warnTruncated(const std::vector<std::unique_ptr<AudioReader>>& readers);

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
