// level: the two-pass leveller with TOLV2_1. Each input file is one track of
// the programme. Pass 1 plays the programme in "Measure Levels" and keeps the
// measurements text; pass 2 plays it again in "Apply Gains" and writes one
// levelled file per track. Both passes stream from the files.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include "AudioFile.h"
#include "Commands.h"
#include "Progress.h"
#include "Render.h"

namespace quillfen::cli {

namespace fs = std::filesystem;

namespace {

// TOLV2_1's parameter ids.
constexpr int32_t kTrackLengths = 0;
constexpr int32_t kMode = 1;
constexpr int32_t kOutput = 2, kCenterToFronts = 3, kLfeToFronts = 4, kRearsToFronts = 5;
constexpr int32_t kPlayStatus = 19;
constexpr int32_t kResults = 21;
constexpr int32_t kMeasurements = 22;
constexpr int32_t kModeMeasure = 0, kModeApply = 1;
constexpr int kMaxTracks = 50;
constexpr uint32_t kTrackChannels = 8;  // LF RF C LFE LS RS LI RI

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
void playTrack(Instance& instance, AudioReader& reader, int block, const std::function<void(Instance&, int32_t)>& sink,
               Progress& progress, int64_t& done) {
    reader.rewind();
    std::vector<float> interleaved;
    const int ch = reader.channels();
    for (int64_t played = 0; played < reader.frames();) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, reader.frames() - played));
        if (n != instance.hostInfo().blockSize) instance.setHostInfo(host::makeHostInfo(n, reader.sampleRate()));
        reader.read(interleaved, n);
        for (int c = 0; c < ch; ++c) {
            float* in = instance.audioIn(static_cast<uint32_t>(c));
            for (int32_t i = 0; i < n; ++i) in[i] = interleaved[static_cast<std::size_t>(i * ch + c)];
        }
        // A 6-channel track after an 8-channel one: LI and RI are silent,
        // not what the previous track left in the buffers.
        for (uint32_t c = static_cast<uint32_t>(ch); c < kTrackChannels; ++c) std::fill_n(instance.audioIn(c), n, 0.0f);
        instance.process();
        if (sink) sink(instance, n);
        played += n;
        done += n;
        progress.update(done);
    }
}

}  // namespace

