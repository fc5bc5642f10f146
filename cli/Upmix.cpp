// SPDX-License-Identifier: GPL-3.0-or-later
// qfhost upmix: the checks, the passes over the input and the report.
//
// A pass runs the graph over the whole input on the render pipeline's three
// threads in batches (reading and the analysis; the plug-ins, the
// resynthesis and the stages after; the sink), so memory stays flat in the
// length of the file. The graph's latency is removed: the input is fed
// `latency` samples of silence past its end and the first `latency` output
// samples are dropped, so the result is time-aligned with the input and as
// long. With the loudness match the first pass only measures (the upmix at
// 0 dB and the input beside it) and the second writes with the one gain
// that brings the upmix's programme loudness to the input's.
#include "Upmix.h"

#include <cmath>
#include <cstdlib>
#include <functional>

#include <nlohmann/json.hpp>

#include "FoldDown.h"
#include "Loudness.h"
#include "Output.h"
#include "Pipeline.h"
#include "Render.h"
#include "Streams.h"
#include "UpmixGraph.h"

namespace quillfen::cli {

namespace {

// Frames of one batch of a pass: a multiple of every hop (at most 8192).
constexpr int64_t kBatch = 16384;
// The fold-down's lag search either side of the surround delay, ms.
constexpr double kLagSearchMs = 5.0;

// What the command line settles before any file is read.
struct Request {
    bool lfeChannel = true;                    // 5.1; false: 5.0
    std::optional<std::optional<double>> lfe;  // --lfe: off (nullopt inside) or Hz; none: the preset's
};

double number(const std::string& text, const std::string& option) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v)) throw UsageError(option + " takes a number, not " + text);
    return v;
}

Request checkRequest(const UpmixOptions& o) {
    Request r;
    if (o.layout != "5.1" && o.layout != "5.0")
        throw UsageError("--layout " + o.layout + ": use 5.1 (LF RF C LFE LS RS) or 5.0 (LF RF C LS RS)");
    r.lfeChannel = o.layout == "5.1";
    if (o.lfe == "off") {
        r.lfe = std::optional<double>();
    } else if (!o.lfe.empty()) {
        const double hz = number(o.lfe, "--lfe");
        if (hz < kMinLfeHz || hz > kMaxLfeHz)
            throw UsageError("--lfe " + o.lfe + ": the crossover is 40 to 250 Hz, or off");
        r.lfe = hz;
    }
    if (o.surroundDelayMs && !(*o.surroundDelayMs >= 0.0 && *o.surroundDelayMs <= kMaxSurroundDelayMs))
        throw UsageError("--surround-delay " + std::to_string(*o.surroundDelayMs) + ": the delay is 0 to 30 ms");
    if (o.inputPath.empty()) throw UsageError("no IN given (qfhost upmix --help)");
    if (o.outputPath.empty()) throw UsageError("no output file; give -o OUT");
    return r;
}

void checkInput(const InputSet& input, const std::string& name) {
    if (input.channels() == 1)
        throw UsageError(name +
                         ": mono; upmix takes stereo. Place a mono source with the panner first: qfhost render "
                         "EvenSweep4_6 IN -o OUT --set \"Pan Angle=...\"");
    if (input.channels() != 2)
        throw UsageError(name + ": " + std::to_string(input.channels()) +
                         " channels; upmix takes stereo: pick two with --channels (--channels 1,2)");
    if (input.sampleRate() < kMinUpmixRate)
        throw UsageError(name + ": " + std::to_string(static_cast<long long>(input.sampleRate())) +
                         " Hz; upmix needs 8000 Hz or more for its LFE crossover");
}

UpmixStages stagesFor(const presets::Preset& preset, const UpmixOptions& o, const Request& r) {
    UpmixStages s = UpmixStages::of(preset);
    if (r.lfe) s.lfeCrossoverHz = *r.lfe;
    if (!r.lfeChannel) s.lfeCrossoverHz.reset();
    if (o.surroundDelayMs) s.surroundDelayMs = *o.surroundDelayMs;
    return s;
}

// out6 and the input beside it, both time-aligned, `count` frames.
using Sink = std::function<void(const float* const* stereo, const float* const* out6, int64_t count)>;

