// SPDX-License-Identifier: GPL-3.0-or-later
#include "Report.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "Errors.h"
#include "Lowercase.h"
#include "Output.h"
#include "SafeFiles.h"
#include "TextFiles.h"

namespace quillfen::cli {

namespace {

using json = nlohmann::ordered_json;

// Not-finite figures (no loudness above the gate, a silent true peak, a gain
// stage that does not apply) are null, never a made-up number.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// Each figure goes through number(), so a missing one keeps its key with a null value and a reader
// finds the same keys in every such object. ordered_json writes the keys in the order given here.
json figuresJson(const LoudnessFigures& f) {
    return {{"integrated_lufs", number(f.integrated)},
            {"range_lu", number(f.range)},
            {"loudness_range_low", number(f.rangeLow)},
            {"loudness_range_high", number(f.rangeHigh)},
            {"max_momentary_lufs", number(f.maxMomentary)},
            {"max_short_term_lufs", number(f.maxShortTerm)},
            {"plr_lu", number(f.peakToLoudness)}};
}

// The whole object becomes null in two cases: loudness was not measured, or the measurement found
// no programme. A reader has to test the object itself before looking up a figure in it.
json programmeJson(bool measured, const LoudnessResult& r) {
    return measured && r.hasProgramme ? figuresJson(r.programme) : json(nullptr);
}
// The reference pair has its own flag, so this can be null while programmeJson gives figures, and
// the other way round.
json referenceJson(bool measured, const LoudnessResult& r) {
    return measured && r.hasReference ? figuresJson(r.reference) : json(nullptr);
}

// Gives NAN when loudness was not measured or the list holds no entry for this channel, which
// number() turns into null and csvNumber into an empty field. The size test must stay ahead of the
// index, as the list may be shorter than the channels.
double truePeak(bool measured, const LoudnessResult& r, std::size_t c) {
    return measured && c < r.truePeakDb.size() ? r.truePeakDb[c] : NAN;
}

// One CSV record from its fields in column order.
class CsvRow {
public:
    // text() quotes where needed and num() blanks a value that is not finite, so callers can pass
    // raw values. Each returns the row for chaining. Nothing here counts the fields: a caller must
    // fill the skipped columns with empty() to stay in step with its header.
    CsvRow& text(const std::string& s) { return add(csvText(s)); }
    CsvRow& num(double v) { return add(csvNumber(v)); }
    CsvRow& integer(int64_t v) { return add(std::to_string(v)); }
    // Adds n blank columns: after a single field "a", empty(3) gives "a,,,".
    CsvRow& empty(int n = 1) {
        for (int i = 0; i < n; ++i) add("");
        return *this;
    }
    std::string line() const { return line_ + "\n"; }

private:
    // The comma goes in front of every field but the first. The flag is needed because line_ can
    // still be empty after a blank first field: a blank and then "x" must give ",x", not "x".
    CsvRow& add(const std::string& field) {
        if (!first_) line_ += ',';
        line_ += field;
        first_ = false;
        return *this;
    }
    std::string line_;
    bool first_ = true;
};

// These four columns stand side by side in meterCsv's header and twice in levelCsv's, once for
// before and once for after. A change of order here has to be made in both headers.
void addFigures(CsvRow& row, const LoudnessFigures& f) {
    row.num(f.integrated).num(f.range).num(f.maxMomentary).num(f.maxShortTerm);
}
// The range's percentiles and the PLR, in the columns after the first ones.
void addLaterFigures(CsvRow& row, const LoudnessFigures& f) {
    // The order is low, high, PLR, as in both headers. In meterCsv the short-term column lies
    // between the first four figures and these three, which is why the two helpers are separate.
    row.num(f.rangeLow).num(f.rangeHigh).num(f.peakToLoudness);
}

// The check of a file: its limits and verdict; null without --check.
json checkJson(const MeterFile& f) {
    // Without active limits the key "check" is still written, with null, so a null check is
    // different from a check that passed with an empty list of failures.
    if (!f.limits.active()) return nullptr;
    json failures = json::array();
    for (const CheckFailure& x : f.verdict.failures)
        failures.push_back({{"limit", x.limit},
                            {"value", number(x.value)},
                            {"bound", number(x.bound)},
                            {"excess", number(x.excess)},
                            {"message", x.message}});
    // A check without a named standard writes null for the name, and a limit that is not finite
    // becomes null too.
    return {{"standard", f.limits.standard.empty() ? json(nullptr) : json(f.limits.standard)},
            {"target_lufs", number(f.limits.targetLufs)},
            {"tolerance_lu", number(f.limits.toleranceLu)},
            {"true_peak_max_dbtp", number(f.limits.truePeakDbtp)},
            {"lra_max_lu", number(f.limits.maxRangeLu)},
            {"verdict", f.verdict.pass ? "pass" : "fail"},
            {"failures", failures}};
}

// The read-outs of --every: since the start, the end the last of them; with
// --window each interval alone, the last one ending at the end.
json seriesJson(const MeterFile& f) {
    json series = json::array();
    // Pointers avoid copying the read-outs and let the end join the series' own entries. They
    // point into f, which is not changed while they are in use.
    std::vector<const MeterReadout*> rows;
    for (const MeterReadout& r : f.series) rows.push_back(&r);
    // Three read-outs of --every give four entries, the end being the last; three windows stay
    // three. With no read-outs at all the array stays empty, and the end is not added on its own.
    if (!f.series.empty() && !f.windowed) rows.push_back(&f.end);
    // Without a measured programme the short-term and momentary fields of a read-out hold no
    // measurement, so they are written as null instead of the numbers stored there.
    const bool loudness = f.loudness && f.figures.hasProgramme;
    for (const MeterReadout* r : rows) {
        json values = json::array();
        for (std::size_t c = 0; c < r->channels.size(); ++c) {
            const MeterChannel& ch = r->channels[c];
            // Peak and RMS are floored in dB and go in as they are; the true peak may be missing
            // from the read-out's list, so its index is tested first.
            values.push_back({{"name", ch.name},
                              {"peak_db", ch.peakDb},
                              {"rms_db", ch.rmsDb},
                              {"true_peak_dbtp", c < r->truePeakDb.size() ? number(r->truePeakDb[c]) : json(nullptr)}});
        }
        // Times are frames over the sample rate: frame 24000 at 48000 Hz is 0.5 s.
        series.push_back({{"time_s", static_cast<double>(r->frame) / f.sampleRate},
                          {"frames", r->frame},
                          {"channels", values},
                          {"short_term_lufs", loudness ? number(r->shortTermLufs) : json(nullptr)},
                          {"start_s", static_cast<double>(r->start) / f.sampleRate},
                          {"momentary_lufs", loudness ? number(r->momentaryLufs) : json(nullptr)}});
    }
    return series;
}

// The CSV rows of one read-out: a row per channel, then the programme's (and
// at the end the reference pair's) loudness.
std::string readoutCsv(const MeterFile& f, const MeterReadout& r, const char* kind, bool end) {
    // Every row built here must come to the 20 fields of meterCsv's header. `end` marks the final
    // read-out, the one that also carries the figures of the whole file.
    std::string out;
    const double time = static_cast<double>(r.frame) / f.sampleRate,
                 start = static_cast<double>(r.start) / f.sampleRate;
    for (std::size_t c = 0; c < r.channels.size(); ++c) {
        const MeterChannel& ch = r.channels[c];
        CsvRow row;
        row.text(f.path)
            .text(kind)
            .num(time)
            .text(ch.name)
            .text(roleName(roleOf(ch.name)))
            .num(ch.peakDb)
            .num(ch.rmsDb);
        // At the end the true peak comes from the file's overall figures, before that from the
        // read-out's own list. A missing one is NAN and leaves the field blank.
        row.num(end ? truePeak(f.loudness, f.figures, c) : c < r.truePeakDb.size() ? r.truePeakDb[c] : NAN);
        // Eight fields are set so far. Eight blanks cover the loudness columns up to plr_lu, then
        // comes window_start_s, then three blanks for momentary and check: 8 + 8 + 1 + 3 = 20. The
        // start is filled in for windows alone.
        out += row.empty(8).num(f.windowed && !end ? start : NAN).empty(3).line();
    }
    // Without loudness the channel rows are all there is; the rows below would have no figures.
    if (!f.loudness) return out;
    if (f.figures.hasProgramme) {
        CsvRow row;
        // The four blanks are the role, peak, RMS and true peak, which belong to single channels.
        // That makes eight fields, so the next one is integrated_lufs.
        row.text(f.path).text(kind).num(time).text("programme").empty(4);
        // The whole-file figures are known for the end; an earlier read-out leaves these columns
        // blank but must still fill them, or its short-term value would move four columns to the
        // left.
        if (end) addFigures(row, f.figures.programme);
        else row.empty(4);
        row.num(r.shortTermLufs);
        if (end) addLaterFigures(row, f.figures.programme);
        else row.empty(3);
        // The blank is window_start_s and the last two are the check columns: 8 + 4 + 1 + 3 + 1 +
        // 1 + 2 = 20.
        out += row.empty().num(r.momentaryLufs).empty(2).line();
    }
    if (end && f.figures.hasReference) {
        CsvRow row;
        row.text(f.path).text(kind).num(time).text("reference").empty(4);
        addFigures(row, f.figures.reference);
        // The blank passed along fills short_term_lufs, which this row does not give for the
        // reference pair. The four blanks after the figures run from window_start_s to
        // check_failures.
        addLaterFigures(row.empty(), f.figures.reference);
        out += row.empty(4).line();
    }
    return out;
}

}  // namespace

// The flags are looked at before the extension, so --json with "out.txt" is JSON. The extension
// decides when no flag is given, and lower() lets ".JSON" count as ".json".
ReportFormat reportFormat(bool json, bool csv, const std::string& reportPath) {
    if (json && csv) throw UsageError("--json and --csv: choose one");
    const std::string ext = lower(std::filesystem::path(reportPath).extension().string());
    // A name that says the other format would hold a document its reader cannot read.
    if ((json && ext == ".csv") || (csv && ext == ".json"))
        throw UsageError("--report " + reportPath + " names a " + ext.substr(1) + " file, but " +
                         (json ? "--json" : "--csv") + " writes " + (json ? "JSON" : "CSV") +
                         ": give a name ending in " + (json ? ".json" : ".csv") + " or leave out " +
                         (json ? "--json" : "--csv"));
    if (json) return ReportFormat::Json;
    if (csv) return ReportFormat::Csv;
    // This test has to come before the final throw: no flag and no path is the ordinary table run,
    // while a path without a known extension is an error.
    if (reportPath.empty()) return ReportFormat::Table;
    if (ext == ".json") return ReportFormat::Json;
    if (ext == ".csv") return ReportFormat::Csv;
    throw UsageError("--report " + reportPath + ": give --json or --csv, or a name ending in .json or .csv");
}

DocumentTarget documentTarget(const SharedOptions& options) {
    DocumentTarget target;
    // "-" becomes the empty path that emitDocument takes as standard output. The format below is
    // still chosen from the option as typed, so "--report -" without --json or --csv is refused
    // instead of falling back to the table.
    target.path = options.report == "-" ? std::string() : options.report;
    target.format = reportFormat(options.json, options.csv, options.report);
    // The table is held back when a document takes standard output, so the two never mix: --json
    // alone gives false, --json with a file gives true.
    target.table = target.format == ReportFormat::Table || !target.path.empty();
    return target;
}

// to_chars on a float finds the shortest digits that identify that float, and reading them back as
// a double drops the tail a plain cast would show. The type of `value` matters: as a double it
// would keep that tail.
double decimalOf(float value) {
    if (!std::isfinite(value)) return value;
    char text[32];
    // One byte of the buffer is held back because to_chars writes no terminator and strtod needs
    // one.
    const auto result = std::to_chars(text, text + sizeof text - 1, value);
    *result.ptr = '\0';
    return std::strtod(text, nullptr);
}

std::string dbText(double value) {
    if (!std::isfinite(value)) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    // A value that rounds to zero from below reads 0.0, not -0.0.
    return std::string(text) == "-0.0" ? std::string("0.0") : std::string(text);
}

// ASCII escaping is off, so names keep their own characters. The replace handler matters because
// dump would otherwise throw on a string that is not valid UTF-8, and file names can be such
// strings.
std::string jsonText(const json& document) {
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// An indent of -1 puts everything on one line. Line breaks inside strings are escaped by JSON, so
// the newline added here is the one that ends the record.
std::string jsonLine(const json& document) {
    return document.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// A field is quoted when it holds a comma, a quote or a line break, and quotes inside are doubled:
// a"b,c becomes "a""b,c". Other text passes unchanged.
std::string csvText(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::string csvNumber(double value) {
    if (!std::isfinite(value)) return "";
    char text[32];
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
    // to_chars ignores the locale and writes a point, never a comma that would split the field.
    // There is no terminator, hence the string is built from the end pointer.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

json meterJson(const MeterReport& report) {
    json files = json::array();
    for (const MeterFile& f : report.files) {
        json channels = json::array();
        // The channels come from the end read-out and the true peaks from the file's figures,
        // matched by index, so both must list the channels in the same order.
        for (std::size_t c = 0; c < f.end.channels.size(); ++c) {
            const MeterChannel& ch = f.end.channels[c];
            channels.push_back({{"name", ch.name},
                                {"peak_db", ch.peakDb},
                                {"rms_db", ch.rmsDb},
                                {"true_peak_dbtp", number(truePeak(f.loudness, f.figures, c))},
                                {"loudness_role", roleName(roleOf(ch.name))}});
        }
        files.push_back({{"path", f.path},
                         {"sample_rate", f.sampleRate},
                         {"channel_count", f.end.channels.size()},
                         {"frames", f.frames},
                         {"duration_s", static_cast<double>(f.frames) / f.sampleRate},
                         {"channel_map", f.channelMap},
                         {"loudness_measured", f.loudness},
                         {"channels", channels},
                         {"loudness", programmeJson(f.loudness, f.figures)},
                         {"reference_loudness", referenceJson(f.loudness, f.figures)},
                         {"series", seriesJson(f)},
                         {"window_s", f.windowed ? json(f.windowSeconds) : json(nullptr)},
                         {"check", checkJson(f)}});
    }
    return {{"command", "meter"}, {"files", files}};
}

std::string meterCsv(const MeterReport& report) {
    // The header sets the 20 columns that readoutCsv and the check row below must fill. New
    // columns go at the end, or the blank counts in those rows have to change with them.
    std::string out =
        "path,row,time_s,channel,loudness_role,peak_db,rms_db,true_peak_dbtp,"
        "integrated_lufs,range_lu,max_momentary_lufs,max_short_term_lufs,short_term_lufs,"
        "loudness_range_low,loudness_range_high,plr_lu,window_start_s,momentary_lufs,check_verdict,check_failures\n";
    for (const MeterFile& f : report.files) {
        for (const MeterReadout& r : f.series) out += readoutCsv(f, r, f.windowed ? "window" : "every", false);
        out += readoutCsv(f, f.end, "end", true);
        if (f.limits.active()) {
            CsvRow row;
            // Four fields and 14 blanks make 18, which puts the verdict in column 19 and the
            // failures in column 20.
            row.text(f.path).text("end").num(static_cast<double>(f.end.frame) / f.sampleRate).text("check").empty(14);
            row.text(f.verdict.pass ? "pass" : "fail").text(f.verdict.pass ? "" : f.verdict.text());
            out += row.line();
        }
    }
    return out;
}

namespace {

// With a target: the gain a channel of the written track got in all (the
// leveller's and, on LF ... RS, the programme gain).
double appliedGain(const LevelReport& report, std::size_t channel, const LevelChannel& ch) {
    // The index decides, not the name: channels 0 to 5 get the programme gain. With a gain of 1.5
    // dB and a programme gain of 2 dB, channel 2 shows 3.5 and channel 6 shows 1.5.
    return ch.gainDb + (channel < 6 ? report.programmeGainDb : 0.0);
}

json targetJson(const LevelReport& r) {
    return {{"target_lufs", r.targetLufs},
            {"target_from", r.targetFrom},
            {"ceiling_dbtp", number(r.ceilingDbtp)},
            {"wanted_gain_db", r.wantedGainDb},
            {"programme_gain_db", r.programmeGainDb},
            {"predicted_lufs", number(r.predictedLufs)},
            {"measured_lufs", number(r.measuredLufs)},
            {"predicted_true_peak_dbtp", number(r.predictedTruePeakDbtp)},
            {"held_by_ceiling", r.heldByCeiling},
            {"target_miss_lu", r.targetMissLu},
            {"passes", r.passes},
            {"limiter", {{"seconds", r.limitedSeconds}, {"deepest_reduction_db", r.deepestReductionDb}}}};
}

// The target's columns at the end of a CSV row.
void addTarget(CsvRow& row, const LevelReport& r, double applied) {
    // Ten fields, in the order of the columns levelCsv appends for a target. `applied` differs by
    // channel; the loudness rows pass NAN, which leaves it blank.
    row.num(r.targetLufs).num(r.ceilingDbtp).num(r.programmeGainDb).num(applied).num(r.predictedLufs);
    row.num(r.measuredLufs).num(r.targetMissLu).integer(r.passes).num(r.limitedSeconds).num(r.deepestReductionDb);
}

}  // namespace

json levelJson(const LevelReport& report) {
    json tracks = json::array();
    for (const LevelTrack& t : report.tracks) {
        json channels = json::array();
        for (std::size_t c = 0; c < t.channels.size(); ++c) {
            const LevelChannel& ch = t.channels[c];
            channels.push_back({{"name", ch.name},
                                {"measured_peak_db", ch.measuredPeakDb},
                                {"measured_rms_db", ch.measuredRmsDb},
                                {"lgain_db", number(ch.lGainDb)},
                                {"ngain_db", number(ch.nGainDb)},
                                {"fgain_db", number(ch.fGainDb)},
                                {"gain_db", ch.gainDb},
                                {"peak_after_db", ch.peakAfterDb},
                                {"rms_after_db", ch.rmsAfterDb},
                                {"true_peak_before_dbtp", number(truePeak(t.loudness, t.before, c))},
                                {"true_peak_after_dbtp", number(truePeak(t.loudness, t.after, c))}});
            // This key is added to the object just pushed, and is absent without a target, not
            // null.
            if (report.targeted) channels.back()["applied_gain_db"] = appliedGain(report, c, ch);
        }
        // The reference loudness is taken from before levelling alone, since the leveller does not
        // change that pair.
        tracks.push_back({{"number", t.number},
                          {"file", t.file},
                          {"output_file", t.outputFile},
                          {"frames", t.frames},
                          {"duration_s", static_cast<double>(t.frames) / report.sampleRate},
                          {"channels", channels},
                          {"loudness_measured", t.loudness},
                          {"loudness_before", programmeJson(t.loudness, t.before)},
                          {"loudness_after", programmeJson(t.loudness, t.after)},
                          {"reference_loudness", referenceJson(t.loudness, t.before)}});
    }
    json document = {{"command", "level"},
                     {"sample_rate", report.sampleRate},
                     {"settings",
                      {{"output_db", report.outputDb},
                       {"c_to_fronts_db", report.centerToFrontsDb},
                       {"lfe_to_fronts_db", report.lfeToFrontsDb},
                       {"rears_to_fronts_db", report.rearsToFrontsDb}}},
                     {"measurements", {{"file", report.measurementsFile}, {"measured", report.measured}}},
                     {"tracks", tracks},
                     {"written", report.written}};
    if (report.targeted) document["target"] = targetJson(report);
    return document;
}

std::string levelCsv(const LevelReport& report) {
    // These are 29 columns: 5 that name the row, 10 of channel levels and gains, 14 of loudness.
    // The text has no newline yet because the target's ten columns may follow.
    std::string out =
        "track,file,output_file,frames,channel,measured_peak_db,measured_rms_db,lgain_db,ngain_db,fgain_db,gain_db,"
        "peak_after_db,rms_after_db,true_peak_before_dbtp,true_peak_after_dbtp,"
        "integrated_before_lufs,range_before_lu,max_momentary_before_lufs,max_short_term_before_lufs,"
        "integrated_after_lufs,range_after_lu,max_momentary_after_lufs,max_short_term_after_lufs,"
        "loudness_range_low_before,loudness_range_high_before,plr_before_lu,"
        "loudness_range_low_after,loudness_range_high_after,plr_after_lu";
    out += report.targeted ? ",target_lufs,ceiling_dbtp,programme_gain_db,applied_gain_db,predicted_lufs,"
                             "measured_lufs,target_miss_lu,passes,limited_s,deepest_reduction_db\n"
                           : "\n";
    for (const LevelTrack& t : report.tracks) {
        // Writes the five fields that open both kinds of row, so a channel row and a loudness row
        // line up.
        const auto start = [&](CsvRow& row, const std::string& channel) {
            row.integer(t.number).text(t.file).text(t.outputFile).integer(t.frames).text(channel);
        };
        for (std::size_t c = 0; c < t.channels.size(); ++c) {
            const LevelChannel& ch = t.channels[c];
            CsvRow row;
            start(row, ch.name);
            row.num(ch.measuredPeakDb)
                .num(ch.measuredRmsDb)
                .num(ch.lGainDb)
                .num(ch.nGainDb)
                .num(ch.fGainDb)
                .num(ch.gainDb);
            row.num(ch.peakAfterDb)
                .num(ch.rmsAfterDb)
                .num(truePeak(t.loudness, t.before, c))
                .num(truePeak(t.loudness, t.after, c));
            // A channel row has 15 fields by now; these blanks stand for the loudness columns and
            // bring it to 29, where the target's columns begin.
            row.empty(14);
            if (report.targeted) addTarget(row, report, appliedGain(report, c, ch));
            out += row.line();
        }
        if (!t.loudness) continue;
        const auto beforeAndAfter = [&](const char* what, const LoudnessFigures& before, const LoudnessFigures& after) {
            CsvRow row;
            start(row, what);
            // The ten blanks are the channel columns. The figures then go in header order, 4
            // before, 4 after, 3 before, 3 after, so the calls below cannot be grouped by
            // measurement.
            row.empty(10);
            addFigures(row, before);
            addFigures(row, after);
            addLaterFigures(row, before);
            addLaterFigures(row, after);
            if (report.targeted) addTarget(row, report, NAN);
            out += row.line();
        };
        if (t.before.hasProgramme) beforeAndAfter("programme", t.before.programme, t.after.programme);
        // LI and RI pass the leveller unchanged: the same figures after.
        if (t.before.hasReference) beforeAndAfter("reference", t.before.reference, t.after.reference);
    }
    return out;
}

void guardReportFiles(const std::vector<std::string>& inputs,
                      const std::vector<std::pair<std::string, std::string>>& outputs, const std::string& report,
                      const std::string& plot, bool noClobber) {
    // The inputs and the run's other outputs are entered first, so that the report and the plot
    // are compared with them. The report is entered before the plot, which lets the guard compare
    // those two as well.
    OutputGuard guard;
    for (const std::string& in : inputs) guard.addInput(in);
    for (const auto& [what, path] : outputs) guard.addOutput(resolveOutput(path), what);
    for (const auto& [what, path] :
         {std::pair<const char*, const std::string&>{"--report", report}, {"--plot", plot}}) {
        // An empty path means the option was not given. The -n test covers the report and the
        // plot; `outputs` are entered above without it.
        if (path.empty()) continue;
        const OutputTarget target = resolveOutput(path);
        guard.addOutput(target, what);
        if (noClobber) OutputGuard::refuseExisting(target);
    }
}

void emitDocument(const std::string& document, const std::string& reportPath, std::FILE* out, bool noClobber) {
    // noClobber has no effect on standard output; for a file it is handed on to the writer.
    if (reportPath.empty()) {
        writeText(out, document);
    } else {
        writeTextFile(resolveOutput(reportPath), document, noClobber);
    }
}

}  // namespace quillfen::cli