void level(Bundles& bundles, const LevelOptions& options, std::FILE* out) {
    if (options.tracks.empty()) throw UsageError("no track files");
    if (options.outDir.empty()) throw UsageError("no output directory; give -o OUTDIR");
    if (static_cast<int>(options.tracks.size()) > kMaxTracks) throw UsageError("the leveller takes at most 50 tracks");
    if (options.block < 1 || options.block > 65536) throw UsageError("--block " + std::to_string(options.block) + " is outside 1 to 65536");
    const Bundles::Found found = bundles.plugin("TOLV2_1");

    std::vector<std::unique_ptr<AudioReader>> readers;
    std::vector<std::string> targets;
    std::set<std::string> seen;
    for (const std::string& path : options.tracks) {
        readers.push_back(std::make_unique<AudioReader>(path));
        AudioReader& r = *readers.back();
        if (!options.channelList.empty()) r.selectChannels(parseChannelList(options.channelList, r.fileChannels()));
        if (r.channels() != 6 && r.channels() != 8)
            throw UsageError(r.shownName() + ": " + channelCount(r.channels()) + "; a track has 8 (LF RF C LFE LS RS LI RI) or 6 (without LI RI)" +
                             (r.channels() > 8 ? ": pick them with --channels, e.g. --channels 1-8" : ""));
        if (r.sampleRate() != readers.front()->sampleRate())
            throw ProcessingError(path + ": sample rate differs from " + options.tracks.front());
        if (r.frames() == 0) throw ProcessingError(path + ": no samples");
        if (r.frames() > INT32_MAX) throw ProcessingError(path + ": longer than 2147483647 samples, the leveller's limit per track");
        const std::string stem = isStdStream(path) ? std::string("stdin") : fs::path(path).stem().string();
        const std::string target = (fs::path(options.outDir) / (stem + ".wav")).string();
        if (!seen.insert(target).second) throw UsageError(path + ": two tracks would both be written to " + target);
        std::error_code same;
        if (fs::equivalent(path, target, same)) throw UsageError(path + ": the levelled track would replace it; choose another -o directory");
        if (options.noClobber && fs::exists(target, same)) throw ProcessingError(target + ": exists, and -n/--no-clobber keeps it");
        targets.push_back(target);
    }
    warnTruncated(readers);
    const std::string measurementsFile = (fs::path(options.outDir) / "measurements.txt").string();
    std::error_code exists;
    if (options.noClobber && options.measurements.empty() && fs::exists(measurementsFile, exists))
        throw ProcessingError(measurementsFile + ": exists, and -n/--no-clobber keeps it");
    const double rate = readers.front()->sampleRate();

    // The plug-in levels two tracks or more; a single track is played twice
    // as a programme of two equal tracks, which gives both the same gains.
    std::vector<AudioReader*> programme;
    for (auto& r : readers) programme.push_back(r.get());
    if (programme.size() == 1) programme.push_back(programme.front());
    std::vector<int64_t> lengths;
    int64_t total = 0;
    for (AudioReader* r : programme) {
        lengths.push_back(r->frames());
        total += r->frames();
    }
    const std::string tracks = trackList(lengths);

    std::error_code ec;
    fs::create_directories(options.outDir, ec);
    if (!fs::is_directory(options.outDir, ec)) throw ProcessingError(options.outDir + ": cannot create the output directory");

    std::string measurements;
    if (!options.measurements.empty()) {
        measurements = readTextFile(options.measurements);
    } else {
        auto pass1 = found.library->create(found.entry->uniqueId, host::makeHostInfo(options.block, rate));
        pass1->setText(kTrackLengths, tracks);
        pass1->setInt(kMode, kModeMeasure);
        pass1->setInt(kPlayStatus, 1);
        Progress progress("level: measuring", total, options.quiet, 1.0 / rate);
        int64_t done = 0;
        for (AudioReader* r : programme) playTrack(*pass1, *r, options.block, nullptr, progress, done);
        progress.finish();
        pass1->setInt(kPlayStatus, 0);  // stopping publishes the measurements
        measurements = pass1->text(kMeasurements);
        writeTextFile(resolveOutput(measurementsFile), measurements, options.noClobber);
    }
    if (countTrackLines(measurements) != programme.size())
        throw ProcessingError((options.measurements.empty() ? std::string("measuring pass") : options.measurements) + ": holds " +
                              std::to_string(countTrackLines(measurements)) + " track lines; the programme has " + std::to_string(programme.size()) + " tracks");

    auto pass2 = found.library->create(found.entry->uniqueId, host::makeHostInfo(options.block, rate));
    pass2->setText(kTrackLengths, tracks);
    pass2->setText(kMeasurements, measurements);
    // The four levels first: in a gain mode each of them would recompute.
    applySetting(*pass2, std::to_string(kOutput) + "=" + number(options.outputDb));
    applySetting(*pass2, std::to_string(kCenterToFronts) + "=" + number(options.centerToFrontsDb));
    applySetting(*pass2, std::to_string(kLfeToFronts) + "=" + number(options.lfeToFrontsDb));
    applySetting(*pass2, std::to_string(kRearsToFronts) + "=" + number(options.rearsToFrontsDb));
    pass2->setInt(kMode, kModeApply);
    pass2->setInt(kPlayStatus, 1);
    Progress progress("level: applying", total, options.quiet, 1.0 / rate);
    int64_t done = 0;
    std::vector<std::unique_ptr<AudioWriter>> writers;
    for (std::size_t t = 0; t < readers.size(); ++t) {
        AudioReader& r = *readers[t];
        WriteOptions how;
        how.channels = r.channels();
        how.sampleRate = rate;
        how.format = options.format;
        how.frames = r.frames();
        how.names = r.layout().labels;
        how.positions = speakerPositions(how.names);
        how.noClobber = options.noClobber;
        writers.push_back(std::make_unique<AudioWriter>(resolveOutput(targets[t]), how));
        AudioWriter& writer = *writers.back();
        std::vector<float> interleaved;
        const int ch = r.channels();
        playTrack(*pass2, r, options.block, [&](Instance& instance, int32_t n) {
            interleaved.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(ch));
            for (int c = 0; c < ch; ++c) {
                const float* o = instance.audioOut(static_cast<uint32_t>(c));
                for (int32_t i = 0; i < n; ++i) interleaved[static_cast<std::size_t>(i * ch + c)] = o[i];
            }
            writer.write(interleaved.data(), n);
        }, progress, done);
    }
    progress.finish();
    pass2->setInt(kPlayStatus, 0);
    const std::string results = pass2->text(kResults);
    for (auto& writer : writers) writer->commit();
    for (auto& writer : writers) writer->reportOvers();
    std::fprintf(out, "%s", results.c_str());
    if (!results.empty() && results.back() != '\n') std::fprintf(out, "\n");
}

}  // namespace quillfen::cli
