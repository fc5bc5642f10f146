// SPDX-License-Identifier: GPL-3.0-or-later
// normalize: pass 1 measures the integrated loudness and the true peak of a
// file; pass 2 writes it with one gain. The ceiling either lowers the gain
// (linear, the default) or, with --limit, is held by the limiter, whose
// small loss of loudness a further pass corrects.
#include "Normalize.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "AudioReader.h"
#include "AudioWriter.h"
#include "ChannelLists.h"
#include "Errors.h"
#include "Limiter.h"
#include "Loudness.h"
#include "Lowercase.h"
#include "Output.h"
#include "Progress.h"
#include "Report.h"
#include "SafeFiles.h"

namespace quillfen::cli {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kBlock = 16384;  // frames read at a time
// The written true peak is aimed this far under the ceiling, so that 16-bit
// dither and rounding (a few steps, 0.001 dB at -1 dBTP) cannot take it over.
constexpr double kCeilingMarginDb = 0.01;
// With --limit: the passes that write, at most, and how close to the target
// the loudness must come before no further pass is made.
constexpr int kMaxWritingPasses = 4;
constexpr double kCloseEnoughLu = 0.02;

double highest(const std::vector<double>& values) {
    double h = -HUGE_VAL;
    for (double v : values) h = std::max(h, v);
    return h;
}

// Pass 1: the file's loudness figures.
LoudnessResult measurePass(AudioReader& reader, const std::string& what, bool quiet, int threads) {
    LoudnessAnalyser analyser(reader.layout().labels, reader.sampleRate(), threads);
    Progress progress(what, reader.frames(), quiet, 1.0 / reader.sampleRate());
    std::vector<float> block;
    int64_t done = 0;
    for (int64_t n; (n = reader.read(block, kBlock)) > 0;) {
        analyser.add(block.data(), n);
        progress.update(done += n);
    }
    progress.finish();
    return analyser.finish();
}

// Refuses a file without an integrated loudness: nothing is written for it.
void requireLoudness(const AudioReader& reader, const LoudnessResult& figures) {
    const double seconds = static_cast<double>(reader.frames()) / reader.sampleRate();
    char text[160];
    if (seconds < 0.4) {
        std::snprintf(text, sizeof text,
                      ": %.3f s, too short for an integrated loudness (400 ms at least); not written", seconds);
        throw ProcessingError(reader.shownName() + text);
    }
    if (!figures.hasProgramme || !std::isfinite(figures.programme.integrated))
        throw ProcessingError(reader.shownName() +
                              ": no integrated loudness (silent, or below the -70 LUFS gate throughout); not written");
}

// One writing pass: the file through the gain (and the limiter) into a new
// writer; returns the figures of what was written.
struct Written {
    std::unique_ptr<AudioWriter> writer;
    LoudnessResult figures;
    LimiterStats limiter;
};
Written writePass(AudioReader& reader, const std::string& output, const NormalizeOptions& options, double gainDb,
                  const std::optional<double>& limitDbtp, const std::string& what) {
    reader.rewind();
    const auto& labels = reader.layout().labels;
    const double rate = reader.sampleRate();
    Written w;
    w.writer = std::make_unique<AudioWriter>(resolveOutput(output),
                                             writeOptions(options, labels, rate, reader.frames()));
    LoudnessAnalyser after(labels, rate, options.analysisThreads);
    std::unique_ptr<Limiter> limiter;
    if (limitDbtp) limiter = std::make_unique<Limiter>(reader.channels(), rate, std::pow(10.0, *limitDbtp / 20.0));
    const auto gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    Progress progress(what, reader.frames(), options.quiet, 1.0 / rate);
    std::vector<float> block, limited(static_cast<std::size_t>(kBlock * reader.channels()));
    const auto emit = [&](const float* frames, int64_t n) {
        after.add(frames, n);
        w.writer->write(frames, n);
    };
    int64_t done = 0;
    for (int64_t n; (n = reader.read(block, kBlock)) > 0;) {
        for (float& x : block) x *= gain;
        if (limiter) emit(limited.data(), limiter->process(block.data(), n, limited.data()));
        else emit(block.data(), n);
        progress.update(done += n);
    }
    if (limiter) {
        limited.resize(static_cast<std::size_t>(std::max<int64_t>(kBlock, limiter->delay()) * reader.channels()));
        emit(limited.data(), limiter->flush(limited.data()));
        w.limiter = limiter->stats();
    }
    progress.finish();
    w.figures = after.finish();
    return w;
}

// The linear gain: the target's, lowered where it would take the true peak
// over the ceiling (without the limiter), or over full scale where no
// ceiling is given: a normalized file never clips.
double linearGain(NormalizedFile& f, const Delivery& delivery) {
    double gain = f.wantedGainDb;
    if (!delivery.limit) {
        const double most = delivery.ceilingDbtp.value_or(0.0) - kCeilingMarginDb - f.truePeakBefore;
        if (gain > most) {
            gain = most;
            f.heldByCeiling = true;
        }
    }
    return gain;
}

void warnMiss(const NormalizedFile& f, const Delivery& delivery) {
    char ceiling[64];
    if (delivery.ceilingDbtp)
        std::snprintf(ceiling, sizeof ceiling, "the true-peak ceiling %.1f dBTP", *delivery.ceilingDbtp);
    else std::snprintf(ceiling, sizeof ceiling, "full scale (0 dBTP; no ceiling given)");
    print(stderr, "%s%s: %s holds the gain to %+.2f dB: %.2f LUFS, %.2f LU under the target %.1f (%s reaches it)\n",
          messagePrefix().c_str(), f.file.c_str(), ceiling, f.gainDb, f.loudnessAfter, f.targetMissLu,
          delivery.targetLufs, delivery.ceilingDbtp ? "--limit" : "--true-peak with --limit");
}

}  // namespace

