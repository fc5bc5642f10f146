// SPDX-License-Identifier: GPL-3.0-or-later
// normalize's table, JSON and CSV. Loudness in LUFS, peaks in dBTP, gains in
// dB; a figure that does not apply is null in JSON and empty in CSV.
#include <cmath>

#include <nlohmann/json.hpp>

#include "Normalize.h"
#include "Output.h"
#include "Report.h"

namespace quillfen::cli {

namespace {

using json = nlohmann::ordered_json;

// JSON has no notation for infinity or NaN, so such a figure, for instance the peak of pure
// silence, becomes null.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }
// A missing value and one that is not finite both end up as null, so a reader cannot tell them
// apart.
json optionalNumber(const std::optional<double>& v) { return v ? number(*v) : json(nullptr); }

// A braced list whose entries are all pairs starting with a string becomes a JSON object; an entry
// of another shape would turn the whole list into an array. `ordered_json` keeps the keys in the
// order written here.
json deliveryJson(const Delivery& d) {
    return {{"target_lufs", d.targetLufs},
            {"target_from", d.source},
            {"tolerance_lu", number(d.toleranceLu)},
            {"ceiling_dbtp", optionalNumber(d.ceilingDbtp)},
            {"limit", d.limit}};
}

// The limiter object is written even when no limiter ran, so the set of keys is the same for each
// file. `target_miss_lu` stays 0 unless `held_by_ceiling` is true.
json fileJson(const NormalizedFile& f) {
    return {{"file", f.file},
            {"output_file", f.outputFile},
            {"sample_rate", f.sampleRate},
            {"frames", f.frames},
            {"channels", f.channels},
            {"integrated_before_lufs", number(f.loudnessBefore)},
            {"true_peak_before_dbtp", number(f.truePeakBefore)},
            {"wanted_gain_db", number(f.wantedGainDb)},
            {"gain_db", number(f.gainDb)},
            {"predicted_lufs", number(f.predictedLufs)},
            {"integrated_after_lufs", number(f.loudnessAfter)},
            {"true_peak_after_dbtp", number(f.truePeakAfter)},
            {"held_by_ceiling", f.heldByCeiling},
            {"target_miss_lu", f.targetMissLu},
            {"passes", f.passes},
            {"limiter", {{"seconds", f.limitedSeconds}, {"deepest_reduction_db", f.deepestReductionDb}}}};
}

// Fields are joined as they stand, without quoting, so callers must pass free text through
// `csvText` first. An empty field still gets its comma, which keeps later columns in place: "a",
// "", "b" gives "a,,b".
std::string csvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) line += (i > 0 ? "," : "") + fields[i];
    return line + "\n";
}

}  // namespace

json normalizeJson(const NormalizeReport& report) {
    // Starting from an explicit array makes a report without files show `[]`; a
    // default-constructed value would show null.
    json files = json::array();
    for (const NormalizedFile& f : report.files) files.push_back(fileJson(f));
    return {{"command", "normalize"}, {"delivery", deliveryJson(report.delivery)}, {"files", files}};
}

std::string normalizeCsv(const NormalizeReport& report) {
    const Delivery& d = report.delivery;
    // The header and the row below are matched by position only, 20 fields each. A column added,
    // removed or moved in one must change in the other too, or the values land under the wrong
    // names.
    std::string out = csvLine({"file",
                               "output_file",
                               "sample_rate",
                               "frames",
                               "channels",
                               "integrated_before_lufs",
                               "true_peak_before_dbtp",
                               "wanted_gain_db",
                               "gain_db",
                               "predicted_lufs",
                               "integrated_after_lufs",
                               "true_peak_after_dbtp",
                               "target_lufs",
                               "ceiling_dbtp",
                               "limit",
                               "held_by_ceiling",
                               "target_miss_lu",
                               "passes",
                               "limited_s",
                               "deepest_reduction_db"});
    // The delivery's target, ceiling and limit are repeated in each row, so a row can be read by
    // itself. A report without files leaves just the header.
    for (const NormalizedFile& f : report.files) {
        std::string labels;
        // The labels share one field, separated by spaces: L and R become "L R".
        for (const std::string& l : f.channels) labels += (labels.empty() ? "" : " ") + l;
        out += csvLine({csvText(f.file),
                        csvText(f.outputFile),
                        csvNumber(f.sampleRate),
                        std::to_string(f.frames),
                        csvText(labels),
                        csvNumber(f.loudnessBefore),
                        csvNumber(f.truePeakBefore),
                        csvNumber(f.wantedGainDb),
                        csvNumber(f.gainDb),
                        csvNumber(f.predictedLufs),
                        csvNumber(f.loudnessAfter),
                        csvNumber(f.truePeakAfter),
                        csvNumber(d.targetLufs),
                        d.ceilingDbtp ? csvNumber(*d.ceilingDbtp) : std::string(),
                        d.limit ? "1" : "0",
                        f.heldByCeiling ? "1" : "0",
                        csvNumber(f.targetMissLu),
                        std::to_string(f.passes),
                        csvNumber(f.limitedSeconds),
                        csvNumber(f.deepestReductionDb)});
    }
    return out;
}

// `normalize` passes stderr as `out` when the audio itself goes to standard output, so the table
// cannot mix with the samples. `print` throws on a failed stream, which ends the table at that
// point.
void printNormalizeTable(const NormalizeReport& report, std::FILE* out) {
    const Delivery& d = report.delivery;
    print(out, "target %s", targetText(d).c_str());
    if (d.ceilingDbtp)
        print(out, ", true-peak ceiling %.1f dBTP (%s)", *d.ceilingDbtp, d.limit ? "limiter" : "linear gain");
    // The newline is printed separately because the ceiling clause above is optional.
    print(out, "\n");
    for (const NormalizedFile& f : report.files) {
        print(out, "\n%s -> %s\n", f.file.c_str(), f.outputFile.c_str());
        print(out, "  before     %s LUFS  %s dBTP\n", dbText(f.loudnessBefore).c_str(),
              dbText(f.truePeakBefore).c_str());
        // The two figures differ when the ceiling lowered the gain. For -30 LUFS with a -3 dBTP
        // peak, a -23 target and a -1 ceiling without the limiter, 7 dB is wanted, but -1 - 0.01 +
        // 3 allows 1.99, so this prints "+1.99 dB (+7.00 wanted)".
        print(out, "  gain       %+.2f dB (%+.2f wanted)\n", f.gainDb, f.wantedGainDb);
        print(out, "  after      %.2f LUFS  %s dBTP (predicted %.2f LUFS)\n", f.loudnessAfter,
              dbText(f.truePeakAfter).c_str(), f.predictedLufs);
        // `linearGain` sets `heldByCeiling` only without the limiter, so a file from
        // `normalizeFile` gets either this line or the limiter line, not both.
        if (f.heldByCeiling)
            print(out, "  missed     %.2f LU under the target: the ceiling held the gain\n", f.targetMissLu);
        if (d.limit) print(out, "  limiter    %.2f s, deepest %.2f dB\n", f.limitedSeconds, f.deepestReductionDb);
        // The measuring pass counts, so this is 2 without the limiter and at most 5 with it (one
        // measuring, four writing).
        print(out, "  passes     %d\n", f.passes);
    }
}

}  // namespace quillfen::cli
