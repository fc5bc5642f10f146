// SPDX-License-Identifier: GPL-3.0-or-later
// meter: the Pello1_1 read-out of each file, at the end and optionally at
// fixed times while the file plays; beside it the loudness and true peak of
// the file (libebur128, on threads of its own), as a table, JSON or CSV, and
// a plot over time.
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "AudioReader.h"
#include "Catalogue.h"
#include "ChannelLists.h"
#include "Commands.h"
#include "Output.h"
#include "Loudness.h"
#include "MeterBlock.h"
#include "Pello1_1Description.h"
#include "Plot.h"
#include "Progress.h"
#include "Render.h"
#include "Report.h"
#include "Streams.h"

namespace quillfen::cli {

namespace {

// Pello1_1's column header, the first of its rows (LF .. RI) and how many
// channels it meters.
using pello1_1::kHeader, pello1_1::kFirstMeter;
constexpr int kMeterChannels = static_cast<int>(pello1_1::kChannels);

// Rows are labelled from the file's channel map, or by its channel count.
// Channels 1 to 8 show the plug-in's read-out; the plug-in meters no more, so
// later channels show qfhost's run of its block kernel over the same blocks,
// in the same columns.
void printRows(Instance& meter, const ChannelLayout& layout, const std::vector<meter::ChannelMeter>& meters,
               std::FILE* out) {
    meter.updateDisplay();
    print(out, "      %s\n", meter.text(kHeader).c_str());
    for (std::size_t c = 0; c < layout.labels.size(); ++c) {
        if (c < static_cast<std::size_t>(kMeterChannels)) {
            print(out, "  %-4s%s\n", layout.labels[c].c_str(),
                  meter.text(kFirstMeter + static_cast<int32_t>(c)).c_str());
        } else {
            char row[meter::kRowLength + 1];
            meter::formatRow(row, meters[c].peakDb, meters[c].rmsDb);
            print(out, "  %-4s%s\n", layout.labels[c].c_str(), row);
        }
    }
}

// The figures of the read-out at full precision: the plug-in's own block
// kernel run over the same blocks, so they are the values its text rounds.
MeterReadout readout(const std::vector<meter::ChannelMeter>& meters, const std::vector<std::string>& labels,
                     int64_t frame) {
    MeterReadout r;
    r.frame = frame;
    for (std::size_t c = 0; c < meters.size(); ++c)
        r.channels.push_back({labels[c], decimalOf(meters[c].peakDb), meters[c].rmsDb});
    return r;
}

void printLoudness(const MeterFile& file, std::FILE* out) {
    const LoudnessResult& l = file.figures;
    // A figure with its unit, or "n/a" alone where there is none.
    const auto in = [](double value, const char* unit) {
        return std::isfinite(value) ? dbText(value) + " " + unit : dbText(value);
    };
    const auto figures = [&](const char* what, const LoudnessFigures& f) {
        // The range with its percentiles: "10.0 LU (-33.0 to -23.0 LUFS)".
        const std::string range = std::isfinite(f.range) ? in(f.range, "LU") + " (" + dbText(f.rangeLow) + " to " +
                                                               dbText(f.rangeHigh) + " LUFS)"
                                                         : dbText(f.range);
        print(out, "  %s: integrated %s, range %s, max momentary %s, max short-term %s, PLR %s\n", what,
              in(f.integrated, "LUFS").c_str(), range.c_str(), in(f.maxMomentary, "LUFS").c_str(),
              in(f.maxShortTerm, "LUFS").c_str(), in(f.peakToLoudness, "LU").c_str());
    };
    std::string programme;
    for (const MeterChannel& c : file.end.channels)
        if (roleOf(c.name) == LoudnessRole::Programme) programme += (programme.empty() ? "" : " ") + c.name;
    if (l.hasProgramme) figures(("loudness of " + programme).c_str(), l.programme);
    if (l.hasReference) figures("loudness of the reference pair LI RI", l.reference);
    print(out, "  true peak (dBTP):");
    for (std::size_t c = 0; c < file.end.channels.size(); ++c)
        print(out, " %s %s", file.end.channels[c].name.c_str(), dbText(l.truePeakDb[c]).c_str());
    print(out, "\n");
}

// The file's loudness into its report, each read-out's short-term loudness
// beside it; with `table`, printed.
void addLoudness(MeterFile& file, LoudnessAnalyser& loudness, bool table, std::FILE* out) {
    file.figures = loudness.finish();
    for (MeterReadout& r : file.series) r.shortTermLufs = file.figures.shortTermAt(r.frame);
    file.end.shortTermLufs = file.figures.shortTermAt(file.end.frame);
    if (table) printLoudness(file, out);
}

// A read-out interval of at least one block: a read-out ends a block, so a
// shorter one would only play blocks shorter than --block.
void checkInterval(const MeterOptions& options, const AudioReader& reader) {
    if (options.every <= 0.0) return;
    const double rate = reader.sampleRate();
    if (std::llround(options.every * rate) >= options.block) return;
    char given[32], shortest[32];
    std::snprintf(given, sizeof given, "%g", options.every);
    std::snprintf(shortest, sizeof shortest, "%.6f", std::ceil(options.block / rate * 1e6) / 1e6);
    throw UsageError(std::string("--every ") + given + " is shorter than one block of the meter; at " +
                     std::to_string(std::lround(rate)) + " Hz and --block " + std::to_string(options.block) +
                     " the shortest is " + shortest + " s (" + reader.shownName() + ")");
}

// One file of the run opened, its channels picked and the read-out interval
// checked against its rate.
std::unique_ptr<AudioReader> openFile(const std::string& path, const MeterOptions& options) {
    auto reader = std::make_unique<AudioReader>(path, options.input);
    if (!options.channelList.empty())
        reader->selectChannels(parseChannelList(options.channelList, reader->fileChannels()));
    checkInterval(options, *reader);
    return reader;
}

// The blocks of one file through the meter: each block to the loudness
// analyser, into the instance's inputs and through the plug-in's block
// kernel (the full-precision figures), then to the instance.
class MeterBlocks {
public:
    MeterBlocks(Instance& instance, AudioReader& reader, LoudnessAnalyser* loudness)
        : measure_(meter::pickMeasureBlock()),
          instance_(instance),
          reader_(reader),
          loudness_(loudness),
          channels_(reader.channels()),
          meters_(static_cast<std::size_t>(channels_)),
          in_(static_cast<std::size_t>(channels_)),
          copy_(static_cast<std::size_t>(channels_)) {}

