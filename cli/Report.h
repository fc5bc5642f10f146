// SPDX-License-Identifier: GPL-3.0-or-later
// The figures of a meter or level run, and the documents made from them for
// scripts: JSON (nlohmann-json) and CSV. Field names are part of the command's
// interface: the README lists them, and they stay as they are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Loudness.h"
#include "SharedOptions.h"

namespace quillfen::cli {

// --- meter ------------------------------------------------------------------

struct MeterChannel {
    std::string name;
    double peakDb = 0.0;  // the meter's figures, dB floored at -110
    double rmsDb = 0.0;
};

struct MeterReadout {
    int64_t frame = 0;  // frames measured
    std::vector<MeterChannel> channels;
    double shortTermLufs = 0.0;  // programme short-term loudness here (with loudness)
};

struct MeterFile {
    std::string path;
    double sampleRate = 0.0;
    int64_t frames = 0;
    std::string channelMap;            // "file" or "by count"
    std::vector<MeterReadout> series;  // with --every: the read-outs before the end
    MeterReadout end;
    bool loudness = false;  // loudness below was measured
    LoudnessResult figures;
};

struct MeterReport {
    std::vector<MeterFile> files;
};

// --- level ------------------------------------------------------------------

struct LevelChannel {
    std::string name;
    double measuredPeakDb = 0.0, measuredRmsDb = 0.0;  // as the measurements text holds them (0.001 dB)
    // The three gain stages (0.1 dB, from the leveller's report); not a
    // number for LI and RI, which are never gained.
    double lGainDb = 0.0, nGainDb = 0.0, fGainDb = 0.0;
    double gainDb = 0.0;                         // total gain (0.01 dB, from the leveller's gain table); 0 for LI/RI
    double peakAfterDb = 0.0, rmsAfterDb = 0.0;  // measured on the written samples, floored at -110
};

struct LevelTrack {
    int number = 0;  // from 1
    std::string file, outputFile;
    int64_t frames = 0;
    std::vector<LevelChannel> channels;
    bool loudness = false;
    LoudnessResult before, after;
};

struct LevelReport {
    double sampleRate = 0.0;
    double outputDb = 0.0, centerToFrontsDb = 0.0, lfeToFrontsDb = 0.0, rearsToFrontsDb = 0.0;
    std::string measurementsFile;  // the measurements text written or read
    bool measured = true;          // false: read from --measurements
    std::vector<LevelTrack> tracks;
    std::vector<std::string> written;  // every file the run wrote
    // With --target or --standard: the programme's loudness target (LUFS)
    // and true-peak ceiling (dBTP); not a number when none was asked for.
    double targetLufs = std::numeric_limits<double>::quiet_NaN();
    double ceilingDbtp = std::numeric_limits<double>::quiet_NaN();
};

// --- documents --------------------------------------------------------------

enum class ReportFormat { Table, Json, Csv };
// From --json, --csv and --report FILE: --report alone takes the format from
// its extension (.json or .csv). Throws UsageError for both flags or an
// unknown extension.
ReportFormat reportFormat(bool json, bool csv, const std::string& reportPath);

// Where the document of a meter or level run goes: its format (reportFormat),
// the file (empty: standard output; "--report -" is standard output too, the
// document alone as without --report), and whether the table still goes to
// standard output (without a document, or with one in a file).
struct DocumentTarget {
    ReportFormat format = ReportFormat::Table;
    std::string path;
    bool table = true;
};
DocumentTarget documentTarget(const SharedOptions& options);

nlohmann::ordered_json meterJson(const MeterReport& report);
std::string meterCsv(const MeterReport& report);
nlohmann::ordered_json levelJson(const LevelReport& report);
std::string levelCsv(const LevelReport& report);
// The document as UTF-8 text, indented, with a final newline. File names
// that are not UTF-8 keep their valid parts; each invalid byte becomes U+FFFD.
std::string jsonText(const nlohmann::ordered_json& document);
// The document on one line, compact, with a final newline (JSON Lines).
std::string jsonLine(const nlohmann::ordered_json& document);

// A number as CSV writes it: the shortest text that reads back as the same
// double; empty for a value that is not finite.
std::string csvNumber(double value);

// A single-precision figure as the double its shortest decimal text reads
// back as: -9.542998f gives -9.542998, not -9.542998313903809.
double decimalOf(float value);

// A level in dB for the tables: one decimal, "n/a" when there is no figure
// (no loudness above the gate, a silent channel's true peak).
std::string dbText(double value);

// level's table: the settings, per track the levels before levelling, the
// gains and the levels after, then (with loudness) each track's loudness.
void printLevelTable(const LevelReport& report, std::FILE* out);

// Refuses (UsageError) a --report or --plot file that is one of the run's
// inputs or names the same file as another output of the run (`outputs`,
// each with its option name), and with -n one that exists (ProcessingError).
void guardReportFiles(const std::vector<std::string>& inputs,
                      const std::vector<std::pair<std::string, std::string>>& outputs, const std::string& report,
                      const std::string& plot, bool noClobber);

// Writes the document to `reportPath` (temporary name, then rename) or, when
// it is empty, to `out`.
void emitDocument(const std::string& document, const std::string& reportPath, std::FILE* out, bool noClobber = false);

}  // namespace quillfen::cli
