// SPDX-License-Identifier: GPL-3.0-or-later
// render: audio through one plug-in, with a modular host's STFT around the
// spectral ones.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioReader.h"
#include "Plugins.h"
#include "SharedOptions.h"
#include "SpectralLayout.h"
#include "StftShape.h"

namespace quillfen::cli {

// render's block size when --block is not given, below the other commands'
// kDefaultBlock. A plug-in sees its parameters once a block (EvenSweep4_6
// holds its gains for the whole block), and Brink4_6's overload indicator is
// read block by block: render reports it in blocks of this size, at the time
// of the block that lit it ("lit in 1 block of 512 samples, first at
// 0.491 s"), and so does the demo.
inline constexpr int kRenderBlock = 512;

// Of the shared options render takes all but the report options;
// --channels picks from the inputs side by side.
struct RenderOptions : SharedOptions {
    RenderOptions() { block = kRenderBlock; }
    std::string plugin;
    std::vector<std::string> inputs, outputs;
    std::vector<std::string> settings;  // NAME=VALUE
    StftShape stft;
    std::string phaseFrom;  // "", "left", "right", "sum" or a channel number from 1
    std::string stateIn, stateOut;
    bool split = false;
    std::string outputList;   // --outputs: output ports by name or 1-based index; empty: the audio outputs
    bool stftGiven = false;   // --fft, --overlap or --phase-from was given
    bool blockGiven = false;  // --block was given (spectral plug-ins refuse it)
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

// The STFT wiring of a spectral plug-in instance (stft::spectralLayoutOf).
using stft::kPhaseSum;
using stft::SpectralLayout;

}  // namespace quillfen::cli
