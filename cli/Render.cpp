#include "Render.h"

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "Progress.h"
#include "Streams.h"

namespace quillfen::cli {

using plogue::biduleSDK::PortKind;

namespace {

std::vector<std::string> outputNames(const Instance& instance, PortKind kind) {
    // The host sees output names in the order audio, MIDI, frequency, magnitude.
    std::size_t skip = 0;
    for (int k = 0; k < static_cast<int>(kind); ++k) skip += instance.count(static_cast<PortKind>(k), true);
    std::vector<std::string> names;
    for (uint32_t p = 0; p < instance.count(kind, true); ++p) {
        const std::size_t i = skip + p;
        names.push_back(i < instance.outputNames().size() ? instance.outputNames()[i] : std::to_string(p + 1));
    }
    return names;
}

void configure(Instance& instance, const RenderOptions& options) {
    if (!options.stateIn.empty()) loadStateFile(instance, options.stateIn);
    for (const std::string& setting : options.settings) applySetting(instance, setting);
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Outputs that carry a control signal rather than audio: left out of the file
// unless --outputs asks for them.
bool isControlOutput(const std::string& plugin, const std::string& port) {
    if (plugin == "Brink4_6") return port == "FFT Delay";
    if (plugin == "TOLV2_1") return port == "Peak Playback Ch." || port == "Sample";
    return false;
}

// The output ports that go to the file: --outputs by port name (any case, or
// the speaker word of a name: "LF" for "LF out") or 1-based index and range,
// in the order given; by default every audio output.
std::vector<int> chooseOutputs(const RenderOptions& options, const std::string& plugin, const std::vector<std::string>& ports) {
    std::vector<int> chosen;
    const int count = static_cast<int>(ports.size());
    if (options.outputList.empty()) {
        for (int p = 0; p < count; ++p)
            if (!isControlOutput(plugin, ports[static_cast<std::size_t>(p)])) chosen.push_back(p);
        return chosen;
    }
    std::string known;
    for (int p = 0; p < count; ++p) known += (p ? ", " : "") + std::to_string(p + 1) + " \"" + ports[static_cast<std::size_t>(p)] + "\"";
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = options.outputList.find(',', start);
        const std::string part = options.outputList.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int byName = -1;
        for (int p = 0; p < count && byName < 0; ++p)
            if (lower(ports[static_cast<std::size_t>(p)]) == lower(part)) byName = p;
        for (int p = 0; p < count && byName < 0; ++p)
            if (lower(speakerLabel(ports[static_cast<std::size_t>(p)])) == lower(part)) byName = p;
        if (byName >= 0) {
            chosen.push_back(byName);
        } else if (!part.empty() && part.find_first_not_of("0123456789-") == std::string::npos) {
            try {
                for (int p : parseChannelList(part, count)) chosen.push_back(p);
            } catch (const UsageError&) {
                throw UsageError("--outputs '" + options.outputList + "': no output '" + part + "'; " + plugin + " has " + known);
            }
        } else {
            throw UsageError("--outputs '" + options.outputList + "': no output '" + part + "'; " + plugin + " has " + known);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return chosen;
}

// Every output of the run, resolved and checked before any work: none may be
// an input or another output, -n keeps existing files, and a --save-state
// path must be writable now rather than after the render.
struct Targets {
    std::vector<OutputTarget> audio;
    OutputTarget state;
};

Targets prepareTargets(const RenderOptions& options, const std::vector<std::string>& portNames) {
    if (options.outputs.empty()) throw UsageError("no output file; give -o OUT");
    if (options.split && std::find(options.outputs.begin(), options.outputs.end(), "-") != options.outputs.end())
        throw UsageError("--split writes one file per output; standard output ('-') holds only one");
    const std::vector<std::string> names =
        options.split && options.outputs.size() == 1 ? splitNames(options.outputs.front(), portNames) : options.outputs;
    OutputGuard guard;
    for (const std::string& in : options.inputs) guard.addInput(in);
    Targets targets;
    for (const std::string& name : names) {
        targets.audio.push_back(resolveOutput(name));
        if (options.noClobber) OutputGuard::refuseExisting(targets.audio.back());
        guard.addOutput(targets.audio.back(), options.split ? "--split" : "-o");
    }
    if (!options.stateOut.empty()) {
        targets.state = resolveOutput(options.stateOut);
        if (options.noClobber) OutputGuard::refuseExisting(targets.state);
        guard.addOutput(targets.state, "--save-state");
        checkWritable(targets.state);
    }
    return targets;
}

WriteOptions writeOptions(const RenderOptions& options, const std::vector<std::string>& names, double sampleRate, int64_t frames) {
    WriteOptions how;
    how.channels = static_cast<int>(names.size());
    how.sampleRate = sampleRate;
    how.format = options.format;
    how.frames = frames;
    how.names = names;
    how.positions = speakerPositions(names);
    how.noClobber = options.noClobber;
    how.type = options.type;
    return how;
}

void finish(Instance& instance, const RenderOptions& options, const Targets& targets, OutputSet& output) {
    if (options.after) options.after(instance);
    if (!options.stateOut.empty()) writeTextFile(targets.state, saveState(instance).dump(2) + "\n", options.noClobber);
    output.commit();
    output.reportOvers();
}

// A helper thread that runs one job at a time for the pipeline below.
class Worker {
public:
    Worker() : thread_([this] { loop(); }) {}
    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void start(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = std::move(job);
            failure_ = nullptr;
        }
        wake_.notify_all();
    }
    // Waits for the job started last; returns what it threw, if anything.
    std::exception_ptr wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !job_; });
        return failure_;
    }

private:
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || job_; });
            if (!job_) return;
            lock.unlock();
            std::exception_ptr failure;
            try {
                job_();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            failure_ = failure;
            job_ = nullptr;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::function<void()> job_;
    std::exception_ptr failure_;
    bool quit_ = false;
    std::thread thread_;
};

