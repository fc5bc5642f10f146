// SPDX-License-Identifier: GPL-3.0-or-later
// level: the two-pass leveller with TOLV2_1. Each input file is one track of
// the programme. Pass 1 plays the programme in "Measure Levels" and keeps the
// measurements text; pass 2 plays it again in "Apply Gains" and writes one
// levelled file per track. Both passes stream from the files.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "AudioReader.h"
#include "AudioWriter.h"
#include "ChannelLists.h"
#include "Commands.h"
#include "Containers.h"
#include "Output.h"
#include "GainTexts.h"
#include "Loudness.h"
#include "Lowercase.h"
#include "MeterBlock.h"
#include "Plot.h"
#include "Progress.h"
#include "Render.h"
#include "Report.h"
#include "Streams.h"
#include "TOLV2_1Description.h"
#include "TextFiles.h"

namespace quillfen::cli {

namespace fs = std::filesystem;

namespace {

using tolv2_1::kMeasureLevels, tolv2_1::kApplyGains;
using tolv2_1::kOutput, tolv2_1::kCenterToFronts, tolv2_1::kLfeToFronts, tolv2_1::kRearsToFronts;
using tolv2_1::kTrackList, tolv2_1::kMode, tolv2_1::kPlayStatus, tolv2_1::kResults, tolv2_1::kMeasurements;
// After a gain computation the plug-in writes its gain table into "Override\nGains".
constexpr int32_t kGainTable = tolv2_1::kOverrideGains;
// The plug-in reads at most 50 lengths from its track list and, from three
// lengths on, uses one fewer than it is given: 49 tracks is the most it can
// play in one programme. 50 would fail only after the whole measuring pass.
constexpr int kMaxTracks = static_cast<int>(tolv::kTrackCount) - 1;
constexpr uint32_t kTrackChannels = portCount(tolv2_1::kDescription.ports.audioIn);  // LF RF C LFE LS RS LI RI

// The plug-in takes n tokens for n - 1 tracks when n >= 3 (the last token is
// not used), and two tokens for two tracks.
std::string trackList(const std::vector<int64_t>& lengths) {
    std::string text;
    for (int64_t length : lengths) text += (text.empty() ? "" : ";") + std::to_string(length);
    if (lengths.size() >= 3) text += ";0";
    return text;
}

std::size_t countTrackLines(const std::string& text) {
    std::size_t lines = 0;
    bool inLine = false;
    for (char c : text) {
        if (c == '/' || c == '\n') {
            if (inLine) ++lines;
            inLine = false;
        } else {
            inLine = true;
        }
    }
    return lines + (inLine ? 1 : 0);
}

std::string number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Plays one track through the instance. The plug-in switches tracks only at
// the end of a block, so the last block of a track ends exactly at the
// track's last sample (a shorter block through a new SetHostInfo); otherwise
// the next track's first samples would be measured and gained as this one.
// `sink` sees the instance after each block and the block's input frames.
using Sink = std::function<void(Instance&, int32_t, const std::vector<float>&)>;
void playTrack(Instance& instance, AudioReader& reader, int block, const Sink& sink, Progress& progress,
               int64_t& done) {
    reader.rewind();
    std::vector<float> interleaved;
    const int ch = reader.channels();
    for (int64_t played = 0; played < reader.frames();) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, reader.frames() - played));
        if (n != instance.hostInfo().blockSize) instance.setHostInfo(host::makeHostInfo(n, reader.sampleRate()));
        reader.read(interleaved, n);
        for (int c = 0; c < ch; ++c)
            deinterleave(interleaved.data(), ch, n, c, instance.audioIn(static_cast<uint32_t>(c)));
        // A 6-channel track after an 8-channel one: LI and RI are silent,
        // not what the previous track left in the buffers.
        for (uint32_t c = static_cast<uint32_t>(ch); c < kTrackChannels; ++c) std::fill_n(instance.audioIn(c), n, 0.0f);
        instance.process();
        if (sink) sink(instance, n, interleaved);
        played += n;
        done += n;
        progress.update(done);
    }
}

