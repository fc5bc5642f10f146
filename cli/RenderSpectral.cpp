// SPDX-License-Identifier: GPL-3.0-or-later
// qfhost render of a spectral plug-in: the STFT around it as a modular host
// has it. Each input channel is analysed into magnitudes and frequencies,
// the plug-in takes one frame per call, and its magnitude outputs are turned
// back into audio with the phase of an input spectrum. The hop itself is the
// STFT library's; here it runs over batches of frames on three threads.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "AnalysedBatch.h"
#include "Cores.h"
#include "FrequencyUse.h"
#include "Hop.h"
#include "Overs.h"
#include "Pipeline.h"
#include "Streams.h"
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

// Whether no analysed channel feeds two of the plug-in's inputs of one kind:
// then each input may be handed the analysed frame itself instead of a copy
// (two ports sharing memory would see each other's writes).
bool eachChannelOnce(const std::vector<int>& from) {
    std::vector<int> sorted = from;
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

// The plug-in's side of a frame: its inputs pointed at an analysed frame (or
// fed a copy of it where a channel feeds two inputs), one call, and its
// magnitude outputs.
class PluginCall {
public:
    PluginCall(const SpectralLayout& layout, Instance& instance, std::size_t bins)
        : layout_(layout),
          instance_(instance),
          bins_(bins),
          direct_(eachChannelOnce(layout.freqFrom) && eachChannelOnce(layout.magFrom)) {
        using plogue::biduleSDK::PortKind;
        for (uint32_t p = 0; p < instance.count(PortKind::Audio, false); ++p) audioIn_.push_back(instance.audioIn(p));
        for (uint32_t p = 0; p < instance.count(PortKind::Audio, true); ++p) audioOut_.push_back(instance.audioOut(p));
        freqIn_.resize(instance.count(PortKind::Frequency, false));
        magIn_.resize(instance.count(PortKind::Magnitude, false));
        magOut_.resize(instance.count(PortKind::Magnitude, true));
        for (auto* ports : {&freqPorts_, &magPorts_, &magOutPorts_}) ports->clear();
        for (auto& p : freqIn_) freqPorts_.push_back(&p);
        for (auto& p : magIn_) magPorts_.push_back(&p);
        for (auto& p : magOut_) magOutPorts_.push_back(&p);
    }

    // Runs the plug-in on one analysed frame; its magnitude outputs ([port]:
    // bins values) stay valid until the next call.
    const std::vector<float*>& run(const stft::FrameView& frame) {
        if (direct_) {
            for (std::size_t p = 0; p < layout_.freqFrom.size(); ++p)
                freqIn_[p] = const_cast<float*>(frame.frequency[static_cast<std::size_t>(layout_.freqFrom[p])]);
            for (std::size_t p = 0; p < layout_.magFrom.size(); ++p)
                magIn_[p] = const_cast<float*>(frame.magnitude[static_cast<std::size_t>(layout_.magFrom[p])]);
        } else {
            // The instance's port buffers, as it hands them to the plug-in at each call.
            for (uint32_t p = 0; p < freqIn_.size(); ++p) freqIn_[p] = instance_.freqIn(p, 0);
            for (uint32_t p = 0; p < magIn_.size(); ++p) magIn_[p] = instance_.magIn(p, 0);
            stft::feed(layout_, frame, bins_, freqIn_.data(), magIn_.data());
        }
        for (uint32_t p = 0; p < magOut_.size(); ++p) magOut_[p] = instance_.magOut(p, 0);
        instance_.processRaw(audioIn_.data(), audioOut_.data(), freqPorts_.data(), magPorts_.data(),
                             magOutPorts_.data());
        return magOut_;
    }

private:
    const SpectralLayout& layout_;
    Instance& instance_;
    const std::size_t bins_;
    const bool direct_;
    std::vector<float*> audioIn_, audioOut_;
    std::vector<float*> freqIn_, magIn_, magOut_;  // [port]: the frame of a call
    std::vector<float**> freqPorts_, magPorts_, magOutPorts_;
};

// The three stages of a spectral render over batches of frames: reading and
// analysis, the plug-in (one frame per call) and resynthesis, and writing
// (the resynthesis sits with the plug-in, as writing to memory costs about
// as much as both). Each stage works on its own buffers of the batch (three
// analysed, two resynthesised), as the pipeline hands them on, and nothing
// is copied on the way: the channels are analysed straight into the batch,
// the plug-in reads them there, and each output's hops are resynthesised
// straight into the batch, one run of samples per output. For one
// multichannel file the resynthesis thread measures each hop's peak and
// overs while it is in cache, and the writing thread interleaves the batch
// (off the plug-in's thread, the busiest) and writes it in one call.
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
          analysis_(layout, shape),
          resynthesis_(layout, shape),
          call_(layout, instance, static_cast<std::size_t>(shape.bins())),
          outs_(layout.outputs.size()),
          bins_(static_cast<std::size_t>(shape.bins())),
          // About 64 kB of bins per channel per batch.
          batchFrames_(std::max(1, 16384 / static_cast<int>(bins_))),
          // The output trails the input by fftSize - hop samples: the first
          // overlap - 1 hops are dropped, and silence is fed after the end
          // until the last input sample has come out.
          total_(input.frames()),
          frames_((shape.latency() + total_ + shape.hop() - 1) / shape.hop()),
          skipHops_(shape.overlap - 1),
          results_(outs_) {
        for (AnalysedBatch& a : analysed_) a.shape(analysis_, batchFrames_, bins_);
        for (int w = 1; w < channelWorkers(static_cast<int>(analysis_.channels())); ++w)
            workers_.push_back(std::make_unique<Worker>());
        // Settings are not changed while the render runs, unless a hook
        // after each block may change them.
        if (!options.afterBlock) analysis_.setFrequencies(frequenciesNeeded(instance));
        for (auto& p : processed_) p.resize(at(outs_, 0));
        if (output.interleaved()) interleaved_.resize(at(outs_, 0));
        for (int i = 0; i < 2; ++i) {
            peaks_[i].resize(outs_);
            overs_[i].resize(outs_);
        }
        summed_.resize(bins_);
    }

    int batchFrames() const { return batchFrames_; }

    // Whether the instance's settings can use the frequencies (FrequencyUse.h).
    static bool frequenciesNeeded(const Instance& instance) {
        return bundles::FrequencyUse(className(instance.uniqueId()))
            .needed([&](int32_t id) { return instance.real(id); }, [&](int32_t id) { return instance.integer(id); });
    }
    int64_t batches() const { return (frames_ + batchFrames_ - 1) / batchFrames_; }

    // Reads the batch, then analyses its channels: each on a worker of its
    // own where cores are free (channelWorkers), else in turn here.
    void analyse(int64_t b) {
        AnalysedBatch& a = analysed_[b % 3];
        const int frames = framesIn(b);
        input_.read(planar_, static_cast<int64_t>(frames) * shape_.hop());
        const std::size_t lanes = workers_.size() + 1;
        for (std::size_t w = 0; w < workers_.size(); ++w)
            workers_[w]->start([this, &a, frames, w, lanes] { analyseChannels(a, frames, w + 1, lanes); });
        std::exception_ptr failure;
        try {
            analyseChannels(a, frames, 0, lanes);
        } catch (...) {
            failure = std::current_exception();
        }
        for (auto& worker : workers_)
            if (std::exception_ptr e = worker->wait(); e && !failure) failure = e;
        if (failure) std::rethrow_exception(failure);
        for (int j = 0; j < frames; ++j) a.combine(j);
    }

    void process(int64_t b) {
        const AnalysedBatch& a = analysed_[b % 3];
        std::vector<float>& out = processed_[b % 2];
        std::fill(peaks_[b % 2].begin(), peaks_[b % 2].end(), 0.0f);
        std::fill(overs_[b % 2].begin(), overs_[b % 2].end(), 0);
        for (int j = 0; j < framesIn(b); ++j) {
            const std::vector<float*>& magOut = call_.run(a.frame(j));
            if (options_.afterBlock) options_.afterBlock(instance_);
            for (std::size_t o = 0; o < outs_; ++o) {
                stft::sumOutput(layout_, o, magOut.data(), bins_, summed_.data());
                float* hop = &out[at(o, j)];
                resynthesis_.add(o, summed_.data(), a.frame(j), hop);
                if (output_.interleaved()) measure(b, o, j, hop);
            }
        }
    }

    void write(int64_t b) {
        const std::vector<float>& in = processed_[b % 2];
        if (output_.interleaved()) {
            // The first overlap - 1 hops are dropped; every hop but the last
            // written is whole.
            const int64_t first = std::clamp<int64_t>(skipHops_ - b * batchFrames_, 0, framesIn(b));
            const int64_t n = std::clamp<int64_t>(total_ - written_, 0, (framesIn(b) - first) * shape_.hop());
            // A batch wholly among the dropped hops writes nothing (and its
            // first kept frame would be one past the end of the buffer).
            if (n > 0) {
                for (std::size_t o = 0; o < outs_; ++o) results_[o] = &in[at(o, static_cast<int>(first))];
                interleave(results_, n, interleaved_.data());
                output_.writeInterleaved(interleaved_.data(), n, peaks_[b % 2].data(), overs_[b % 2].data());
            }
            written_ += n;
            return;
        }
        for (int j = 0; j < framesIn(b); ++j) {
            for (std::size_t o = 0; o < outs_; ++o) results_[o] = &in[at(o, j)];
            if (b * batchFrames_ + j >= skipHops_) {
                const int64_t n = std::min<int64_t>(shape_.hop(), total_ - written_);
                output_.write(results_, n);
                written_ += n;
            }
        }
    }

private:
    // The peak and overs of the samples of the hop of output o of frame j
    // of batch b that are written, while the hop is in cache.
    void measure(int64_t b, std::size_t o, int j, const float* hop) {
        const int64_t g = b * batchFrames_ + j;
        if (g < skipHops_) return;
        const int64_t n = std::clamp<int64_t>(total_ - (g - skipHops_) * shape_.hop(), 0, shape_.hop());
        addPeaksAndOvers(hop, n, 1, &peaks_[b % 2][o], &overs_[b % 2][o]);
    }

    // Channels first, first + step, ... of a batch of `frames` frames.
    void analyseChannels(AnalysedBatch& a, int frames, std::size_t first, std::size_t step) {
        const auto hop = static_cast<std::size_t>(shape_.hop());
        for (std::size_t c = first; c < analysis_.channels(); c += step) {
            for (int j = 0; j < frames; ++j) {
                a.analyseChannel(analysis_, c, j, planar_[c].data() + static_cast<std::size_t>(j) * hop);
            }
        }
    }

    // Where the hop of frame j of output o starts in a resynthesised buffer.
    std::size_t at(std::size_t o, int j) const {
        return (o * static_cast<std::size_t>(batchFrames_) + static_cast<std::size_t>(j)) *
               static_cast<std::size_t>(shape_.hop());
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
    stft::Analysis analysis_;
    stft::Resynthesis resynthesis_;
    PluginCall call_;
    const std::size_t outs_, bins_;
    const int batchFrames_;
    const int64_t total_, frames_, skipHops_;
    AnalysedBatch analysed_[3];
    std::vector<float> processed_[2];  // [output][frame][hop sample]
    std::vector<float> interleaved_;   // [frame][output]: a batch as written
    std::vector<float> peaks_[2];      // [output]: of the interleaved samples to be written
    std::vector<int64_t> overs_[2];
    std::vector<float> summed_;  // [bin]: one output's magnitudes
    Planar planar_;
    std::vector<const float*> results_;
    std::vector<std::unique_ptr<Worker>> workers_;  // analyse channels 1, 2, ... beside this thread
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
    // The host block of a spectral plug-in is one hop; a --block would do nothing.
    if (options.blockGiven)
        throw UsageError(name + " is a spectral plug-in: its block is one hop, --fft/--overlap samples (" +
                         std::to_string(hop) + " here); --block applies to audio plug-ins only");
    SpectralLayout layout = stft::spectralLayoutOf(*instance);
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
        [&](int64_t b) { stages.write(b); }, progress);
    finish(*instance, options, targets, output);
}

}  // namespace quillfen::cli