NormalizedFile normalizeFile(const std::string& input, const std::string& output, const NormalizeOptions& options,
                             const Delivery& delivery) {
    AudioReader reader(input, options.input);
    if (!options.channelList.empty())
        reader.selectChannels(parseChannelList(options.channelList, reader.fileChannels()));
    NormalizedFile f;
    f.file = input;
    f.outputFile = output;
    f.sampleRate = reader.sampleRate();
    f.frames = reader.frames();
    f.channels = reader.layout().labels;
    const LoudnessResult before = measurePass(reader, "normalize: measuring", options.quiet, options.analysisThreads);
    requireLoudness(reader, before);
    f.loudnessBefore = before.programme.integrated;
    f.truePeakBefore = highest(before.truePeakDb);
    f.wantedGainDb = delivery.targetLufs - f.loudnessBefore;
    f.gainDb = linearGain(f, delivery);
    f.passes = 1;
    std::optional<double> limitAt;
    if (delivery.limit) limitAt = *delivery.ceilingDbtp - kCeilingMarginDb;
    Written w;
    GainSearch search(f.gainDb, f.loudnessBefore + f.gainDb);
    for (int pass = 1;; ++pass) {
        w = writePass(reader, output, options, f.gainDb, limitAt, "normalize: writing");
        ++f.passes;
        const double loudness = w.figures.programme.integrated;
        const double miss = delivery.targetLufs - loudness;
        if (!delivery.limit || std::fabs(miss) <= kCloseEnoughLu || pass == kMaxWritingPasses || !std::isfinite(miss))
            break;
        f.gainDb = search.next(f.gainDb, loudness, delivery.targetLufs);
    }
    w.writer->commit();
    w.writer->reportOvers();
    f.predictedLufs = f.loudnessBefore + f.gainDb;
    f.loudnessAfter = w.figures.programme.integrated;
    f.truePeakAfter = highest(w.figures.truePeakDb);
    f.limitedSeconds = static_cast<double>(w.limiter.limitedFrames) / f.sampleRate;
    f.deepestReductionDb = w.limiter.deepestDb;
    if (f.heldByCeiling) {
        f.targetMissLu = delivery.targetLufs - f.loudnessAfter;
        warnMiss(f, delivery);
    }
    return f;
}

namespace {

// The end of a normalized file's name in a directory: --suffix, else the
// --type's extension, else the input's own (".wav" for standard input).
std::string suffixFor(const NormalizeOptions& options, const std::string& input) {
    if (!options.suffix.empty()) {
        if (options.suffix.find('/') != std::string::npos)
            throw UsageError("--suffix " + options.suffix + ": a file name ending, no '/'");
        return options.suffix;
    }
    if (!options.type.empty()) return options.type.front() == '.' ? options.type : "." + options.type;
    const std::string extension = isStdStream(input) ? std::string() : fs::path(input).extension().string();
    return extension.empty() ? ".wav" : extension;
}

// Where each input goes: -o names the file for one input, or a directory
// (made for several inputs, used as such when it is one).
std::vector<std::string> outputsOf(const NormalizeOptions& options) {
    std::error_code ec;
    const bool directory = options.inputs.size() > 1 || fs::is_directory(options.output, ec);
    if (!directory) {
        if (!options.suffix.empty()) throw UsageError("--suffix names files in a directory: give -o DIR");
        return {options.output};
    }
    if (isStdStream(options.output)) throw UsageError("-o -: several inputs need an output directory");
    fs::create_directories(options.output, ec);
    if (!fs::is_directory(options.output, ec))
        throw ProcessingError(options.output + ": cannot create the output directory");
    std::vector<std::string> outputs;
    for (const std::string& input : options.inputs) {
        const std::string stem = isStdStream(input) ? std::string("stdin") : fs::path(input).stem().string();
        outputs.push_back((fs::path(options.output) / (stem + suffixFor(options, input))).string());
    }
    return outputs;
}

// Every output checked against the inputs and each other before anything
// is written.
void checkOutputs(const NormalizeOptions& options, const std::vector<std::string>& outputs,
                  const DocumentTarget& document, const Delivery& delivery) {
    std::set<std::string> seen;
    std::vector<std::pair<std::string, std::string>> named;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::string& o = outputs[i];
        if (!isStdStream(o) && !seen.insert(fs::absolute(o).lexically_normal().string()).second)
            throw UsageError(options.inputs[i] + ": two inputs would both be written to " + o);
        std::error_code same;
        if (!isStdStream(o) && fs::equivalent(options.inputs[i], o, same))
            throw UsageError(options.inputs[i] + ": the normalized file would replace it; choose another -o");
        const OutputTarget target = resolveOutput(o);
        if (delivery.limit && target.kind != OutputTarget::Kind::File)
            throw UsageError(o + ": --limit may write a file twice; give a regular file, not a stream or device");
        if (options.noClobber) OutputGuard::refuseExisting(target);
        named.emplace_back("-o", o);
    }
    guardReportFiles(options.inputs, named, document.path, "", options.noClobber);
}

}  // namespace

