// SPDX-License-Identifier: GPL-3.0-or-later
// qfhost render of an audio plug-in: the input in blocks of --block samples
// through the plug-in, the chosen outputs to the file.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

#include "Output.h"
#include "Overs.h"
#include "Pipeline.h"
#include "RenderSteps.h"
#include "SignalPorts.h"

namespace quillfen::cli {

using plogue::biduleSDK::PortKind;

namespace {

// The indicator and the FFT Delay figure of a plug-in that has them (the
// overload detector), watched block by block and reported after the run.
class Watch {
public:
    Watch(const PluginTraits& traits, const std::vector<std::string>& portNames) : indicator_(traits.indicator) {
        const auto delay = std::find_if(portNames.begin(), portNames.end(),
                                        [](const std::string& n) { return host::carriesFigure(n); });
        if (delay != portNames.end()) delayPort_ = static_cast<int>(delay - portNames.begin());
    }

    // The indicator stays lit once set; the host clears it before each
    // block, so that every block that lights it is seen.
    void before(Instance& instance) const {
        if (indicator_ >= 0 && instance.integer(indicator_) != 0) instance.setIntUnchecked(indicator_, 0);
    }
    void after(Instance& instance, int64_t start, int32_t n) {
        if (indicator_ >= 0 && instance.integer(indicator_) != 0) {
            ++litBlocks_;
            if (firstLit_ < 0) firstLit_ = start;
            lastLit_ = start;
        }
        if (delayPort_ >= 0 && start == 0 && n > 0) delay_ = instance.audioOut(static_cast<uint32_t>(delayPort_))[0];
    }

    void report(const std::string& name, const RenderOptions& options, double rate,
                const std::vector<std::string>& written) const {
        if (indicator_ >= 0) {
            if (litBlocks_ == 0)
                std::fprintf(stderr, "%s%s: overload indicator never lit\n", messagePrefix().c_str(), name.c_str());
            else
                std::fprintf(stderr,
                             "%s%s: overload indicator lit in %lld %s of %d samples, first at %.3f s, last at "
                             "%.3f s\n",
                             messagePrefix().c_str(), name.c_str(), static_cast<long long>(litBlocks_),
                             litBlocks_ == 1 ? "block" : "blocks", options.block, static_cast<double>(firstLit_) / rate,
                             static_cast<double>(lastLit_) / rate);
        }
        if (delayPort_ >= 0) {
            const bool inFile = std::find(written.begin(), written.end(), "FFT Delay") != written.end();
            std::fprintf(stderr, "%s%s: FFT Delay %.0f samples (FFT %d, overlap %d)%s\n", messagePrefix().c_str(),
                         name.c_str(), static_cast<double>(delay_), options.stft.fftSize, options.stft.overlap,
                         inFile ? "" : "; not written to the file (--outputs \"FFT Delay\" adds it)");
        }
    }

private:
    int32_t indicator_ = -1;
    int delayPort_ = -1;
    int64_t litBlocks_ = 0, firstLit_ = -1, lastLit_ = -1;
    float delay_ = 0.0f;
};

// Of the audio plug-ins only one with an FFT Delay output reads the FFT
// shape; for the others the options would do nothing.
void checkShapeOptions(const std::string& name, const PluginTraits& traits, const RenderOptions& options) {
    if (options.stftGiven && !traits.fftDelay)
        throw UsageError(name +
                         " is an audio plug-in: --fft, --overlap and --phase-from apply to spectral plug-ins only");
    if (traits.fftDelay && !options.phaseFrom.empty())
        throw UsageError(name + ": --phase-from applies to spectral plug-ins only");
    if (traits.fftDelay) checkStftShape(options.stft);
}

void checkInputChannels(const std::string& name, const Instance& instance, const InputSet& input) {
    const int ports = static_cast<int>(instance.count(PortKind::Audio, false));
    if (input.channels() > ports)
        throw UsageError(name + " takes at most " + std::to_string(ports) +
                         (ports == 1 ? " input channel" : " input channels") + "; the input has " +
                         std::to_string(input.channels()) + ": pick them with --channels, e.g. --channels 1" +
                         (ports > 1 ? "-" + std::to_string(ports) : std::string()));
}

// The three stages of an audio render over batches of blocks, about 64k
// samples each: reading, the plug-in block by block, writing. Each stage
// works on its own buffers of the batch (three read, two processed), as the
// pipeline hands them on. For one multichannel file the plug-in's thread
// interleaves into `frames_` and measures each channel's peak and overs
// while the block is in cache, so that the writing thread only writes;
// --split keeps the channels apart in `out_`.
class AudioStages {
public:
    using HostInfoFor = std::function<host::HostInfo(int32_t block)>;

    AudioStages(Instance& instance, const std::vector<int>& chosen, HostInfoFor hostInfo, const RenderOptions& options,
                InputSet& input, OutputSet& output, Watch& watch)
        : instance_(instance),
          chosen_(chosen),
          hostInfo_(std::move(hostInfo)),
          options_(options),
          input_(input),
          output_(output),
          watch_(watch),
          outs_(static_cast<int>(chosen.size())),
          total_(input.frames()),
          batchFrames_(static_cast<int64_t>(std::max(1, 65536 / options.block)) * options.block),
          results_(static_cast<std::size_t>(outs_)),
          blockResults_(static_cast<std::size_t>(outs_)),
          current_(options.block) {
        for (int i = 0; i < 2; ++i) {
            if (output.interleaved()) {
                frames_[i].resize(static_cast<std::size_t>(batchFrames_) * static_cast<std::size_t>(outs_));
                peaks_[i].resize(static_cast<std::size_t>(outs_));
                overs_[i].resize(static_cast<std::size_t>(outs_));
            } else
                out_[i].assign(static_cast<std::size_t>(outs_),
                               std::vector<float>(static_cast<std::size_t>(batchFrames_)));
        }
    }