const char* const kChannelNames[] = {"LF", "RF", "C", "LFE", "LS", "RS", "LI", "RI"};

// The three gain stages of every track from the leveller's report: per track
// a "Track N" line, then rows "LF", "RF", "C ", "FE", "LS", "RS" of peak after
// gain, RMS after gain, LGain, NGain and FGain (0.1 dB).
struct Stages {
    double l = NAN, n = NAN, f = NAN;
};
std::vector<std::array<Stages, 6>> readStages(const std::string& results) {
    std::vector<std::array<Stages, 6>> tracks;
    std::istringstream in(results);
    static const char* const rows[] = {"LF", "RF", "C ", "FE", "LS", "RS"};
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Track ", 0) == 0) {
            tracks.emplace_back();
            continue;
        }
        if (tracks.empty() || line.size() < 2) continue;
        for (int k = 0; k < 6; ++k) {
            if (line.compare(0, 2, rows[k]) != 0) continue;
            double peak, rms, l, n, f;
            if (std::sscanf(line.c_str() + 2, "%lf %lf %lf %lf %lf", &peak, &rms, &l, &n, &f) == 5)
                tracks.back()[static_cast<std::size_t>(k)] = {l, n, f};
        }
    }
    return tracks;
}

// The total gains of every track from the gain table: "N;LF;RF;C;LFE;LS;RS/" (0.01 dB).
std::vector<std::array<double, 6>> readGainTable(const std::string& table) {
    std::vector<std::array<double, 6>> tracks;
    for (const std::string& line : tolv::splitTokens(table, "/\n")) {
        int number = 0;
        std::array<double, 6> g{};
        if (std::sscanf(line.c_str(), "%d;%lf;%lf;%lf;%lf;%lf;%lf", &number, &g[0], &g[1], &g[2], &g[3], &g[4],
                        &g[5]) == 7)
            tracks.push_back(g);
    }
    return tracks;
}

// The tracks, opened and checked before anything is written, with the
// levelled file each one becomes.
struct Tracks {
    std::vector<std::unique_ptr<AudioReader>> readers;
    std::vector<std::string> targets;
};

// The end of each levelled file's name, and its type checked before any
// pass: "-L.flac" or ".flac" writes FLAC, a suffix without an extension the
// --type (else WAV).
std::string trackSuffix(const LevelOptions& options) {
    const std::string type = options.type.empty() || options.type.front() != '.' ? options.type
                                                                                 : options.type.substr(1);
    const std::string suffix = !options.suffix.empty() ? options.suffix : type.empty() ? ".wav" : "." + type;
    if (suffix.find('/') != std::string::npos) throw UsageError("--suffix " + suffix + ": a file name ending, no '/'");
    std::string extension = lower(fs::path("x" + suffix).extension().string());
    if (extension.empty()) extension = type.empty() ? ".wav" : "." + lower(type);
    const Container* container = containerOf(extension);
    if (container == nullptr)
        throw UsageError("levelled tracks of type '" + extension + "': unknown; use one of " + extensionList());
    subtypeFor(*container, options.format, "levelled tracks (" + extension + ")");
    return suffix;
}

Tracks openTracks(const LevelOptions& options) {
    const std::string suffix = trackSuffix(options);
    Tracks tracks;
    std::set<std::string> seen;
    for (const std::string& path : options.tracks) {
        tracks.readers.push_back(std::make_unique<AudioReader>(path, options.input));
        AudioReader& r = *tracks.readers.back();
        if (!options.channelList.empty()) r.selectChannels(parseChannelList(options.channelList, r.fileChannels()));
        if (r.channels() != 6 && r.channels() != 8)
            throw UsageError(r.shownName() + ": " + channelCount(r.channels()) +
                             "; a track has 8 (LF RF C LFE LS RS LI RI) or 6 (without LI RI)" +
                             (r.channels() > 8 ? ": pick them with --channels, e.g. --channels 1-8" : ""));
        const std::string stem = isStdStream(path) ? std::string("stdin") : fs::path(path).stem().string();
        const std::string target = (fs::path(options.outDir) / (stem + suffix)).string();
        if (!seen.insert(target).second) throw UsageError(path + ": two tracks would both be written to " + target);
        std::error_code same;
        if (fs::equivalent(path, target, same))
            throw UsageError(path + ": the levelled track would replace it; choose another -o directory");
        if (options.noClobber && fs::exists(target, same))
            throw ProcessingError(target + ": exists, and -n/--no-clobber keeps it");
        tracks.targets.push_back(target);
    }
    matchRates(tracks.readers, options.input);
    for (const auto& r : tracks.readers) {
        if (r->frames() == 0) throw ProcessingError(r->shownName() + ": no samples");
        if (r->frames() > INT32_MAX)
            throw ProcessingError(r->shownName() + ": longer than 2147483647 samples, the leveller's limit per track");
    }
    return tracks;
}

