// SPDX-License-Identifier: GPL-3.0-or-later
// level over a catalogue: the tracks of one programme read from
// --files-from, or with --each every file a programme of its own (one track,
// levelled on its own), files side by side on the catalogue runner, each
// writing OUTDIR/<name><suffix> and OUTDIR/<name>-measurements.txt.
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "Catalogue.h"
#include "Commands.h"
#include "Report.h"
#include "SafeFiles.h"

namespace quillfen::cli {

namespace fs = std::filesystem;

namespace {

// The options that take many programmes, refused for one.
void refuseWithoutEach(const LevelOptions& options) {
    const CatalogueOptions& c = options.catalogue;
    const char* given = c.jobs != 0        ? "--jobs"
                        : c.keepGoing      ? "--keep-going"
                        : c.jsonl          ? "--jsonl"
                        : !c.shard.empty() ? "--shard"
                                           : nullptr;
    if (given != nullptr)
        throw UsageError(std::string(given) +
                         " applies to level --each (one programme per file); without it the "
                         "files are the tracks of one programme");
}

// With --each: what a run of many programmes cannot take.
void refuseForEach(const LevelOptions& options) {
    if (!options.measurements.empty())
        throw UsageError("--measurements holds one programme's measurements: it cannot go with --each");
    if (options.json || options.csv || !options.report.empty())
        throw UsageError(
            "level --each writes one document per file: give --jsonl instead of --json, --csv or --report");
    if (!options.plot.empty()) throw UsageError("--plot draws one programme: it cannot go with --each");
}

// The name each file's outputs start with: its stem ("stdin" for "-"); two
// files with the same one would write over each other.
std::vector<std::string> stemsOf(const std::vector<std::string>& files) {
    std::vector<std::string> stems;
    std::map<std::string, std::string> seen;
    for (const std::string& file : files) {
        const std::string stem = isStdStream(file) ? std::string("stdin") : fs::path(file).stem().string();
        const auto [at, added] = seen.emplace(stem, file);
        if (!added)
            throw UsageError(file + " and " + at->second + ": both would be levelled to " + stem +
                             ".* in the output directory");
        stems.push_back(stem);
    }
    return stems;
}

// One file as a programme of its own: the table (or, with --jsonl, the
// document on one line) is its result.
FileResult levelOne(Bundles& bundles, const LevelOptions& each, const std::string& file, const std::string& stem,
                    std::FILE* out) {
    LevelOptions one = each;
    one.each = false;
    one.catalogue = {};
    one.tracks = {file};
    one.measurementsName = stem + "-measurements.txt";
    FileResult result;
    if (!each.catalogue.jsonl) {
        level(bundles, one, out);
        return result;
    }
    one.json = true;
    TextBuffer document;
    level(bundles, one, document.stream());
    result.text = jsonLine(nlohmann::ordered_json::parse(document.take()));
    return result;
}

}  // namespace

void levelCatalogue(Bundles& bundles, const LevelOptions& options, std::FILE* out) {
    if (options.tracks.empty() && options.catalogue.filesFrom.empty())
        throw UsageError("no TRACK given (qfhost level --help)");
    if (!options.each) refuseWithoutEach(options);
    if (options.each) refuseForEach(options);
    const std::vector<std::string> files = catalogueFiles(options.tracks, options.catalogue, "no track files");
    if (!options.each) {
        LevelOptions programme = options;
        programme.catalogue = {};
        programme.tracks = files;
        level(bundles, programme, out);
        return;
    }
    if (options.outDir.empty()) throw UsageError("no output directory; give -o OUTDIR");
    const std::vector<std::string> stems = stemsOf(files);
    bundles.plugin("TOLV2_1");  // the library loaded here, before the workers look it up
    const int workers = catalogueWorkers(options.catalogue.jobs, files.size());
    const LevelOptions each = catalogueOptions(options, workers);
    const FileJob job = [&](std::size_t index, std::FILE* fileOut) {
        return levelOne(bundles, each, files[index], stems[index], fileOut);
    };
    const CatalogueOutcome outcome = runCatalogue(files, workers, options.catalogue.keepGoing, job, out, "level",
                                                  options.quiet);
    finishCatalogue(files, outcome);
}

}  // namespace quillfen::cli