// One pass of the graph over the input, as the header describes it.
class Pass {
public:
    Pass(UpmixGraph& graph, InputSet& input) : graph_(graph), input_(input), latency_(graph.batchLatency()) {
        for (Planar& p : in_) p.assign(2, std::vector<float>(kBatch));
        for (auto& b : batches_) b = graph.makeBatch(static_cast<int>(kBatch / graph.hop()));
        for (Planar& p : out_) p.assign(kUpmixChannels, std::vector<float>(kBatch));
        for (Planar& p : aligned_) p.assign(2, std::vector<float>(kBatch));
        line_.assign(2, std::vector<float>(static_cast<std::size_t>(latency_)));
    }

    void run(const std::string& label, bool quiet, const Sink& sink) {
        const int64_t total = input_.frames() + latency_;
        const int64_t batches = (total + kBatch - 1) / kBatch;
        Progress progress(label, batches, quiet, static_cast<double>(kBatch) / input_.sampleRate());
        pipeline(
            batches,
            [&](int64_t b) {
                input_.read(in_[b % 3], kBatch);
                const float* stereo[2] = {in_[b % 3][0].data(), in_[b % 3][1].data()};
                graph_.analyse(stereo, *batches_[b % 3]);
            },
            [&](int64_t b) { work(b, countOf(b, total)); },
            [&](int64_t b) {
                // Stream time t is input time t - latency: keep latency <= t < frames + latency.
                const int64_t start = b * kBatch, count = countOf(b, total);
                const int64_t from = std::max<int64_t>(0, latency_ - start), to = count;
                if (to <= from) return;
                const Planar& o = out_[b % 2];
                const Planar& a = aligned_[b % 2];
                const float* stereo[2] = {a[0].data() + from, a[1].data() + from};
                const float* out6[kUpmixChannels];
                for (int c = 0; c < kUpmixChannels; ++c) out6[c] = o[static_cast<std::size_t>(c)].data() + from;
                sink(stereo, out6, to - from);
            },
            progress);
    }

private:
    static int64_t countOf(int64_t b, int64_t total) { return std::min(kBatch, total - b * kBatch); }