// The programme the plug-in plays, in the order of the tracks.
struct Programme {
    std::vector<AudioReader*> tracks;
    std::string trackList;  // for the plug-in's track list
    int64_t total = 0;      // samples of the whole programme
};

// The plug-in levels two tracks or more; a single track is played twice as a
// programme of two equal tracks, which gives both the same gains.
Programme programmeOf(const std::vector<std::unique_ptr<AudioReader>>& readers) {
    Programme programme;
    for (const auto& r : readers) programme.tracks.push_back(r.get());
    if (programme.tracks.size() == 1) programme.tracks.push_back(programme.tracks.front());
    std::vector<int64_t> lengths;
    for (AudioReader* r : programme.tracks) {
        lengths.push_back(r->frames());
        programme.total += r->frames();
    }
    programme.trackList = trackList(lengths);
    return programme;
}

std::vector<std::string> labelsOf(const AudioReader& r) {
    return std::vector<std::string>(std::begin(kChannelNames), std::begin(kChannelNames) + r.channels());
}

// Pass 1 in "Measure Levels": returns the measurements text. Each track's
// loudness as it comes in is measured here too, as the pass reads the tracks
// anyway (a single track's second copy is not measured again).
std::string measure(const Bundles::Found& found, const LevelOptions& options, const Programme& programme,
                    std::size_t trackCount, double rate, std::vector<LoudnessResult>& loudnessBefore) {
    auto pass1 = found.library->create(found.entry->uniqueId, host::makeHostInfo(options.block, rate));
    pass1->setText(kTrackList, programme.trackList);
    pass1->setInt(kMode, kMeasureLevels);
    pass1->setInt(kPlayStatus, 1);
    Progress progress("level: measuring", programme.total, options.quiet, 1.0 / rate);
    int64_t done = 0;
    for (std::size_t i = 0; i < programme.tracks.size(); ++i) {
        std::unique_ptr<LoudnessAnalyser> analyser;
        Sink sink;
        if (options.loudness && i < trackCount) {
            analyser = std::make_unique<LoudnessAnalyser>(labelsOf(*programme.tracks[i]), rate,
                                                          options.analysisThreads);
            sink = [&](Instance&, int32_t n, const std::vector<float>& input) { analyser->add(input.data(), n); };
        }
        playTrack(*pass1, *programme.tracks[i], options.block, sink, progress, done);
        if (analyser) loudnessBefore[i] = analyser->finish();
    }
    progress.finish();
    pass1->setInt(kPlayStatus, 0);  // stopping publishes the measurements
    return pass1->text(kMeasurements);
}

// The instance of pass 2 in "Apply Gains", with the measurements and levels.
std::unique_ptr<Instance> applyingInstance(const Bundles::Found& found, const LevelOptions& options,
                                           const Programme& programme, const std::string& measurements, double rate) {
    auto pass2 = found.library->create(found.entry->uniqueId, host::makeHostInfo(options.block, rate));
    pass2->setText(kTrackList, programme.trackList);
    pass2->setText(kMeasurements, measurements);
    // The four levels first: in a gain mode each of them would recompute.
    applySetting(*pass2, std::to_string(kOutput) + "=" + number(options.outputDb));
    applySetting(*pass2, std::to_string(kCenterToFronts) + "=" + number(options.centerToFrontsDb));
    applySetting(*pass2, std::to_string(kLfeToFronts) + "=" + number(options.lfeToFrontsDb));
    applySetting(*pass2, std::to_string(kRearsToFronts) + "=" + number(options.rearsToFrontsDb));
    pass2->setInt(kMode, kApplyGains);
    pass2->setInt(kPlayStatus, 1);
    return pass2;
}

