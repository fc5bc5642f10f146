// SPDX-License-Identifier: GPL-3.0-or-later
// level: the two-pass leveller with TOLV2_1. Each input file is one track of
// the programme. Pass 1 plays the programme in "Measure Levels" and keeps the
// measurements text; pass 2 plays it again in "Apply Gains" and writes one
// levelled file per track. Both passes stream from the files, reading,
// playing and writing on three threads (LevelPlay.h).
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

#include "AppliedGains.h"
#include "AudioReader.h"
#include "AudioWriter.h"
#include "ChannelLists.h"
#include "Commands.h"
#include "Containers.h"
#include "Output.h"
#include "GainTexts.h"
#include "LevelPlay.h"
#include "LevelSink.h"
#include "Loudness.h"
#include "LoudnessPrediction.h"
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
    return std::vector<std::string>(std::begin(kTrackChannelNames), std::begin(kTrackChannelNames) + r.channels());
}

// Pass 1 in "Measure Levels": returns the measurements text. Each track's
// loudness as it comes in is measured here too, as the pass reads the tracks
// anyway (a single track's second copy is not measured again).
// With `energies` (a target), the programme's block energies are kept too,
// and every track's loudness is measured for its true peaks.
std::string measure(const Bundles::Found& found, const LevelOptions& options, const Programme& programme,
                    std::size_t trackCount, double rate, std::vector<LoudnessResult>& loudnessBefore,
                    ProgrammeEnergies* energies) {
    auto pass1 = found.library->create(found.entry->uniqueId, host::makeHostInfo(options.block, rate));
    pass1->setText(kTrackList, programme.trackList);
    pass1->setInt(kMode, kMeasureLevels);
    pass1->setInt(kPlayStatus, 1);
    Progress progress("level: measuring", programme.total, options.quiet, 1.0 / rate);
    TrackPlayer player(*pass1, options.block, rate);
    int64_t done = 0;
    for (std::size_t i = 0; i < programme.tracks.size(); ++i) {
        std::unique_ptr<LoudnessAnalyser> analyser;
        TrackHandlers handlers;
        if ((options.loudness || energies) && i < trackCount) {
            analyser = std::make_unique<LoudnessAnalyser>(labelsOf(*programme.tracks[i]), rate,
                                                          options.analysisThreads);
            const int channels = programme.tracks[i]->channels();
            if (energies) energies->startTrack();
            handlers.read = [&, channels](const float* input, int32_t n) {
                analyser->add(input, n);
                if (energies) energies->add(input, channels, n);
            };
        }
        player.play(*programme.tracks[i], handlers, progress, done);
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

// Plays track `t` through pass 2 and writes it (the file appears on commit),
// with the levels of the written samples measured as the meter does. Its
// loudness as it comes in is the measuring pass's (measured here when that
// pass did not run). Without the limiter the loudness and true peaks after
// levelling follow from it and the gains read off the samples (each channel
// is scaled by one factor: LoudnessPrediction.h), so the written samples are
// not analysed again; the limiter's gain varies, so with it they are.
LevelTrack levelTrack(TrackPlayer& pass2, AudioReader& r, std::size_t t, const std::string& target,
                      const LevelOptions& options, double rate, const std::optional<LoudnessResult>& measuredBefore,
                      std::vector<std::unique_ptr<AudioWriter>>& writers, Progress& progress, int64_t& done,
                      const ProgrammeStage& stage) {
    if (stage.written) stage.written->startTrack();
    writers.push_back(std::make_unique<AudioWriter>(resolveOutput(target),
                                                    writeOptions(options, r.layout().labels, rate, r.frames())));
    AudioWriter& writer = *writers.back();
    std::unique_ptr<LoudnessAnalyser> before, after;
    if (options.loudness) {
        if (!measuredBefore) before = std::make_unique<LoudnessAnalyser>(labelsOf(r), rate, options.analysisThreads);
        if (stage.limitDbtp) after = std::make_unique<LoudnessAnalyser>(labelsOf(r), rate, options.analysisThreads);
    }
    AppliedGains applied(r.channels());
    TrackSink sink(stage, r.channels(), rate, options.block, writer, after.get());
    // The plug-in's thread levels, measures and interleaves each block while
    // it is in the cache; the writing thread takes the frames from there.
    sink.deferTo([&pass2](const float* frames, int64_t n) { pass2.stage(frames, n); });
    TrackHandlers handlers;
    if (before) handlers.read = [&](const float* input, int32_t n) { before->add(input, n); };
    handlers.play = [&](const float* input, float* const* outputs, int32_t n) {
        const float* written = sink.block(outputs, n);
        if (written && options.loudness && !after) applied.add(input, written, n);
    };
    handlers.write = [&sink](const float* frames, int64_t n) { sink.emit(frames, n); };
    pass2.play(r, handlers, progress, done);
    sink.finish();
    LevelTrack track;
    track.number = static_cast<int>(t) + 1;
    track.file = r.path();
    track.outputFile = target;
    track.frames = r.frames();
    track.loudness = options.loudness;
    if (options.loudness) {
        track.before = before ? before->finish() : *measuredBefore;
        track.after = after ? after->finish() : resultAfterGains(track.before, applied.gains(), labelsOf(r));
    }
    track.channels = sink.channels();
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
    BlockEnergies energies;  // with a target: the programme's, per track
};

// Reads --measurements, or runs the measuring pass and writes its text to
// the report's measurements file. Throws ProcessingError when the text does
// not hold one line per track of the programme.
Measured measurementsOf(const Bundles::Found& found, const LevelOptions& options, const Programme& programme,
                        std::size_t trackCount, double rate, LevelReport& report, bool targeted) {
    Measured measured;
    measured.loudnessBefore.resize(trackCount);
    if (!options.measurements.empty()) {
        measured.text = readTextFile(options.measurements);
    } else {
        std::optional<ProgrammeEnergies> energies;
        if (targeted) energies.emplace(rate);
        measured.text = measure(found, options, programme, trackCount, rate, measured.loudnessBefore,
                                energies ? &*energies : nullptr);
        if (energies && !std::isfinite(energies->integrated()))
            throw ProcessingError(
                "the programme has no integrated loudness (under 400 ms, or below the -70 LUFS "
                "gate throughout): nothing to bring to the target; nothing written");
        if (energies) measured.energies = energies->energies();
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

// The target, the ceiling and the programme gain in the report.
void recordTarget(LevelReport& report, const ProgrammeGain& p, const Delivery& delivery) {
    report.targeted = true;
    report.targetLufs = delivery.targetLufs;
    report.targetFrom = delivery.source;
    report.ceilingDbtp = delivery.ceilingDbtp.value_or(NAN);
    report.programmeGainDb = p.gainDb;
    report.wantedGainDb = p.wantedGainDb;
    report.predictedLufs = p.predictedLufs;
    report.predictedTruePeakDbtp = p.predictedTruePeak;
    report.heldByCeiling = p.heldByCeiling;
    report.targetMissLu = p.targetMissLu;
    if (p.heldByCeiling)
        print(stderr,
              "%sthe true-peak ceiling %.1f dBTP holds the programme gain to %+.2f dB: %.2f LUFS, %.2f LU under the "
              "target %.1f\n",
              messagePrefix().c_str(), report.ceilingDbtp, p.gainDb, p.predictedLufs, p.targetMissLu,
              delivery.targetLufs);
}

// Pass 2 over every track: the levelled files, written but not yet under
// their names, each track's figures and the leveller's own in the report.
void applyGains(const Bundles::Found& found, const LevelOptions& options, const Tracks& tracks,
                const Programme& programme, const Measured& measured, double rate, LevelReport& report,
                std::vector<std::unique_ptr<AudioWriter>>& writers, const Delivery& delivery,
                std::optional<double> gainDb = std::nullopt) {
    auto pass2 = applyingInstance(found, options, programme, measured.text, rate);
    report.tracks.clear();
    ProgrammeStage stage;
    std::optional<ProgrammeEnergies> written;
    LimiterStats limiter;
    if (delivery.active) {
        std::vector<std::array<double, 6>> gains = readGainTable(pass2->text(kGainTable));
        gains.resize(tracks.readers.size());
        ProgrammeGain p = programmeGain(measured.energies, gains, measured.loudnessBefore, delivery);
        if (gainDb) {  // a further pass for the limiter: the linear prediction at its gain
            p.predictedLufs += *gainDb - p.gainDb;
            p.predictedTruePeak += *gainDb - p.gainDb;
            p.gainDb = *gainDb;
        }
        recordTarget(report, p, delivery);
        stage.gain = static_cast<float>(std::pow(10.0, p.gainDb / 20.0));
        stage.written = &written.emplace(rate);
        if (delivery.limit) stage.limitDbtp = *delivery.ceilingDbtp - 0.01;  // as normalize aims
        stage.limiter = &limiter;
    }
    Progress progress("level: applying", programme.total, options.quiet, 1.0 / rate);
    TrackPlayer player(*pass2, options.block, rate);
    int64_t done = 0;
    for (std::size_t t = 0; t < tracks.readers.size(); ++t) {
        const std::optional<LoudnessResult> measuredBefore =
            measured.loudnessMeasured ? std::optional<LoudnessResult>(measured.loudnessBefore[t]) : std::nullopt;
        report.tracks.push_back(levelTrack(player, *tracks.readers[t], t, tracks.targets[t], options, rate,
                                           measuredBefore, writers, progress, done, stage));
    }
    progress.finish();
    if (written) report.measuredLufs = written->integrated();
    report.limitedSeconds = static_cast<double>(limiter.limitedFrames) / rate;
    report.deepestReductionDb = limiter.deepestDb;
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
    const Delivery delivery = resolveDelivery(options.delivery, std::nullopt);
    if (delivery.active && !options.measurements.empty())
        throw UsageError("--target and --standard need the measuring pass: leave out --measurements");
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
    const Measured measured = measurementsOf(found, options, programme, tracks.readers.size(), rate, report,
                                             delivery.active);
    std::vector<std::unique_ptr<AudioWriter>> writers;
    applyGains(found, options, tracks, programme, measured, rate, report, writers, delivery);
    // --limit: the limiter takes a little loudness off; up to three further
    // applying passes correct the programme gain.
    GainSearch search(report.programmeGainDb, report.predictedLufs);
    for (int extra = 0; delivery.limit && extra < 3; ++extra) {
        const double miss = report.targetLufs - report.measuredLufs;
        if (!std::isfinite(miss) || std::fabs(miss) <= 0.02) break;
        const double gain = search.next(report.programmeGainDb, report.measuredLufs, report.targetLufs);
        writers.clear();  // the files of the pass before, never committed
        applyGains(found, options, tracks, programme, measured, rate, report, writers, delivery, gain);
        report.passes += 1;
    }
    publish(options, tracks, writers, document, report, out);
}

}  // namespace quillfen::cli
