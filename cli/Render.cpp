#include "Render.h"

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Progress.h"
#include "Streams.h"

namespace quillfen::cli {

using plogue::biduleSDK::PortKind;

namespace {

int sideOf(const std::string& name, int inputs) {
    if (inputs < 2) return 0;
    if (!name.empty() && name[0] == 'L') return 0;
    if (!name.empty() && name[0] == 'R') return 1;
    return kPhaseSum;
}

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

void finish(Instance& instance, const RenderOptions& options) {
    if (options.after) options.after(instance);
    if (!options.stateOut.empty()) saveStateFile(instance, options.stateOut);
}

std::vector<std::string> targets(const RenderOptions& options, const std::vector<std::string>& portNames) {
    if (options.outputs.empty()) throw UsageError("no output file; give -o OUT");
    if (options.split && options.outputs.size() == 1) return splitNames(options.outputs.front(), portNames);
    return options.outputs;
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
    auto instance = library.create(entry.uniqueId, host::makeHostInfo(options.block, input.sampleRate()));
    const int ports = static_cast<int>(instance->count(PortKind::Audio, false));
    const int outs = static_cast<int>(instance->count(PortKind::Audio, true));
    const std::string name = className(entry.uniqueId);
    if (input.channels() > ports)
        throw UsageError(name + " takes at most " + std::to_string(ports) + " input channels; the input has " + std::to_string(input.channels()));
    configure(*instance, options);
    const std::vector<std::string> names = outputNames(*instance, PortKind::Audio);
    OutputSet output(targets(options, names), outs, input.sampleRate(), options.format, options.split, input.frames());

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
                instance->setHostInfo(host::makeHostInfo(n, input.sampleRate()));
                current = n;
            }
            for (int c = 0; c < input.channels(); ++c)
                std::copy_n(&from[static_cast<std::size_t>(c)][static_cast<std::size_t>(at)], n, instance->audioIn(static_cast<uint32_t>(c)));
            instance->process();
            if (options.afterBlock) options.afterBlock(*instance);
            if (output.interleaved()) {
                for (int o = 0; o < outs; ++o) blockResults[static_cast<std::size_t>(o)] = instance->audioOut(static_cast<uint32_t>(o));
                interleave(blockResults, n, &frames[b % 2][static_cast<std::size_t>(at * outs)]);
            } else {
                for (int o = 0; o < outs; ++o)
                    std::copy_n(instance->audioOut(static_cast<uint32_t>(o)), n, &to[static_cast<std::size_t>(o)][static_cast<std::size_t>(at)]);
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
    Progress progress("render " + name, batches, options.quiet);
    pipeline(batches, read, work, write, progress);
    finish(*instance, options);
    output.commit();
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
        throw UsageError(name + " takes " + std::to_string(channels) + " input channels (" + list.substr(1) + "); the input has " +
                         std::to_string(input.channels()));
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
    std::vector<std::string> names;
    for (const auto& out : layout.outputs) names.push_back(out.name);
    const int outs = static_cast<int>(layout.outputs.size());
    OutputSet output(targets(options, names), outs, shape.sampleRate, options.format, options.split, input.frames());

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

    Progress progress("render " + name, batches, options.quiet);
    pipeline(batches, analyse, process, synthesise, progress);
    finish(*instance, options);
    output.commit();
}

}  // namespace

SpectralLayout spectralLayout(const Instance& instance) {
    SpectralLayout layout;
    const std::string name = className(instance.uniqueId());
    const int magIn = static_cast<int>(instance.count(PortKind::Magnitude, false));
    const int freqIn = static_cast<int>(instance.count(PortKind::Frequency, false));
    const std::vector<std::string> outNames = outputNames(instance, PortKind::Magnitude);
    if (name == "Sextant4_6") {
        // Dominant and lesser magnitudes of a speaker play on that speaker;
        // the position and azimuth outputs ("1", "2") are not audio.
        layout.inputNames = {"L", "R"};
        layout.freqFrom = {0, 1};
        layout.magFrom = {0, 1};
        layout.outputs = {{"LF", {0, 5}, 0}, {"RF", {1, 6}, 1}, {"C", {2, 7}, kPhaseSum}, {"LS", {3, 8}, 0}, {"RS", {4, 9}, 1}};
        return layout;
    }
    if (name == "Veer4_6") {
        // Five speaker spectra in; the left and right frequencies are those of LF and RF.
        layout.inputNames = {"LF", "RF", "C", "LS", "RS"};
        layout.freqFrom = {0, 1};
        layout.magFrom = {0, 1, 2, 3, 4};
        for (int p = 0; p < 5; ++p) layout.outputs.push_back({layout.inputNames[static_cast<std::size_t>(p)], {p}, p});
        return layout;
    }
    // Any other spectral plug-in: magnitude and frequency port p from input
    // channel p; each magnitude output on its own.
    const int channels = std::max(magIn, freqIn);
    for (int c = 0; c < channels; ++c) layout.inputNames.push_back(channels == 2 ? (c == 0 ? "L" : "R") : std::to_string(c + 1));
    for (int p = 0; p < freqIn; ++p) layout.freqFrom.push_back(p);
    for (int p = 0; p < magIn; ++p) layout.magFrom.push_back(p);
    for (int p = 0; p < static_cast<int>(outNames.size()); ++p)
        layout.outputs.push_back({outNames[static_cast<std::size_t>(p)], {p}, sideOf(outNames[static_cast<std::size_t>(p)], channels)});
    return layout;
}

void render(Bundles& bundles, const RenderOptions& options) {
    const Bundles::Found found = bundles.plugin(options.plugin);
    InputSet input(options.inputs);
    if (input.frames() == 0) throw ProcessingError(options.inputs.front() + ": no samples");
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