    void play(int32_t n) {
        reader_.read(interleaved_, n);
        if (loudness_ != nullptr) loudness_->add(interleaved_.data(), n);
        // The plug-in's inputs hold channels 1 to 8; later ones go through
        // the kernel only, from buffers of qfhost's own.
        extra_.resize(static_cast<std::size_t>(std::max(0, channels_ - kMeterChannels)) * static_cast<std::size_t>(n));
        for (int c = 0; c < channels_; ++c) {
            float* buffer = c < kMeterChannels ? instance_.audioIn(static_cast<uint32_t>(c))
                                               : extra_.data() + static_cast<std::size_t>(c - kMeterChannels) *
                                                                     static_cast<std::size_t>(n);
            deinterleave(interleaved_.data(), channels_, n, c, buffer);
            in_[static_cast<std::size_t>(c)] = buffer;
            copy_[static_cast<std::size_t>(c)] = buffer;  // in place: the copy writes what is there
        }
        measure_(in_.data(), copy_.data(), static_cast<uint32_t>(channels_), static_cast<uint32_t>(n), meters_.data());
        for (auto& m : meters_) meter::refreshDecibels(m);
        instance_.process();
    }

    const std::vector<meter::ChannelMeter>& meters() const { return meters_; }

private:
    const meter::MeasureBlockFn measure_;
    Instance& instance_;
    AudioReader& reader_;
    LoudnessAnalyser* const loudness_;
    const int channels_;
    std::vector<meter::ChannelMeter> meters_;
    std::vector<const float*> in_;
    std::vector<float*> copy_;
    std::vector<float> interleaved_;
    std::vector<float> extra_;  // channels 9 on, one block each
};

// What the report says of a file before it is metered.
MeterFile fileOf(const AudioReader& reader, bool loudness) {
    MeterFile file;
    file.path = reader.path();
    file.sampleRate = reader.sampleRate();
    file.frames = reader.frames();
    file.channelMap = reader.layout().mapName();
    file.loudness = loudness;
    return file;
}

// Meters one file through a new instance; with `table`, prints its heading,
// the read-outs and the loudness as they come.
MeterFile meterFile(const Bundles::Found& found, AudioReader& reader, const MeterOptions& options, bool table,
                    std::FILE* out) {
    const double rate = reader.sampleRate();
    const std::vector<std::string>& labels = reader.layout().labels;
    auto instance = found.library->create(found.entry->uniqueId, host::makeHostInfo(options.block, rate));
    MeterFile file = fileOf(reader, options.loudness);
    std::unique_ptr<LoudnessAnalyser> loudness;
    if (options.loudness) loudness = std::make_unique<LoudnessAnalyser>(labels, rate, options.analysisThreads);
    if (table)
        print(out, "%s: %s, %.0f Hz, %.3f s, channel map %s\n", reader.shownName().c_str(),
              channelCount(reader.channels()).c_str(), rate, static_cast<double>(reader.frames()) / rate,
              file.channelMap.c_str());
    MeterBlocks blocks(*instance, reader, loudness.get());
    const int64_t interval = options.every > 0.0 ? std::max<int64_t>(1, std::llround(options.every * rate)) : 0;
    int64_t nextReadout = interval > 0 ? interval : reader.frames() + 1;
    Progress progress("meter", reader.frames(), options.quiet, 1.0 / rate);
    int32_t current = options.block;
    for (int64_t done = 0; done < reader.frames();) {
        // Blocks end at every read-out time and at the end of the file, so
        // that each read-out covers exactly the samples played so far.
        const int64_t limit = std::min(reader.frames(), nextReadout);
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(options.block, limit - done));
        if (n != current) {
            instance->setHostInfo(host::makeHostInfo(n, rate));
            current = n;
        }
        blocks.play(n);
        done += n;
        progress.update(done);
        if (done == nextReadout && done < reader.frames()) {
            progress.finish();
            file.series.push_back(readout(blocks.meters(), labels, done));
            if (table) {
                print(out, "  at %.3f s\n", static_cast<double>(done) / rate);
                printRows(*instance, reader.layout(), blocks.meters(), out);
            }
            nextReadout += interval;
        }
    }
    progress.finish();
    file.end = readout(blocks.meters(), labels, reader.frames());
    if (table) {
        if (interval > 0) print(out, "  at the end\n");
        printRows(*instance, reader.layout(), blocks.meters(), out);
    }
    if (loudness) addLoudness(file, *loudness, table, out);
    return file;
}

}  // namespace