// The levels of a track's written samples, block by block, measured as the
// meter measures its input.
class WrittenLevels {
public:
    explicit WrittenLevels(int channels)
        : measure_(meter::pickMeasureBlock()),
          channels_(channels),
          meters_(static_cast<std::size_t>(channels)),
          outs_(static_cast<std::size_t>(channels)),
          scratch_(static_cast<std::size_t>(channels)),
          copies_(static_cast<std::size_t>(channels)) {}

    // Interleaves the instance's outputs of one block of `n` frames and
    // measures them; returns the interleaved frames.
    const std::vector<float>& add(Instance& instance, int32_t n) {
        interleaved_.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(channels_));
        for (int c = 0; c < channels_; ++c) {
            outs_[static_cast<std::size_t>(c)] = instance.audioOut(static_cast<uint32_t>(c));
            copies_[static_cast<std::size_t>(c)].resize(static_cast<std::size_t>(n));
            scratch_[static_cast<std::size_t>(c)] = copies_[static_cast<std::size_t>(c)].data();
        }
        interleave(outs_, n, interleaved_.data());
        measure_(outs_.data(), scratch_.data(), static_cast<uint32_t>(channels_), static_cast<uint32_t>(n),
                 meters_.data());
        for (auto& m : meters_) meter::refreshDecibels(m);
        return interleaved_;
    }

    // The channels' figures after the last block, named LF RF C ...
    std::vector<LevelChannel> channels() const {
        std::vector<LevelChannel> out;
        for (int c = 0; c < channels_; ++c) {
            LevelChannel channel;
            channel.name = kChannelNames[c];
            channel.peakAfterDb = decimalOf(meters_[static_cast<std::size_t>(c)].peakDb);
            channel.rmsAfterDb = meters_[static_cast<std::size_t>(c)].rmsDb;
            out.push_back(channel);
        }
        return out;
    }

private:
    const meter::MeasureBlockFn measure_;
    const int channels_;
    std::vector<meter::ChannelMeter> meters_;
    std::vector<const float*> outs_;
    std::vector<float*> scratch_;
    std::vector<std::vector<float>> copies_;
    std::vector<float> interleaved_;
};

// Plays track `t` through pass 2 and writes it (the file appears on commit):
// its loudness as it is written (and as it comes in, when the measuring pass
// did not run), and the levels of the written samples measured as the meter
// does.
LevelTrack levelTrack(Instance& pass2, AudioReader& r, std::size_t t, const std::string& target,
                      const LevelOptions& options, double rate, const std::optional<LoudnessResult>& measuredBefore,
                      std::vector<std::unique_ptr<AudioWriter>>& writers, Progress& progress, int64_t& done) {
    WrittenLevels levels(r.channels());
    writers.push_back(std::make_unique<AudioWriter>(resolveOutput(target),
                                                    writeOptions(options, r.layout().labels, rate, r.frames())));
    AudioWriter& writer = *writers.back();
    std::unique_ptr<LoudnessAnalyser> before, after;
    if (options.loudness) {
        if (!measuredBefore) before = std::make_unique<LoudnessAnalyser>(labelsOf(r), rate, options.analysisThreads);
        after = std::make_unique<LoudnessAnalyser>(labelsOf(r), rate, options.analysisThreads);
    }
    playTrack(
        pass2, r, options.block,
        [&](Instance& instance, int32_t n, const std::vector<float>& input) {
            const std::vector<float>& interleaved = levels.add(instance, n);
            if (before) before->add(input.data(), n);
            if (after) after->add(interleaved.data(), n);
            writer.write(interleaved.data(), n);
        },
        progress, done);
    LevelTrack track;
    track.number = static_cast<int>(t) + 1;
    track.file = r.path();
    track.outputFile = target;
    track.frames = r.frames();
    track.loudness = options.loudness;
    if (options.loudness) {
        track.before = before ? before->finish() : *measuredBefore;
        track.after = after->finish();
    }
    track.channels = levels.channels();
    return track;
}

