// render: audio through one plug-in, with a modular host's STFT around the
// spectral ones.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioReader.h"
#include "Containers.h"
#include "Plugins.h"
#include "SpectralLayout.h"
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

// --block, the samples of one process call: 1 to 65536, else a UsageError.
void checkBlock(int block);

// One line on stderr for each input whose header announces more frames than
// the file holds.
void warnTruncated(const std::vector<std::unique_ptr<AudioReader>>& readers);

// The STFT wiring of a spectral plug-in instance.
using stft::kPhaseSum;
using stft::SpectralLayout;
SpectralLayout spectralLayout(const Instance& instance);

}  // namespace quillfen::cli