// Runs `batches` batches through three stages: while `work` runs batch b on
// this thread (the plug-in's calls stay on one thread), `read` prepares batch
// b + 1 and `write` finishes batch b - 1 on two helper threads. Each stage
// keeps its own state, and batches change hands only between steps, so the
// stages need three input and two output buffers in turn. Both helpers
// finish before an error of any stage is passed on.
template <typename Read, typename Work, typename Write>
void pipeline(int64_t batches, Read read, Work work, Write write, Progress& progress) {
    Worker reader, writer;
    for (int64_t step = 0; step <= batches + 1; ++step) {
        const bool reading = step < batches, writing = step >= 2;
        if (reading) reader.start([&read, step] { read(step); });
        if (writing) writer.start([&write, step] { write(step - 2); });
        std::exception_ptr failure;
        try {
            if (step >= 1 && step - 1 < batches) work(step - 1);
        } catch (...) {
            failure = std::current_exception();
        }
        if (reading) {
            std::exception_ptr f = reader.wait();
            if (!failure) failure = f;
        }
        if (writing) {
            std::exception_ptr f = writer.wait();
            if (!failure) failure = f;
        }
        if (failure) std::rethrow_exception(failure);
        progress.update(step);
    }
    progress.finish();
}

void renderAudio(Library& library, const RegistryEntry& entry, const RenderOptions& options, InputSet& input) {
    if (options.block < 1 || options.block > 65536) throw UsageError("--block " + std::to_string(options.block) + " is outside 1 to 65536");
    const std::string name = className(entry.uniqueId);
    // Of the audio plug-ins only the overload detector reads the FFT shape
    // (its "FFT Delay" output); for the others the options would do nothing.
    const bool readsFftShape = name == "Brink4_6";
    if (options.stftGiven && !readsFftShape)
        throw UsageError(name + " is an audio plug-in: --fft, --overlap and --phase-from apply to spectral plug-ins only");
    if (readsFftShape && !options.phaseFrom.empty()) throw UsageError(name + ": --phase-from applies to spectral plug-ins only");
    if (readsFftShape) checkStftShape(options.stft);
    const auto hostInfo = [&](int32_t block) {
        return readsFftShape ? host::makeHostInfo(block, input.sampleRate(), options.stft.fftSize, options.stft.overlap)
                             : host::makeHostInfo(block, input.sampleRate());
    };
    auto instance = library.create(entry.uniqueId, hostInfo(options.block));
    const int ports = static_cast<int>(instance->count(PortKind::Audio, false));
    if (input.channels() > ports)
        throw UsageError(name + " takes at most " + std::to_string(ports) + (ports == 1 ? " input channel" : " input channels") + "; the input has " +
                         std::to_string(input.channels()) + ": pick them with --channels, e.g. --channels 1" +
                         (ports > 1 ? "-" + std::to_string(ports) : std::string()));
    configure(*instance, options);
    const std::vector<std::string> portNames = outputNames(*instance, PortKind::Audio);
    const std::vector<int> chosen = chooseOutputs(options, name, portNames);
    std::vector<std::string> names;
    for (int p : chosen) names.push_back(portNames[static_cast<std::size_t>(p)]);
    const int outs = static_cast<int>(chosen.size());
    const Targets targets = prepareTargets(options, names);
    OutputSet output(targets.audio, writeOptions(options, names, input.sampleRate(), input.frames()), options.split);

    // The overload indicator stays lit once set; the host clears it before
    // each block, so that every block that lights it is seen.
    constexpr int32_t kIndicator = 0;
    int64_t litBlocks = 0, firstLit = -1, lastLit = -1;
    float delay = 0.0f;

    // Batches of blocks, about 64k samples each, through the pipeline.
    const int64_t total = input.frames();
    const int blocksPerBatch = std::max(1, 65536 / options.block);
    const int64_t batchFrames = static_cast<int64_t>(blocksPerBatch) * options.block;
    const int64_t batches = (total + batchFrames - 1) / batchFrames;
    const auto framesIn = [&](int64_t b) { return std::min<int64_t>(batchFrames, total - b * batchFrames); };
    // For one multichannel file the plug-in's thread interleaves into
    // `frames`, so that the writing thread only writes; --split keeps the
    // channels apart in `out`.
    Planar in[3], out[2];
    std::vector<float> frames[2];
    for (int i = 0; i < 2; ++i) {
        if (output.interleaved()) frames[i].resize(static_cast<std::size_t>(batchFrames) * static_cast<std::size_t>(outs));
        else out[i].assign(static_cast<std::size_t>(outs), std::vector<float>(static_cast<std::size_t>(batchFrames)));
    }
    std::vector<const float*> results(static_cast<std::size_t>(outs)), blockResults(static_cast<std::size_t>(outs));
    int32_t current = options.block;
    const auto read = [&](int64_t b) { input.read(in[b % 3], framesIn(b)); };
    const auto work = [&](int64_t b) {
        const Planar& from = in[b % 3];
        Planar& to = out[b % 2];
        for (int64_t at = 0; at < framesIn(b); at += options.block) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(options.block, framesIn(b) - at));
            // A shorter last block goes through a new SetHostInfo, so that the
            // plug-in sees exactly the samples of the file and nothing more.
            if (n != current) {
                instance->setHostInfo(hostInfo(n));
                current = n;
            }
            for (int c = 0; c < input.channels(); ++c)
                std::copy_n(&from[static_cast<std::size_t>(c)][static_cast<std::size_t>(at)], n, instance->audioIn(static_cast<uint32_t>(c)));
            if (readsFftShape && instance->integer(kIndicator) != 0) instance->setIntUnchecked(kIndicator, 0);
            instance->process();
            if (readsFftShape) {
                const int64_t start = b * batchFrames + at;
                if (instance->integer(kIndicator) != 0) {
                    ++litBlocks;
                    if (firstLit < 0) firstLit = start;
                    lastLit = start;
                }
                if (start == 0 && n > 0) delay = instance->audioOut(static_cast<uint32_t>(portNames.size() - 1))[0];
            }
            if (options.afterBlock) options.afterBlock(*instance);
            if (output.interleaved()) {
                for (int o = 0; o < outs; ++o) blockResults[static_cast<std::size_t>(o)] = instance->audioOut(static_cast<uint32_t>(chosen[static_cast<std::size_t>(o)]));
                interleave(blockResults, n, &frames[b % 2][static_cast<std::size_t>(at * outs)]);
            } else {
                for (int o = 0; o < outs; ++o)
                    std::copy_n(instance->audioOut(static_cast<uint32_t>(chosen[static_cast<std::size_t>(o)])), n,
                                &to[static_cast<std::size_t>(o)][static_cast<std::size_t>(at)]);
            }
        }
    };
    const auto write = [&](int64_t b) {
        if (output.interleaved()) {
            output.writeInterleaved(frames[b % 2].data(), framesIn(b));
            return;
        }
        for (int o = 0; o < outs; ++o) results[static_cast<std::size_t>(o)] = out[b % 2][static_cast<std::size_t>(o)].data();
        output.write(results, framesIn(b));
    };
    Progress progress("render " + name, batches, options.quiet, static_cast<double>(batchFrames) / input.sampleRate());
    pipeline(batches, read, work, write, progress);
    finish(*instance, options, targets, output);
    if (readsFftShape) {
        const double rate = input.sampleRate();
        if (litBlocks == 0)
            std::fprintf(stderr, "qfhost: Brink4_6: overload indicator never lit\n");
        else
            std::fprintf(stderr, "qfhost: Brink4_6: overload indicator lit in %lld %s of %d samples, first at %.3f s, last at %.3f s\n",
                         static_cast<long long>(litBlocks), litBlocks == 1 ? "block" : "blocks", options.block,
                         static_cast<double>(firstLit) / rate, static_cast<double>(lastLit) / rate);
        const bool written = std::find(names.begin(), names.end(), "FFT Delay") != names.end();
        std::fprintf(stderr, "qfhost: Brink4_6: FFT Delay %.0f samples (FFT %d, overlap %d)%s\n", static_cast<double>(delay), options.stft.fftSize,
                     options.stft.overlap, written ? "" : "; not written to the file (--outputs \"FFT Delay\" adds it)");
    }
}