    void work(int64_t b, int64_t count) {
        const Planar& in = in_[b % 3];
        Planar& out = out_[b % 2];
        Planar& aligned = aligned_[b % 2];
        float* out6[kUpmixChannels];
        for (int c = 0; c < kUpmixChannels; ++c) out6[c] = out[static_cast<std::size_t>(c)].data();
        graph_.play(*batches_[b % 3], out6);
        // The input delayed as the graph delays it, for the sink.
        for (int c = 0; c < 2; ++c) {
            std::vector<float>& line = line_[static_cast<std::size_t>(c)];
            std::size_t at = lineAt_;
            for (int64_t i = 0; i < count; ++i) {
                aligned[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = line[at];
                line[at] = in[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
                if (++at == line.size()) at = 0;
            }
        }
        lineAt_ = (lineAt_ + static_cast<std::size_t>(count)) % line_[0].size();
    }

    UpmixGraph& graph_;
    InputSet& input_;
    const int latency_;
    Planar in_[3], out_[2], aligned_[2];
    std::unique_ptr<UpmixGraph::Batch> batches_[3];
    Planar line_;
    std::size_t lineAt_ = 0;
};

struct Loudness {
    double input = -HUGE_VAL, upmix = -HUGE_VAL;  // LUFS; upmix as written
    double gainDb = 0.0;                          // the gain applied
    bool matched = false;
};

const std::vector<std::string> kLabels51 = {"LF", "RF", "C", "LFE", "LS", "RS"};

// The first pass of the match: the programme loudness of the input and of
// the upmix at 0 dB.
Loudness measure(Bundles& bundles, const presets::Preset& preset, UpmixStages stages, InputSet& input, bool quiet) {
    stages.gainDb = 0.0;
    UpmixGraph graph(bundles, preset, input.sampleRate(), stages);
    LoudnessAnalyser inMeter({"LF", "RF"}, input.sampleRate(), 0, false),
        outMeter(kLabels51, input.sampleRate(), 0, false);
    std::vector<float> inFrames(2 * kBatch), outFrames(kUpmixChannels * kBatch);
    Pass(graph, input)
        .run("upmix: measuring", quiet, [&](const float* const* stereo, const float* const* out6, int64_t n) {
            interleave({stereo[0], stereo[1]}, n, inFrames.data());
            inMeter.add(inFrames.data(), n);
            interleave(std::vector<const float*>(out6, out6 + kUpmixChannels), n, outFrames.data());
            outMeter.add(outFrames.data(), n);
        });
    Loudness l;
    l.input = inMeter.finish().programme.integrated;
    const double raw = outMeter.finish().programme.integrated;
    l.matched = std::isfinite(l.input) && std::isfinite(raw);
    l.gainDb = l.matched ? l.input - raw : 0.0;
    // As written: the gain in single precision, as the graph applies it.
    l.upmix = raw + 20.0 * std::log10(static_cast<double>(static_cast<float>(std::pow(10.0, l.gainDb / 20.0))));
    if (!l.matched) l.upmix = raw;
    return l;
}

struct Written {
    std::array<FoldDownSide, 2> foldDown;
    double inputLufs = -HUGE_VAL, upmixLufs = -HUGE_VAL;  // measured while writing (no match only)
};

Written write(UpmixGraph& graph, InputSet& input, OutputSet& output, bool lfeChannel, bool measureUpmix,
              const UpmixOptions& o) {
    const int64_t delay = graph.surroundDelay();
    const auto search = static_cast<int64_t>(std::llround(kLagSearchMs * input.sampleRate() / 1000.0));
    FoldDownCheck check(search, delay + search);
    std::unique_ptr<LoudnessAnalyser> meter, inMeter;
    if (measureUpmix) {
        meter = std::make_unique<LoudnessAnalyser>(kLabels51, input.sampleRate(), 0, false);
        inMeter = std::make_unique<LoudnessAnalyser>(std::vector<std::string>{"LF", "RF"}, input.sampleRate(), 0,
                                                     false);
    }
    std::vector<float> frames(measureUpmix ? kUpmixChannels * kBatch : 0), inFrames(measureUpmix ? 2 * kBatch : 0);
    Pass(graph, input).run("upmix", o.quiet, [&](const float* const* stereo, const float* const* out6, int64_t n) {
        std::vector<const float*> channels;
        for (int c = 0; c < kUpmixChannels; ++c)
            if (lfeChannel || c != kUpmixLfe) channels.push_back(out6[c]);
        output.write(channels, n);
        check.add(stereo, out6, n);
        if (meter) {
            interleave(std::vector<const float*>(out6, out6 + kUpmixChannels), n, frames.data());
            meter->add(frames.data(), n);
            interleave({stereo[0], stereo[1]}, n, inFrames.data());
            inMeter->add(inFrames.data(), n);
        }
    });
    Written w;
    w.foldDown = check.finish();
    if (meter) {
        w.upmixLufs = meter->finish().programme.integrated;
        w.inputLufs = inMeter->finish().programme.integrated;
    }
    return w;
}

nlohmann::json finite(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

struct Summary {
    const presets::Preset* preset;
    const UpmixStages* stages;
    bool lfeChannel;
    int64_t delaySamples, latency;
    double rate;
    Loudness loudness;
    Written written;
};

void printJson(const Summary& s, const UpmixOptions& o, std::FILE* out) {
    nlohmann::json doc;
    doc["input"] = o.inputPath;
    doc["output"] = o.outputPath;
    doc["preset"] = {{"name", s.preset->name},
                     {"path", s.preset->path.string()},
                     {"fft_size", s.preset->fftSize},
                     {"overlap", s.preset->overlap}};
    doc["layout"] = s.lfeChannel ? "5.1" : "5.0";
    doc["lfe"] = {{"crossover_hz",
                   s.stages->lfeCrossoverHz ? nlohmann::json(*s.stages->lfeCrossoverHz) : nlohmann::json(nullptr)},
                  {"level_db", -10.0}};
    doc["surround_delay"] = {{"ms", 1000.0 * static_cast<double>(s.delaySamples) / s.rate},
                             {"samples", s.delaySamples}};
    doc["latency_removed_samples"] = s.latency;
    doc["loudness"] = {{"matched", s.loudness.matched},
                       {"input_lufs", finite(s.loudness.input)},
                       {"upmix_lufs", finite(s.loudness.upmix)},
                       {"gain_db", s.loudness.gainDb}};
    for (int side = 0; side < 2; ++side) {
        const FoldDownSide& f = s.written.foldDown[static_cast<std::size_t>(side)];
        doc["fold_down"][side == 0 ? "left" : "right"] = {{"level_db", finite(f.levelDb)},
                                                          {"correlation", f.correlation},
                                                          {"lag_samples", f.lag},
                                                          {"lag_ms", 1000.0 * static_cast<double>(f.lag) / s.rate}};
    }
    writeText(out, doc.dump(2) + "\n");
}

// A figure, or "n/a" where there is none (silence).
std::string figure(double v, const char* format) {
    if (!std::isfinite(v)) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

void printText(const Summary& s, std::FILE* out) {
    std::string lfe = "LFE off";
    if (s.stages->lfeCrossoverHz) {
        char text[64];
        std::snprintf(text, sizeof text, "LFE %g Hz (LR4 low-pass of L+R, -10 dB)", *s.stages->lfeCrossoverHz);
        lfe = text;
    }
    print(out, "preset %s: FFT %d, overlap %d; %s, %s; surround delay %.3f ms (%lld samples)\n", s.preset->name.c_str(),
          s.preset->fftSize, s.preset->overlap, s.lfeChannel ? "5.1" : "5.0", lfe.c_str(),
          1000.0 * static_cast<double>(s.delaySamples) / s.rate, static_cast<long long>(s.delaySamples));
    print(out, "loudness: input %s LUFS, upmix %s LUFS (%s gain %+.2f dB)\n", figure(s.loudness.input, "%.2f").c_str(),
          figure(s.loudness.upmix, "%.2f").c_str(), s.loudness.matched ? "matched:" : "not matched;",
          s.loudness.gainDb);
    print(out, "fold-down (Lo = LF + 0.707 C + 0.707 LS, Ro = RF + 0.707 C + 0.707 RS) against the input:\n");
    for (int side = 0; side < 2; ++side) {
        const FoldDownSide& f = s.written.foldDown[static_cast<std::size_t>(side)];
        print(out, "  %s: level %s dB, correlation %.3f at lag %.2f ms (%lld samples)\n", side == 0 ? "left " : "right",
              figure(f.levelDb, "%+.2f").c_str(), f.correlation, 1000.0 * static_cast<double>(f.lag) / s.rate,
              static_cast<long long>(f.lag));
    }
}

}  // namespace

void upmix(Bundles& bundles, const UpmixOptions& o, std::FILE* out) {
    const std::string dir = o.presetDir.empty() ? defaultPresetDir("qfhost") : o.presetDir;
    if (o.listPresets) return listPresets(dir, out);
    const Request request = checkRequest(o);
    const presets::Preset preset = findPreset(o.preset, dir);
    InputSet input({o.inputPath}, o.channelList, o.input);
    warnTruncated(input.readers());
    const std::string name = input.readers().front()->shownName();
    checkInput(input, name);
    if (input.frames() == 0) throw ProcessingError(name + ": no samples");
    UpmixStages stages = stagesFor(preset, o, request);
    // The graph is checked against the plug-ins before any output is opened.
    auto graph = std::make_unique<UpmixGraph>(bundles, preset, input.sampleRate(), stages);

    OutputGuard guard;
    guard.addInput(o.inputPath);
    const OutputTarget target = resolveOutput(o.outputPath);
    if (o.noClobber) OutputGuard::refuseExisting(target);
    guard.addOutput(target, "-o");
    std::vector<std::string> names = kLabels51;
    if (!request.lfeChannel) names.erase(names.begin() + kUpmixLfe);
    OutputSet output({target}, writeOptions(o, names, input.sampleRate(), input.frames()), false);

    Loudness loudness;
    loudness.gainDb = stages.gainDb;
    if (o.matchLoudness) {
        loudness = measure(bundles, preset, stages, input, o.quiet);
        if (!loudness.matched) loudness.gainDb = stages.gainDb;
        stages.gainDb = loudness.gainDb;
        input.rewind();
        graph = std::make_unique<UpmixGraph>(bundles, preset, input.sampleRate(), stages);
    }
    const Written written = write(*graph, input, output, request.lfeChannel, !loudness.matched, o);
    if (!loudness.matched) {
        loudness.input = written.inputLufs;
        loudness.upmix = written.upmixLufs;
    }
    output.commit();
    output.reportOvers();
    const Summary summary{
        &preset,  &stages, request.lfeChannel, graph->surroundDelay(), graph->latency(), input.sampleRate(),
        loudness, written};
    // Audio on standard output: the report goes to stderr beside the messages.
    std::FILE* report = target.kind == OutputTarget::Kind::Stdout ? stderr : out;
    if (o.json) printJson(summary, o, report);
    else printText(summary, report);
}

}  // namespace quillfen::cli
