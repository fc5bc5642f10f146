// SPDX-License-Identifier: GPL-3.0-or-later
#include "Render.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "ChannelLists.h"
#include "Lowercase.h"
#include "Output.h"
#include "RenderSteps.h"
#include "SignalPorts.h"
#include "TextFiles.h"

namespace quillfen::cli {

using plogue::biduleSDK::PortKind;

// The state file goes first so that single settings override it. Settings are applied in the order
// given, so the last one for a parameter stays.
void configure(Instance& instance, const RenderOptions& options) {
    if (!options.stateIn.empty()) loadStateFile(instance, options.stateIn);
    for (const std::string& setting : options.settings) applySetting(instance, setting);
}

// Returns port indices counted from 0, in the order the user listed them and with repeats kept.
// Without a list it takes the ports that carry no control signal; a control port has to be asked
// for.
std::vector<int> chooseOutputs(const RenderOptions& options, const std::string& plugin,
                               const std::vector<std::string>& ports) {
    std::vector<int> chosen;
    const int count = static_cast<int>(ports.size());
    if (options.outputList.empty()) {
        for (int p = 0; p < count; ++p)
            if (!host::carriesControlSignal(ports[static_cast<std::size_t>(p)])) chosen.push_back(p);
        return chosen;
    }
    std::string known;
    for (int p = 0; p < count; ++p)
        known += (p ? ", " : "") + std::to_string(p + 1) + " \"" + ports[static_cast<std::size_t>(p)] + "\"";
    std::size_t start = 0;
    // One turn for each part between commas; the part after the last comma ends the loop.
    for (;;) {
        const std::size_t comma = options.outputList.find(',', start);
        const std::string part = options.outputList.substr(start, comma == std::string::npos ? std::string::npos
                                                                                             : comma - start);
        // Names are tried before numbers, so a port called "2" is found by that name. Full names
        // get a pass of their own before the speaker labels: otherwise an earlier port's label
        // could win over a later port's full name.
        int byName = -1;
        for (int p = 0; p < count && byName < 0; ++p)
            if (lower(ports[static_cast<std::size_t>(p)]) == lower(part)) byName = p;
        for (int p = 0; p < count && byName < 0; ++p)
            if (lower(speakerLabel(ports[static_cast<std::size_t>(p)])) == lower(part)) byName = p;
        if (byName >= 0) {
            chosen.push_back(byName);
        } else if (!part.empty() && part.find_first_not_of("0123456789-") == std::string::npos) {
            try {
                // Only digits and '-' get this far. The parser's own error is replaced by one that
                // names the plug-in and lists its outputs.
                for (int p : parseChannelList(part, count)) chosen.push_back(p);
            } catch (const UsageError&) {
                throw UsageError("--outputs '" + options.outputList + "': no output '" + part + "'; " + plugin +
                                 " has " + known);
            }
        } else {
            throw UsageError("--outputs '" + options.outputList + "': no output '" + part + "'; " + plugin + " has " +
                             known);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return chosen;
}

// Settles every output before anything is written here: it works out the names, resolves them and
// passes them through one guard with the inputs. Any refusal is thrown before the caller has
// targets to use.
Targets prepareTargets(const RenderOptions& options, const std::vector<std::string>& portNames) {
    if (options.outputs.empty()) throw UsageError("no output file; give -o OUT");
    if (options.split && std::find(options.outputs.begin(), options.outputs.end(), "-") != options.outputs.end())
        throw UsageError("--split writes one file per output; standard output ('-') holds only one");
    // The names --split makes go beside the one given: never into /dev.
    if (options.split && options.outputs.size() == 1 &&
        resolveOutput(options.outputs.front()).kind != OutputTarget::Kind::File)
        throw UsageError(options.outputs.front() +
                         ": --split makes one file per output beside this name, which is "
                         "not a regular file; give a file name (out.wav)");
    // Names are derived only when --split comes with a single output. Several outputs are used as
    // given, with or without --split.
    const std::vector<std::string> names = options.split && options.outputs.size() == 1
                                               ? splitNames(options.outputs.front(), portNames)
                                               : options.outputs;
    // The inputs are added first, so the guard knows them by the time each output is added.
    OutputGuard guard;
    for (const std::string& in : options.inputs) guard.addInput(in);
    Targets targets;
    for (const std::string& name : names) {
        targets.audio.push_back(resolveOutput(name));
        if (options.noClobber) OutputGuard::refuseExisting(targets.audio.back());
        guard.addOutput(targets.audio.back(), options.split ? "--split" : "-o");
    }
    // The state file shares the guard with the audio files. Without --save-state, targets.state
    // keeps its default, and finish() tests the same option before using it.
    if (!options.stateOut.empty()) {
        targets.state = resolveOutput(options.stateOut);
        if (options.noClobber) OutputGuard::refuseExisting(targets.state);
        guard.addOutput(targets.state, "--save-state");
        checkWritable(targets.state);
    }
    return targets;
}

// The order counts: the hook runs first, so the state is read from the instance as the hook leaves
// it. The state is written before the commit, so if that write throws, output.commit() is not
// reached.
void finish(Instance& instance, const RenderOptions& options, const Targets& targets, OutputSet& output) {
    if (options.after) options.after(instance);
    if (!options.stateOut.empty()) writeTextFile(targets.state, saveState(instance).dump(2) + "\n", options.noClobber);
    output.commit();
    output.reportOvers();
}

// Both ends are allowed. 0 is refused here although render() reads it as "use kRenderBlock", so
// this check is for a size the user gave.
void checkBlock(int block) {
    if (block < 1 || block > 65536) throw UsageError("--block " + std::to_string(block) + " is outside 1 to 65536");
}

// A reader with announcedFrames() above 0 is reported as truncated. This only warns; the work goes
// on with the frames the file holds.
void warnTruncated(const std::vector<std::unique_ptr<AudioReader>>& readers) {
    for (const auto& r : readers)
        if (r->announcedFrames() > 0)
            std::fprintf(stderr,
                         "%s%s: truncated: the header announces %lld frames, the file holds %lld; using those\n",
                         messagePrefix().c_str(), r->shownName().c_str(), static_cast<long long>(r->announcedFrames()),
                         static_cast<long long>(r->frames()));
}

PluginTraits traitsOf(const Instance& instance) {
    PluginTraits traits;
    traits.spectral = stft::isSpectral(instance);
    traits.audio = instance.count(PortKind::Audio, false) > 0;
    const std::vector<std::string> outs = instance.outputNamesOf(PortKind::Audio);
    traits.fftDelay = std::any_of(outs.begin(), outs.end(),
                                  [](const std::string& n) { return host::carriesFigure(n); });
    for (int32_t id : instance.parameterOrder()) {
        const host::Parameter p = instance.parameter(id);
        // The test on traits.indicator keeps the first integer indicator in record order; later
        // ones are passed over.
        if (traits.indicator < 0 && p.info.type == plogue::biduleSDK::Integer &&
            p.info.control == plogue::biduleSDK::ControlIndicator)
            traits.indicator = id;
    }
    return traits;
}

void render(Bundles& bundles, const RenderOptions& options) {
    // The plug-in is looked up before the inputs are opened, so a mistyped name is reported first.
    const Bundles::Found found = bundles.plugin(options.plugin);
    InputSet input(options.inputs, options.channelList, options.input);
    warnTruncated(input.readers());
    if (input.frames() == 0) throw ProcessingError(input.readers().front()->shownName() + ": no samples");
    // Whether a plug-in is spectral shows only in the port counts of an instance.
    auto probe = found.library->create(found.entry->uniqueId,
                                       host::makeHostInfo(options.block > 0 ? options.block : kRenderBlock,
                                                          input.sampleRate()));
    // The traits are copied out of the probe, which is then destroyed before either renderer
    // starts.
    const PluginTraits traits = traitsOf(*probe);
    probe.reset();
    // Spectral is tested first, so a plug-in that is spectral and also has audio inputs takes the
    // spectral path.
    if (traits.spectral) renderSpectral(*found.library, *found.entry, options, input);
    else if (traits.audio) renderAudio(*found.library, *found.entry, traits, options, input);
    else throw UsageError(className(found.entry->uniqueId) + " has neither audio nor magnitude inputs");
}

}  // namespace quillfen::cli