// The leveller's own figures: the measurements it computed from, its gain
// table and the stages of its report.
void addLevellerFigures(LevelReport& report, const std::string& measurements, const std::string& results,
                        const std::string& gainTable) {
    tolv::TrackTable peaks{}, rmss{};
    tolv::readMeasurements(measurements, peaks, rmss);
    const auto stages = readStages(results);
    const auto gains = readGainTable(gainTable);
    for (std::size_t t = 0; t < report.tracks.size(); ++t) {
        for (std::size_t c = 0; c < report.tracks[t].channels.size(); ++c) {
            LevelChannel& channel = report.tracks[t].channels[c];
            channel.measuredPeakDb = decimalOf(peaks[t][c]);
            channel.measuredRmsDb = decimalOf(rmss[t][c]);
            if (c < 6) {
                if (t < stages.size()) {
                    channel.lGainDb = stages[t][c].l;
                    channel.nGainDb = stages[t][c].n;
                    channel.fGainDb = stages[t][c].f;
                }
                channel.gainDb = t < gains.size() ? gains[t][c] : NAN;
            } else {
                channel.lGainDb = channel.nGainDb = channel.fGainDb = NAN;
                channel.gainDb = 0.0;  // LI and RI pass unchanged
            }
        }
    }
}

// The levelled tracks' directory, made, and every output of the run checked
// against the inputs and against each other before anything is written.
void prepareOutputs(const LevelOptions& options, const Tracks& tracks, const std::string& measurementsFile,
                    const std::string& reportPath) {
    std::error_code ec;
    fs::create_directories(options.outDir, ec);
    if (!fs::is_directory(options.outDir, ec))
        throw ProcessingError(options.outDir + ": cannot create the output directory");
    std::vector<std::pair<std::string, std::string>> outputs;
    for (const std::string& target : tracks.targets) outputs.emplace_back("-o", target);
    if (options.measurements.empty()) outputs.emplace_back("the measurements text", measurementsFile);
    guardReportFiles(options.tracks, outputs, reportPath, options.plot, options.noClobber);
}

// The report's settings of the run, before any track is in it.
LevelReport reportOf(const LevelOptions& options, double rate, const std::string& measurementsFile) {
    LevelReport report;
    report.sampleRate = rate;
    report.outputDb = options.outputDb;
    report.centerToFrontsDb = options.centerToFrontsDb;
    report.lfeToFrontsDb = options.lfeToFrontsDb;
    report.rearsToFrontsDb = options.rearsToFrontsDb;
    report.measured = options.measurements.empty();
    report.measurementsFile = report.measured ? measurementsFile : options.measurements;
    return report;
}

// The measurements the gains come from, and each track's loudness as it
// comes in when the measuring pass measured it.
struct Measured {
    std::string text;
    std::vector<LoudnessResult> loudnessBefore;  // one per track
    bool loudnessMeasured = false;
};

// Reads --measurements, or runs the measuring pass and writes its text to
// the report's measurements file. Throws ProcessingError when the text does
// not hold one line per track of the programme.
Measured measurementsOf(const Bundles::Found& found, const LevelOptions& options, const Programme& programme,
                        std::size_t trackCount, double rate, LevelReport& report) {
    Measured measured;
    measured.loudnessBefore.resize(trackCount);
    if (!options.measurements.empty()) {
        measured.text = readTextFile(options.measurements);
    } else {
        measured.text = measure(found, options, programme, trackCount, rate, measured.loudnessBefore);
        measured.loudnessMeasured = options.loudness;
        writeTextFile(resolveOutput(report.measurementsFile), measured.text, options.noClobber);
        report.written.push_back(report.measurementsFile);
    }
    const std::size_t lines = countTrackLines(measured.text);
    if (lines != programme.tracks.size())
        throw ProcessingError((options.measurements.empty() ? std::string("measuring pass") : options.measurements) +
                              ": holds " + std::to_string(lines) + " track lines; the programme has " +
                              std::to_string(programme.tracks.size()) + " tracks");
    return measured;
}