void renderSpectral(Library& library, const RegistryEntry& entry, const RenderOptions& options, InputSet& input) {
    StftShape shape = options.stft;
    shape.sampleRate = input.sampleRate();
    checkStftShape(shape);
    const int hop = shape.hop();
    auto instance = library.create(entry.uniqueId, host::makeHostInfo(hop, shape.sampleRate, shape.fftSize, shape.overlap, 1));
    const std::string name = className(entry.uniqueId);
    SpectralLayout layout = spectralLayout(*instance);
    const int channels = static_cast<int>(layout.inputNames.size());
    if (input.channels() != channels) {
        std::string list;
        for (const std::string& n : layout.inputNames) list += " " + n;
        throw UsageError(name + " takes " + std::to_string(channels) + (channels == 1 ? " input channel" : " input channels") + " (" + list.substr(1) +
                         "); the input has " + std::to_string(input.channels()) + (input.channels() > channels ? ": pick them with --channels" : ""));
    }
    if (!options.phaseFrom.empty()) {
        int source = 0;
        if (options.phaseFrom == "left") source = 0;
        else if (options.phaseFrom == "right") source = channels > 1 ? 1 : 0;
        else if (options.phaseFrom == "sum") source = kPhaseSum;
        else {
            char* end = nullptr;
            const long v = std::strtol(options.phaseFrom.c_str(), &end, 10);
            if (end == options.phaseFrom.c_str() || *end != '\0' || v < 1 || v > channels)
                throw UsageError("--phase-from '" + options.phaseFrom + "': use left, right, sum or a channel from 1 to " + std::to_string(channels));
            source = static_cast<int>(v - 1);
        }
        if (source == kPhaseSum && channels < 2) throw UsageError("--phase-from sum needs two input channels");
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

}  // namespace

void warnTruncated(const std::vector<std::unique_ptr<AudioReader>>& readers) {
    for (const auto& r : readers)
        if (r->announcedFrames() > 0)
            std::fprintf(stderr, "qfhost: %s: truncated: the header announces %lld frames, the file holds %lld; using those\n", r->shownName().c_str(),
                         static_cast<long long>(r->announcedFrames()), static_cast<long long>(r->frames()));
}

SpectralLayout spectralLayout(const Instance& instance) {
    return stft::spectralLayout(className(instance.uniqueId()), static_cast<int>(instance.count(PortKind::Magnitude, false)),
                                static_cast<int>(instance.count(PortKind::Frequency, false)), outputNames(instance, PortKind::Magnitude));
}

void render(Bundles& bundles, const RenderOptions& options) {
    const Bundles::Found found = bundles.plugin(options.plugin);
    InputSet input(options.inputs, options.channelList);
    warnTruncated(input.readers());
    if (input.frames() == 0) throw ProcessingError(input.readers().front()->shownName() + ": no samples");
    // Whether a plug-in is spectral shows only in the port counts of an instance.
    auto probe = found.library->create(found.entry->uniqueId, host::makeHostInfo(options.block > 0 ? options.block : 512, input.sampleRate()));
    const bool spectral = probe->count(PortKind::Magnitude, false) > 0 || probe->count(PortKind::Magnitude, true) > 0;
    const bool audio = probe->count(PortKind::Audio, false) > 0;
    probe.reset();
    if (spectral) renderSpectral(*found.library, *found.entry, options, input);
    else if (audio) renderAudio(*found.library, *found.entry, options, input);
    else throw UsageError(className(found.entry->uniqueId) + " has neither audio nor magnitude inputs");
}

}  // namespace quillfen::cli
