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
        throw UsageError(name + " takes " + std::to_string(channels) +
                         (channels == 1 ? " input channel" : " input channels") + " (" + list.substr(1) +
                         "); the input has " + std::to_string(input.channels()) +
                         (input.channels() > channels ? ": pick them with --channels" : ""));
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
            throw UsageError("--phase-from '" + phaseFrom + "': use left, right, sum or a channel from 1 to " +
                             std::to_string(channels));
        source = static_cast<int>(v - 1);
    }
    if (source == kPhaseSum && channels < 2) throw UsageError("--phase-from sum needs two input channels");
    return source;
}

// The names of the outputs the file gets (--outputs or all), which become
// the layout's outputs in that order.
std::vector<std::string> pickOutputs(SpectralLayout& layout, const RenderOptions& options, const std::string& name) {
    std::vector<std::string> portNames;
    for (const auto& out : layout.outputs) portNames.push_back(out.name);
    std::vector<SpectralLayout::Output> picked;
    for (int p : chooseOutputs(options, name, portNames)) picked.push_back(layout.outputs[static_cast<std::size_t>(p)]);
    layout.outputs = picked;
    std::vector<std::string> names;
    for (const auto& out : layout.outputs) names.push_back(out.name);
    return names;
}

// The three stages of a spectral render over batches of frames: reading and
// analysis, the plug-in (one frame per call), resynthesis and writing. Each
// stage works on its own buffers of the batch (three analysed, two
// processed), as the pipeline hands them on.
class SpectralStages {
public:
    SpectralStages(const StftShape& shape, const SpectralLayout& layout, Instance& instance,
                   const RenderOptions& options, InputSet& input, OutputSet& output)
        : shape_(shape),
          layout_(layout),
          instance_(instance),
          options_(options),
          input_(input),
          output_(output),
          channels_(static_cast<int>(layout.inputNames.size())),
          outs_(static_cast<int>(layout.outputs.size())),
          frequencies_(!layout.freqFrom.empty()),
          needSum_(std::any_of(layout.outputs.begin(), layout.outputs.end(),
                               [](const auto& o) { return o.phase == kPhaseSum; })),
          bins_(static_cast<std::size_t>(shape.bins())),
          // About 64 kB of bins per channel per batch.
          batchFrames_(std::max(1, 16384 / static_cast<int>(bins_))),
          // The output trails the input by fftSize - hop samples: the first
          // overlap - 1 hops are dropped, and silence is fed after the end
          // until the last input sample has come out.
          total_(input.frames()),
          frames_((shape.latency() + total_ + shape.hop() - 1) / shape.hop()),
          skipHops_(shape.overlap - 1),
          sum_(bins_),
          results_(static_cast<std::size_t>(outs_)) {
        for (int c = 0; c < channels_; ++c) analysers_.push_back(std::make_unique<Analyser>(shape, frequencies_));
        for (int o = 0; o < outs_; ++o) synthesisers_.push_back(std::make_unique<Synthesiser>(shape));
        // Phase sources: the input channels, then their sum.
        const std::size_t sources = static_cast<std::size_t>(channels_) + (needSum_ ? 1 : 0);
        const std::size_t frameFloats = bins_ * static_cast<std::size_t>(batchFrames_);
        for (Analysed& a : analysed_) {
            a.magnitude.resize(frameFloats * static_cast<std::size_t>(channels_));
            a.frequency.resize(frequencies_ ? frameFloats * static_cast<std::size_t>(channels_) : 0);
            a.phasors.resize(frameFloats * sources);
        }
        for (auto& p : processed_) p.resize(frameFloats * static_cast<std::size_t>(outs_));
    }

    int batchFrames() const { return batchFrames_; }
    int64_t batches() const { return (frames_ + batchFrames_ - 1) / batchFrames_; }

    void analyse(int64_t b) {
        Analysed& a = analysed_[b % 3];
        for (int j = 0; j < framesIn(b); ++j) {
            input_.read(planar_, shape_.hop());
            for (int c = 0; c < channels_; ++c) {
                Analyser& an = *analysers_[static_cast<std::size_t>(c)];
                an.push(planar_[static_cast<std::size_t>(c)].data());
                const std::size_t from = at(static_cast<std::size_t>(c), j);
                std::copy_n(an.magnitude(), bins_, &a.magnitude[from]);
                if (frequencies_) std::copy_n(an.frequency(), bins_, &a.frequency[from]);
                std::copy_n(an.phasors(), bins_, &a.phasors[from]);
            }
            if (needSum_) {
                for (std::size_t k = 0; k < bins_; ++k)
                    sum_[k] = analysers_[0]->spectrum()[k] + analysers_[1]->spectrum()[k];
                unitPhasors(sum_.data(), &a.phasors[at(static_cast<std::size_t>(channels_), j)],
                            static_cast<int>(bins_));
            }
        }
    }

