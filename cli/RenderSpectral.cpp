// qfhost render of a spectral plug-in: the STFT around it as a modular host
// has it. Each input channel is analysed into magnitudes and frequencies,
// the plug-in takes one frame per call, and its magnitude outputs are turned
// back into audio with the phase of an input spectrum.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Pipeline.h"
#include "RenderSteps.h"

namespace quillfen::cli {

namespace {

void checkInputChannels(const std::string& name, const SpectralLayout& layout, const InputSet& input) {
    const int channels = static_cast<int>(layout.inputNames.size());
    if (input.channels() != channels) {
        std::string list;
        for (const std::string& n : layout.inputNames) list += " " + n;
        throw UsageError(name + " takes " + std::to_string(channels) + (channels == 1 ? " input channel" : " input channels") + " (" + list.substr(1) +
                         "); the input has " + std::to_string(input.channels()) + (input.channels() > channels ? ": pick them with --channels" : ""));
    }
}

// --phase-from: the input channel (or kPhaseSum) that lends every output its phase.
int phaseSource(const std::string& phaseFrom, int channels) {
    int source = 0;
    if (phaseFrom == "left") source = 0;
    else if (phaseFrom == "right") source = channels > 1 ? 1 : 0;
    else if (phaseFrom == "sum") source = kPhaseSum;
    else {
        char* end = nullptr;
        const long v = std::strtol(phaseFrom.c_str(), &end, 10);
        if (end == phaseFrom.c_str() || *end != '\0' || v < 1 || v > channels)
            throw UsageError("--phase-from '" + phaseFrom + "': use left, right, sum or a channel from 1 to " + std::to_string(channels));
        source = static_cast<int>(v - 1);
    }
    if (source == kPhaseSum && channels < 2) throw UsageError("--phase-from sum needs two input channels");
    return source;
}

}  // namespace

void renderSpectral(Library& library, const RegistryEntry& entry, const RenderOptions& options, InputSet& input) {
    StftShape shape = options.stft;
    shape.sampleRate = input.sampleRate();
    checkStftShape(shape);
    const int hop = shape.hop();
    auto instance = library.create(entry.uniqueId, host::makeHostInfo(hop, shape.sampleRate, shape.fftSize, shape.overlap, 1));
    const std::string name = className(entry.uniqueId);
    SpectralLayout layout = spectralLayout(*instance);
    const int channels = static_cast<int>(layout.inputNames.size());
    checkInputChannels(name, layout, input);
    if (!options.phaseFrom.empty()) {
        const int source = phaseSource(options.phaseFrom, channels);
        for (auto& out : layout.outputs) out.phase = source;
    }
    configure(*instance, options);
    std::vector<std::string> portNames;
    for (const auto& out : layout.outputs) portNames.push_back(out.name);
    std::vector<SpectralLayout::Output> picked;
    for (int p : chooseOutputs(options, name, portNames)) picked.push_back(layout.outputs[static_cast<std::size_t>(p)]);
    layout.outputs = picked;
    std::vector<std::string> names;
    for (const auto& out : layout.outputs) names.push_back(out.name);
    const int outs = static_cast<int>(layout.outputs.size());
    const Targets targets = prepareTargets(options, names);
    OutputSet output(targets.audio, writeOptions(options, names, shape.sampleRate, input.frames()), options.split);

    const bool frequencies = !layout.freqFrom.empty();
    std::vector<std::unique_ptr<Analyser>> analysers;
    for (int c = 0; c < channels; ++c) analysers.push_back(std::make_unique<Analyser>(shape, frequencies));
    std::vector<std::unique_ptr<Synthesiser>> synthesisers;
    for (int o = 0; o < outs; ++o) synthesisers.push_back(std::make_unique<Synthesiser>(shape));
    const bool needSum = std::any_of(layout.outputs.begin(), layout.outputs.end(), [](const auto& o) { return o.phase == kPhaseSum; });
    const std::size_t bins = static_cast<std::size_t>(shape.bins());
    // Phase sources: the input channels, then their sum.
    const std::size_t sources = static_cast<std::size_t>(channels) + (needSum ? 1 : 0);

    // Frames go through the pipeline in batches: reading and analysis, the
    // plug-in (one frame per call), resynthesis and writing. About 64 kB of
    // bins per channel per batch.
    const int batchFrames = std::max(1, 16384 / static_cast<int>(bins));
    const std::size_t frameFloats = bins * static_cast<std::size_t>(batchFrames);
    struct Analysed {
        std::vector<float> magnitude, frequency;  // [channel][frame][bin]
        std::vector<Complex> phasors;             // [source][frame][bin]
    };
    Analysed analysed[3];
    for (Analysed& a : analysed) {
        a.magnitude.resize(frameFloats * static_cast<std::size_t>(channels));
        a.frequency.resize(frequencies ? frameFloats * static_cast<std::size_t>(channels) : 0);
        a.phasors.resize(frameFloats * sources);
    }
    std::vector<float> processed[2];  // [output][frame][bin]
    for (auto& p : processed) p.resize(frameFloats * static_cast<std::size_t>(outs));

    // The output trails the input by fftSize - hop samples: the first
    // overlap - 1 hops are dropped, and silence is fed after the end until
    // the last input sample has come out.
    const int64_t total = input.frames();
    const int64_t frames = (shape.latency() + total + hop - 1) / hop;
    const int64_t skipHops = shape.overlap - 1;
    const int64_t batches = (frames + batchFrames - 1) / batchFrames;
    const auto framesIn = [&](int64_t b) { return static_cast<int>(std::min<int64_t>(batchFrames, frames - b * batchFrames)); };

    Planar planar;
    std::vector<Complex> sum(bins);
    const auto analyse = [&](int64_t b) {
        Analysed& a = analysed[b % 3];
        for (int j = 0; j < framesIn(b); ++j) {
            input.read(planar, hop);
            for (int c = 0; c < channels; ++c) {
                Analyser& an = *analysers[static_cast<std::size_t>(c)];
                an.push(planar[static_cast<std::size_t>(c)].data());
                const std::size_t at = (static_cast<std::size_t>(c) * static_cast<std::size_t>(batchFrames) + static_cast<std::size_t>(j)) * bins;
                std::copy_n(an.magnitude(), bins, &a.magnitude[at]);
                if (frequencies) std::copy_n(an.frequency(), bins, &a.frequency[at]);
                std::copy_n(an.phasors(), bins, &a.phasors[at]);
            }
            if (needSum) {
                for (std::size_t k = 0; k < bins; ++k) sum[k] = analysers[0]->spectrum()[k] + analysers[1]->spectrum()[k];
                const std::size_t at = (static_cast<std::size_t>(channels) * static_cast<std::size_t>(batchFrames) + static_cast<std::size_t>(j)) * bins;
                unitPhasors(sum.data(), &a.phasors[at], static_cast<int>(bins));
            }
        }
    };
    const auto process = [&](int64_t b) {
        const Analysed& a = analysed[b % 3];
        std::vector<float>& out = processed[b % 2];
        for (int j = 0; j < framesIn(b); ++j) {
            const auto at = [&](int c) { return (static_cast<std::size_t>(c) * static_cast<std::size_t>(batchFrames) + static_cast<std::size_t>(j)) * bins; };
            for (std::size_t p = 0; p < layout.freqFrom.size(); ++p)
                std::copy_n(&a.frequency[at(layout.freqFrom[p])], bins, instance->freqIn(static_cast<uint32_t>(p), 0));
            for (std::size_t p = 0; p < layout.magFrom.size(); ++p)
                std::copy_n(&a.magnitude[at(layout.magFrom[p])], bins, instance->magIn(static_cast<uint32_t>(p), 0));
            instance->process();
            if (options.afterBlock) options.afterBlock(*instance);
            for (int o = 0; o < outs; ++o) {
                float* m = &out[at(o)];
                std::fill_n(m, bins, 0.0f);
                for (int port : layout.outputs[static_cast<std::size_t>(o)].ports) {
                    const float* v = instance->magOut(static_cast<uint32_t>(port), 0);
                    for (std::size_t k = 0; k < bins; ++k) m[k] += v[k];
                }
            }
        }
    };
    int64_t written = 0;
    std::vector<const float*> results(static_cast<std::size_t>(outs));
    const auto synthesise = [&](int64_t b) {
        const Analysed& a = analysed[b % 3];
        const std::vector<float>& in = processed[b % 2];
        for (int j = 0; j < framesIn(b); ++j) {
            const auto at = [&](std::size_t c) { return (c * static_cast<std::size_t>(batchFrames) + static_cast<std::size_t>(j)) * bins; };
            for (int o = 0; o < outs; ++o) {
                const int phase = layout.outputs[static_cast<std::size_t>(o)].phase;
                const std::size_t source = phase == kPhaseSum ? static_cast<std::size_t>(channels) : static_cast<std::size_t>(phase);
                results[static_cast<std::size_t>(o)] = synthesisers[static_cast<std::size_t>(o)]->add(&in[at(static_cast<std::size_t>(o))], &a.phasors[at(source)]);
            }
            if (b * batchFrames + j >= skipHops) {
                const int64_t n = std::min<int64_t>(hop, total - written);
                output.write(results, n);
                written += n;
            }
        }
    };

    Progress progress("render " + name, batches, options.quiet, static_cast<double>(batchFrames) * hop / shape.sampleRate);
    pipeline(batches, analyse, process, synthesise, progress);
    finish(*instance, options, targets, output);
}

}  // namespace quillfen::cli