void meter(Bundles& bundles, const MeterOptions& options, std::FILE* out) {
    if (options.files.empty() && options.catalogue.filesFrom.empty())
        throw UsageError("no FILE given (qfhost meter --help)");
    if (options.every < 0.0 || !std::isfinite(options.every))
        throw UsageError("--every takes a positive number of seconds");
    checkBlock(options.block);
    const DocumentTarget document = documentTarget(options);
    if (options.catalogue.jsonl && document.format != ReportFormat::Table)
        throw UsageError(
            "--jsonl writes one document per file on standard output: leave out --json, --csv and "
            "--report");
    const std::vector<std::string> files = catalogueFiles(options.files, options.catalogue, "no file to meter");
    if (!options.plot.empty()) {
        plotFormat(options.plot);
        if (options.every <= 0.0) throw UsageError("--plot draws the read-outs over time: give --every SECONDS too");
        if (files.size() != 1) throw UsageError("--plot draws one file: give one FILE");
    }
    guardReportFiles(files, {}, document.path, options.plot, options.noClobber);
    const Bundles::Found found = bundles.plugin("Pello1_1");
    const int workers = catalogueWorkers(options.catalogue.jobs, files.size());
    const MeterOptions each = catalogueOptions(options, workers);
    // The files' figures, kept for the document and the plot (each job
    // fills its own place).
    const bool keep = document.format != ReportFormat::Table || !options.plot.empty();
    std::vector<MeterFile> metered(keep ? files.size() : 0);
    const FileJob job = [&](std::size_t index, std::FILE* fileOut) {
        std::vector<std::unique_ptr<AudioReader>> reader;
        reader.push_back(openFile(files[index], each));
        warnTruncated(reader);
        MeterFile file = meterFile(found, *reader.front(), each, document.table && !options.catalogue.jsonl, fileOut);
        FileResult result;
        if (options.catalogue.jsonl) result.text = jsonLine(meterJson(MeterReport{{file}}));
        if (keep) metered[index] = std::move(file);
        return result;
    };
    const CatalogueOutcome outcome = runCatalogue(files, workers, options.catalogue.keepGoing, job, out, "meter",
                                                  options.quiet);
    MeterReport report;
    for (std::size_t i = 0; i < metered.size(); ++i)
        if (!outcome.failed(i)) report.files.push_back(std::move(metered[i]));
    if (!options.plot.empty() && !report.files.empty())
        writePlot(meterPlot(report.files.front()), options.plot, options.noClobber);
    if (document.format == ReportFormat::Json)
        emitDocument(jsonText(meterJson(report)), document.path, out, options.noClobber);
    if (document.format == ReportFormat::Csv) emitDocument(meterCsv(report), document.path, out, options.noClobber);
    finishCatalogue(files, outcome);
}

}  // namespace quillfen::cli