    void process(int64_t b) {
        const Analysed& a = analysed_[b % 3];
        std::vector<float>& out = processed_[b % 2];
        for (int j = 0; j < framesIn(b); ++j) {
            for (std::size_t p = 0; p < layout_.freqFrom.size(); ++p)
                std::copy_n(&a.frequency[at(static_cast<std::size_t>(layout_.freqFrom[p]), j)], bins_,
                            instance_.freqIn(static_cast<uint32_t>(p), 0));
            for (std::size_t p = 0; p < layout_.magFrom.size(); ++p)
                std::copy_n(&a.magnitude[at(static_cast<std::size_t>(layout_.magFrom[p]), j)], bins_,
                            instance_.magIn(static_cast<uint32_t>(p), 0));
            instance_.process();
            if (options_.afterBlock) options_.afterBlock(instance_);
            for (int o = 0; o < outs_; ++o) {
                float* m = &out[at(static_cast<std::size_t>(o), j)];
                std::fill_n(m, bins_, 0.0f);
                for (int port : layout_.outputs[static_cast<std::size_t>(o)].ports) {
                    const float* v = instance_.magOut(static_cast<uint32_t>(port), 0);
                    for (std::size_t k = 0; k < bins_; ++k) m[k] += v[k];
                }
            }
        }
    }

    void synthesise(int64_t b) {
        const Analysed& a = analysed_[b % 3];
        const std::vector<float>& in = processed_[b % 2];
        for (int j = 0; j < framesIn(b); ++j) {
            for (int o = 0; o < outs_; ++o) {
                const int phase = layout_.outputs[static_cast<std::size_t>(o)].phase;
                const std::size_t source = phase == kPhaseSum ? static_cast<std::size_t>(channels_)
                                                              : static_cast<std::size_t>(phase);
                results_[static_cast<std::size_t>(o)] = synthesisers_[static_cast<std::size_t>(o)]->add(
                    &in[at(static_cast<std::size_t>(o), j)], &a.phasors[at(source, j)]);
            }
            if (b * batchFrames_ + j >= skipHops_) {
                const int64_t n = std::min<int64_t>(shape_.hop(), total_ - written_);
                output_.write(results_, n);
                written_ += n;
            }
        }
    }

private:
    struct Analysed {
        std::vector<float> magnitude, frequency;  // [channel][frame][bin]
        std::vector<Complex> phasors;             // [source][frame][bin]
    };
    // Where frame j of channel, source or output c starts in a batch buffer.
    std::size_t at(std::size_t c, int j) const {
        return (c * static_cast<std::size_t>(batchFrames_) + static_cast<std::size_t>(j)) * bins_;
    }
    int framesIn(int64_t b) const {
        return static_cast<int>(std::min<int64_t>(batchFrames_, frames_ - b * batchFrames_));
    }

    const StftShape& shape_;
    const SpectralLayout& layout_;
    Instance& instance_;
    const RenderOptions& options_;
    InputSet& input_;
    OutputSet& output_;
    const int channels_, outs_;
    const bool frequencies_, needSum_;
    const std::size_t bins_;
    const int batchFrames_;
    const int64_t total_, frames_, skipHops_;
    std::vector<std::unique_ptr<Analyser>> analysers_;
    std::vector<std::unique_ptr<Synthesiser>> synthesisers_;
    Analysed analysed_[3];
    std::vector<float> processed_[2];  // [output][frame][bin]
    Planar planar_;
    std::vector<Complex> sum_;
    std::vector<const float*> results_;
    int64_t written_ = 0;
};

}  // namespace

void renderSpectral(Library& library, const RegistryEntry& entry, const RenderOptions& options, InputSet& input) {
    StftShape shape = options.stft;
    shape.sampleRate = input.sampleRate();
    checkStftShape(shape);
    const int hop = shape.hop();
    auto instance = library.create(entry.uniqueId,
                                   host::makeHostInfo(hop, shape.sampleRate, shape.fftSize, shape.overlap, 1));
    const std::string name = className(entry.uniqueId);
    SpectralLayout layout = spectralLayout(*instance);
    checkInputChannels(name, layout, input);
    if (!options.phaseFrom.empty()) {
        const int source = phaseSource(options.phaseFrom, static_cast<int>(layout.inputNames.size()));
        for (auto& out : layout.outputs) out.phase = source;
    }
    configure(*instance, options);
    const std::vector<std::string> names = pickOutputs(layout, options, name);
    const Targets targets = prepareTargets(options, names);
    OutputSet output(targets.audio, writeOptions(options, names, shape.sampleRate, input.frames()), options.split);

    SpectralStages stages(shape, layout, *instance, options, input, output);
    Progress progress("render " + name, stages.batches(), options.quiet,
                      static_cast<double>(stages.batchFrames()) * hop / shape.sampleRate);
    pipeline(
        stages.batches(), [&](int64_t b) { stages.analyse(b); }, [&](int64_t b) { stages.process(b); },
        [&](int64_t b) { stages.synthesise(b); }, progress);
    finish(*instance, options, targets, output);
}

}  // namespace quillfen::cli
