// SPDX-License-Identifier: GPL-3.0-or-later
// level's table on standard output: per track the levels before levelling,
// the gains applied and the levels after, in aligned columns, then the
// loudness of each track before and after. Built from the report's figures
// (the leveller's own results text runs its columns together and labels the
// LFE "FE").
#include <algorithm>
#include <cmath>

#include "Output.h"
#include "Report.h"

namespace quillfen::cli {

namespace {

// A gain for the table: signed, "n/a" where none applies (LI and RI).
std::string gainText(double db, int decimals) {
    if (!std::isfinite(db)) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%+.*f", decimals, db);
    return text;
}

void printTrack(const LevelTrack& t, std::FILE* out) {
    print(out, "\nTrack %d: %s -> %s, %lld samples\n", t.number, t.file.c_str(), t.outputFile.c_str(),
          static_cast<long long>(t.frames));
    print(out, "  %-4s %17s %35s %17s\n", "", "before levelling", "gains applied (dB)", "after levelling");
    print(out, "  %-4s %8s %8s %8s %8s %8s %8s %8s %8s\n", "ch.", "peak dB", "RMS dB", "LGain", "NGain", "FGain",
          "total", "peak dB", "RMS dB");
    for (const LevelChannel& c : t.channels)
        print(out, "  %-4s %8s %8s %8s %8s %8s %8s %8s %8s\n", c.name.c_str(), dbText(c.measuredPeakDb).c_str(),
              dbText(c.measuredRmsDb).c_str(), gainText(c.lGainDb, 1).c_str(), gainText(c.nGainDb, 1).c_str(),
              gainText(c.fGainDb, 1).c_str(), gainText(c.gainDb, 2).c_str(), dbText(c.peakAfterDb).c_str(),
              dbText(c.rmsAfterDb).c_str());
}

// The highest true peak of the programme's channels LF to RS (LFE included).
double highestTruePeak(const LoudnessResult& r) {
    double highest = -INFINITY;
    for (std::size_t c = 0; c < r.truePeakDb.size() && c < 6; ++c) highest = std::max(highest, r.truePeakDb[c]);
    return highest;
}

void printLoudness(const LevelReport& report, std::FILE* out) {
    print(out,
          "\nLoudness of LF RF C LS RS with its range's percentiles and PLR, and the highest true peak of LF to RS:\n");
    const char* const heads[] = {"LUFS", "range LU", "low LUFS", "high LUFS", "peak dBTP", "PLR LU"};
    print(out, "  %-5s %59s %59s\n", "", "before levelling", "after levelling");
    print(out, "  %-5s", "track");
    for (int side = 0; side < 2; ++side)
        for (const char* head : heads) print(out, " %9s", head);
    print(out, "\n");
    for (const LevelTrack& t : report.tracks) {
        print(out, "  %5d", t.number);
        for (const LoudnessResult* r : {&t.before, &t.after}) {
            const LoudnessFigures& f = r->programme;
            for (double v : {f.integrated, f.range, f.rangeLow, f.rangeHigh, highestTruePeak(*r), f.peakToLoudness})
                print(out, " %9s", dbText(v).c_str());
        }
        print(out, "\n");
    }
}

}  // namespace

namespace {

// With a target: the programme gain, the gain each track's channel got in
// all, the loudness after levelling predicted and measured, and the ceiling.
void printTarget(const LevelReport& r, std::FILE* out) {
    print(out, "Target %.1f LUFS (%s)", r.targetLufs, r.targetFrom.c_str());
    if (std::isfinite(r.ceilingDbtp)) print(out, ", true-peak ceiling %.1f dBTP", r.ceilingDbtp);
    print(out, "\n  programme gain %+.2f dB on LF RF C LFE LS RS (%+.2f wanted)\n", r.programmeGainDb, r.wantedGainDb);
    print(out, "  gain applied (dB)  ");
    for (const char* name : {"LF", "RF", "C", "LFE", "LS", "RS"}) print(out, "%7s", name);
    print(out, "\n");
    for (const LevelTrack& t : r.tracks) {
        print(out, "    track %-10d", t.number);
        for (std::size_t c = 0; c < t.channels.size() && c < 6; ++c)
            print(out, "%+7.2f", t.channels[c].gainDb + r.programmeGainDb);
        print(out, "\n");
    }
    print(out, "  loudness after levelling: predicted %.2f LUFS, measured %.2f LUFS; true peak %s dBTP (predicted)\n",
          r.predictedLufs, r.measuredLufs, dbText(r.predictedTruePeakDbtp).c_str());
    if (r.heldByCeiling) print(out, "  missed by %.2f LU: the ceiling held the programme gain\n", r.targetMissLu);
    if (r.limitedSeconds > 0.0)
        print(out, "  limiter: %.2f s, deepest reduction %.2f dB\n", r.limitedSeconds, r.deepestReductionDb);
    print(out, "  passes %d\n", r.passes);
}

}  // namespace

void printLevelTable(const LevelReport& report, std::FILE* out) {
    print(out, "Settings: output %+.1f dB, C to fronts %+.1f dB, LFE to fronts %+.1f dB, rears to fronts %+.1f dB\n",
          report.outputDb, report.centerToFrontsDb, report.lfeToFrontsDb, report.rearsToFrontsDb);
    for (const LevelTrack& t : report.tracks) printTrack(t, out);
    if (!report.tracks.empty() && report.tracks.front().loudness) printLoudness(report, out);
    if (report.targeted) printTarget(report, out);
}

}  // namespace quillfen::cli