// Pass 2 over every track: the levelled files, written but not yet under
// their names, each track's figures and the leveller's own in the report.
void applyGains(const Bundles::Found& found, const LevelOptions& options, const Tracks& tracks,
                const Programme& programme, const Measured& measured, double rate, LevelReport& report,
                std::vector<std::unique_ptr<AudioWriter>>& writers) {
    auto pass2 = applyingInstance(found, options, programme, measured.text, rate);
    Progress progress("level: applying", programme.total, options.quiet, 1.0 / rate);
    int64_t done = 0;
    for (std::size_t t = 0; t < tracks.readers.size(); ++t) {
        const std::optional<LoudnessResult> measuredBefore =
            measured.loudnessMeasured ? std::optional<LoudnessResult>(measured.loudnessBefore[t]) : std::nullopt;
        report.tracks.push_back(levelTrack(*pass2, *tracks.readers[t], t, tracks.targets[t], options, rate,
                                           measuredBefore, writers, progress, done));
    }
    progress.finish();
    pass2->setInt(kPlayStatus, 0);
    addLevellerFigures(report, measured.text, pass2->text(kResults), pass2->text(kGainTable));
}

// The levelled files under their names and the picture, then the table and
// the document.
void publish(const LevelOptions& options, const Tracks& tracks, std::vector<std::unique_ptr<AudioWriter>>& writers,
             const DocumentTarget& document, LevelReport& report, std::FILE* out) {
    for (auto& writer : writers) writer->commit();
    for (auto& writer : writers) writer->reportOvers();
    report.written.insert(report.written.end(), tracks.targets.begin(), tracks.targets.end());
    if (!options.plot.empty()) {
        writePlot(levelPlot(report), options.plot, options.noClobber);
        report.written.push_back(options.plot);
    }
    if (!document.path.empty()) report.written.push_back(document.path);
    if (document.table) printLevelTable(report, out);
    if (document.format == ReportFormat::Json)
        emitDocument(jsonText(levelJson(report)), document.path, out, options.noClobber);
    if (document.format == ReportFormat::Csv) emitDocument(levelCsv(report), document.path, out, options.noClobber);
}

}  // namespace

void level(Bundles& bundles, const LevelOptions& options, std::FILE* out) {
    if (options.each || options.catalogue.given() || options.tracks.empty())
        return levelCatalogue(bundles, options, out);
    if (options.outDir.empty()) throw UsageError("no output directory; give -o OUTDIR");
    if (static_cast<int>(options.tracks.size()) > kMaxTracks)
        throw UsageError("the leveller takes at most " + std::to_string(kMaxTracks) + " tracks");
    checkBlock(options.block);
    const DocumentTarget document = documentTarget(options);
    if (!options.plot.empty()) plotFormat(options.plot);
    const Bundles::Found found = bundles.plugin("TOLV2_1");

    const Tracks tracks = openTracks(options);
    warnTruncated(tracks.readers);
    const std::string measurementsFile = (fs::path(options.outDir) / options.measurementsName).string();
    std::error_code exists;
    if (options.noClobber && options.measurements.empty() && fs::exists(measurementsFile, exists))
        throw ProcessingError(measurementsFile + ": exists, and -n/--no-clobber keeps it");
    const double rate = tracks.readers.front()->sampleRate();
    const Programme programme = programmeOf(tracks.readers);
    prepareOutputs(options, tracks, measurementsFile, document.path);

    LevelReport report = reportOf(options, rate, measurementsFile);
    const Measured measured = measurementsOf(found, options, programme, tracks.readers.size(), rate, report);
    std::vector<std::unique_ptr<AudioWriter>> writers;
    applyGains(found, options, tracks, programme, measured, rate, report, writers);
    publish(options, tracks, writers, document, report, out);
}

}  // namespace quillfen::cli
