// SPDX-License-Identifier: GPL-3.0-or-later
// The steps that qfhost render's audio and spectral paths share: setting the
// instance up from the options, choosing the outputs that go to the file,
// resolving and guarding every output path, and finishing the run.
#pragma once

#include <string>
#include <vector>

#include "Render.h"
#include "SafeFiles.h"
#include "Streams.h"

namespace quillfen::cli {

// --state, then every --set in order.
void configure(Instance& instance, const RenderOptions& options);

// The output ports that go to the file: --outputs by port name (any case, or
// the speaker word of a name: "LF" for "LF out") or 1-based index and range,
// in the order given; by default every output but those that carry a control
// signal. `plugin` names the plug-in in an error.
std::vector<int> chooseOutputs(const RenderOptions& options, const std::string& plugin,
                               const std::vector<std::string>& ports);

// Every output of the run, resolved and checked before any work: none may be
// an input or another output, -n keeps existing files, and a --save-state
// path must be writable now rather than after the render.
struct Targets {
    std::vector<OutputTarget> audio;
    OutputTarget state;
};
Targets prepareTargets(const RenderOptions& options, const std::vector<std::string>& portNames);

// The `after` hook, the saved state, then the files under their names.
void finish(Instance& instance, const RenderOptions& options, const Targets& targets, OutputSet& output);

// What render reads from a first instance of the plug-in, before it picks
// the audio or the spectral path: port counts, names and parameter records.
struct PluginTraits {
    bool spectral = false;   // magnitude ports
    bool audio = false;      // audio inputs
    bool fftDelay = false;   // an audio output carries the FFT latency: the plug-in reads the FFT shape
    int32_t indicator = -1;  // id of an indicator parameter (lit once set), or -1
};
PluginTraits traitsOf(const Instance& instance);

void renderAudio(Library& library, const RegistryEntry& entry, const PluginTraits& traits, const RenderOptions& options,
                 InputSet& input);
void renderSpectral(Library& library, const RegistryEntry& entry, const RenderOptions& options, InputSet& input);

}  // namespace quillfen::cli