    int64_t batchFrames() const { return batchFrames_; }
    int64_t batches() const { return (total_ + batchFrames_ - 1) / batchFrames_; }

    void read(int64_t b) { input_.read(in_[b % 3], framesIn(b)); }

    void work(int64_t b) {
        std::fill(peaks_[b % 2].begin(), peaks_[b % 2].end(), 0.0f);
        std::fill(overs_[b % 2].begin(), overs_[b % 2].end(), 0);
        for (int64_t at = 0; at < framesIn(b); at += options_.block)
            process(b, at, static_cast<int32_t>(std::min<int64_t>(options_.block, framesIn(b) - at)));
    }

    void write(int64_t b) {
        if (output_.interleaved()) {
            output_.writeInterleaved(frames_[b % 2].data(), framesIn(b), peaks_[b % 2].data(), overs_[b % 2].data());
            return;
        }
        for (int o = 0; o < outs_; ++o)
            results_[static_cast<std::size_t>(o)] = out_[b % 2][static_cast<std::size_t>(o)].data();
        output_.write(results_, framesIn(b));
    }

private:
    int64_t framesIn(int64_t b) const { return std::min<int64_t>(batchFrames_, total_ - b * batchFrames_); }
    const float* outputPort(int o) const {
        return instance_.audioOut(static_cast<uint32_t>(chosen_[static_cast<std::size_t>(o)]));
    }

    // The `n` frames of batch `b` from frame `at` through the plug-in.
    void process(int64_t b, int64_t at, int32_t n) {
        const Planar& from = in_[b % 3];
        // A shorter last block goes through a new SetHostInfo, so that the
        // plug-in sees exactly the samples of the file and nothing more.
        if (n != current_) {
            instance_.setHostInfo(hostInfo_(n));
            current_ = n;
        }
        for (int c = 0; c < input_.channels(); ++c)
            std::copy_n(&from[static_cast<std::size_t>(c)][static_cast<std::size_t>(at)], n,
                        instance_.audioIn(static_cast<uint32_t>(c)));
        watch_.before(instance_);
        instance_.process();
        watch_.after(instance_, b * batchFrames_ + at, n);
        if (options_.afterBlock) options_.afterBlock(instance_);
        if (output_.interleaved()) {
            for (int o = 0; o < outs_; ++o) {
                blockResults_[static_cast<std::size_t>(o)] = outputPort(o);
                const auto s = static_cast<std::size_t>(o);
                addPeaksAndOvers(outputPort(o), n, 1, &peaks_[b % 2][s], &overs_[b % 2][s]);
            }
            interleave(blockResults_, n, &frames_[b % 2][static_cast<std::size_t>(at * outs_)]);
        } else {
            Planar& to = out_[b % 2];
            for (int o = 0; o < outs_; ++o)
                std::copy_n(outputPort(o), n, &to[static_cast<std::size_t>(o)][static_cast<std::size_t>(at)]);
        }
    }

    Instance& instance_;
    const std::vector<int>& chosen_;
    const HostInfoFor hostInfo_;
    const RenderOptions& options_;
    InputSet& input_;
    OutputSet& output_;
    Watch& watch_;
    const int outs_;
    const int64_t total_, batchFrames_;
    Planar in_[3], out_[2];
    std::vector<float> frames_[2];
    std::vector<float> peaks_[2];  // of the batch in frames_, by output
    std::vector<int64_t> overs_[2];
    std::vector<const float*> results_, blockResults_;
    int32_t current_;
};

}  // namespace

void renderAudio(Library& library, const RegistryEntry& entry, const PluginTraits& traits, const RenderOptions& options,
                 InputSet& input) {
    checkBlock(options.block);
    const std::string name = className(entry.uniqueId);
    checkShapeOptions(name, traits, options);
    const auto hostInfo = [&](int32_t block) {
        return traits.fftDelay
                   ? host::makeHostInfo(block, input.sampleRate(), options.stft.fftSize, options.stft.overlap)
                   : host::makeHostInfo(block, input.sampleRate());
    };
    auto instance = library.create(entry.uniqueId, hostInfo(options.block));
    checkInputChannels(name, *instance, input);
    configure(*instance, options);
    const std::vector<std::string> portNames = instance->outputNamesOf(PortKind::Audio);
    const std::vector<int> chosen = chooseOutputs(options, name, portNames);
    std::vector<std::string> names;
    for (int p : chosen) names.push_back(portNames[static_cast<std::size_t>(p)]);
    const Targets targets = prepareTargets(options, names);
    OutputSet output(targets.audio, writeOptions(options, names, input.sampleRate(), input.frames()), options.split);
    Watch watch(traits, portNames);

    AudioStages stages(*instance, chosen, hostInfo, options, input, output, watch);
    Progress progress("render " + name, stages.batches(), options.quiet,
                      static_cast<double>(stages.batchFrames()) / input.sampleRate());
    pipeline(
        stages.batches(), [&](int64_t b) { stages.read(b); }, [&](int64_t b) { stages.work(b); },
        [&](int64_t b) { stages.write(b); }, progress);
    finish(*instance, options, targets, output);
    watch.report(name, options, input.sampleRate(), names);
}

}  // namespace quillfen::cli