namespace {

// The document of --json or --csv (or --report), once every file is done.
void emitDocuments(const NormalizeReport& report, const DocumentTarget& document, std::FILE* out, bool noClobber) {
    if (document.format == ReportFormat::Json)
        emitDocument(jsonText(normalizeJson(report)), document.path, out, noClobber);
    if (document.format == ReportFormat::Csv) emitDocument(normalizeCsv(report), document.path, out, noClobber);
}

// Many files on the catalogue runner: each file's rows (or, with --jsonl, its
// document on one line) in the order given, the documents of --json and
// --csv once every file is done.
void normalizeCatalogue(const NormalizeOptions& options, const std::vector<std::string>& outputs,
                        const Delivery& delivery, const DocumentTarget& document, std::FILE* out) {
    const std::vector<std::string>& files = options.inputs;
    const int workers = catalogueWorkers(options.catalogue.jobs, files.size());
    const NormalizeOptions each = catalogueOptions(options, workers);
    std::vector<std::optional<NormalizedFile>> done(files.size());
    std::FILE* tableOut = isStdStream(outputs.front()) ? stderr : out;
    if (document.table && !options.catalogue.jsonl) printNormalizeHeader(delivery, tableOut);
    const FileJob job = [&](std::size_t index, std::FILE* fileOut) {
        done[index] = normalizeFile(files[index], outputs[index], each, delivery);
        FileResult result;
        if (options.catalogue.jsonl) {
            NormalizeReport one{delivery, {*done[index]}};
            result.text = jsonLine(normalizeJson(one));
        } else if (document.table) {
            printNormalizedFile(*done[index], delivery, fileOut);
        }
        return result;
    };
    const CatalogueOutcome outcome = runCatalogue(files, workers, options.catalogue.keepGoing, job,
                                                  document.table || options.catalogue.jsonl ? tableOut : out,
                                                  "normalize", options.quiet);
    NormalizeReport report;
    report.delivery = delivery;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (done[i]) report.files.push_back(*done[i]);
    emitDocuments(report, document, out, options.noClobber);
    finishCatalogue(files, outcome);
}

}  // namespace

void normalize(const NormalizeOptions& given, std::FILE* out) {
    NormalizeOptions options = given;
    options.inputs = catalogueFiles(given.inputs, given.catalogue, "no input files");
    if (options.output.empty()) throw UsageError("no output; give -o OUT (one input) or -o DIR");
    const Delivery delivery = resolveDelivery(options.delivery, kDefaultTargetLufs);
    const DocumentTarget document = documentTarget(options);
    if (options.catalogue.jsonl && document.format != ReportFormat::Table)
        throw UsageError("--jsonl writes one document per file: it cannot go with --json, --csv or --report");
    const std::vector<std::string> outputs = outputsOf(options);
    if (isStdStream(outputs.front()) && (document.format != ReportFormat::Table || options.catalogue.jsonl) &&
        document.path.empty())
        throw UsageError("-o - and the document would both go to standard output: give --report FILE");
    checkOutputs(options, outputs, document, delivery);
    if (options.inputs.size() > 1 || options.catalogue.given()) {
        normalizeCatalogue(options, outputs, delivery, document, out);
        return;
    }
    NormalizeReport report;
    report.delivery = delivery;
    report.files.push_back(normalizeFile(options.inputs.front(), outputs.front(), options, delivery));
    if (document.table) printNormalizeTable(report, isStdStream(outputs.front()) ? stderr : out);
    emitDocuments(report, document, out, options.noClobber);
}

}  // namespace quillfen::cli
