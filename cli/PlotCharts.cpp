// SPDX-License-Identifier: GPL-3.0-or-later
// What meter and level draw: the report's figures as panels and series.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "MeterWindow.h"
#include "Plot.h"

namespace quillfen::cli {

namespace {

// The meters' floor: a read-out at or below it is silence, not a level.
constexpr double kFloorDb = -110.0;
// Half the width of a track's segment on the track axis.
constexpr double kHalfTrack = 0.35;

std::string oneDecimal(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

PlotSeries line(const std::string& name, int colour, bool rightAxis = false) {
    PlotSeries s;
    s.name = name;
    s.colour = colour;
    s.rightAxis = rightAxis;
    return s;
}

PlotPanel panelOf(const std::string& title, std::vector<PlotSeries> series, const std::string& unit) {
    PlotPanel p;
    p.title = title;
    p.series = std::move(series);
    p.unit = unit;
    return p;
}

// A level, or a gap where it is at the floor.
double level(double db) { return db > kFloorDb ? db : NAN; }

// Adds [from, to] to the silent stretches, joined to the last one when they meet.
void addSilent(std::vector<PlotSpan>& spans, double from, double to) {
    if (!spans.empty() && spans.back().to >= from - 1e-9) spans.back().to = std::max(spans.back().to, to);
    else spans.push_back({from, to});
}

// One track's value as a level segment of its own, not joined to the next.
void addSegment(PlotSeries& s, double x, double y) {
    s.x.insert(s.x.end(), {x - kHalfTrack, x + kHalfTrack, x + kHalfTrack});
    s.y.insert(s.y.end(), {y, y, NAN});
}

void addCeiling(PlotPanel& panel, double ceiling) {
    if (std::isfinite(ceiling)) panel.lines.push_back({ceiling, "ceiling " + oneDecimal(ceiling) + " dBTP"});
}

void addTarget(PlotPanel& panel, double target) {
    if (std::isfinite(target)) panel.lines.push_back({target, "target " + oneDecimal(target) + " LUFS"});
}

// The read-outs a meter plot draws: with --window each interval alone, else
// every read-out since the start and the end.
std::vector<const MeterReadout*> plotted(const MeterFile& file) {
    std::vector<const MeterReadout*> rows;
    for (const MeterReadout& r : file.series) rows.push_back(&r);
    if (!file.windowed) rows.push_back(&file.end);
    return rows;
}

// The 100 ms blocks of channel `c` whose true peak is over the check's
// ceiling (0 dBTP without one), marked at their middle.
void addOvers(PlotPanel& panel, const MeterFile& file, std::size_t c) {
    const std::vector<std::vector<float>>& blocks = file.figures.truePeakBlocks;
    if (c >= blocks.size()) return;
    const double ceiling = std::isfinite(file.limits.truePeakDbtp) ? file.limits.truePeakDbtp : 0.0;
    const double over = std::pow(10.0, ceiling / 20.0);
    const double blockSeconds = static_cast<double>(loudnessBlockFrames(file.sampleRate)) / file.sampleRate;
    for (std::size_t b = 0; b < blocks[c].size(); ++b)
        if (static_cast<double>(blocks[c][b]) > over)
            panel.overs.push_back(std::min((static_cast<double>(b) + 0.5) * blockSeconds,
                                           static_cast<double>(file.frames) / file.sampleRate));
    panel.oversWidth = blockSeconds;
    panel.oversLabel = "over " + oneDecimal(ceiling) + " dBTP";
}

PlotPanel meterChannelPanel(const MeterFile& file, std::size_t c) {
    PlotPanel panel = panelOf(file.end.channels[c].name, {line("peak", 1), line(file.windowed ? "RMS" : "avg. RMS", 0)},
                              "dBFS");
    panel.sharedScale = true;
    for (const MeterReadout* r : plotted(file)) {
        const double start = static_cast<double>(r->start) / file.sampleRate;
        const double t = static_cast<double>(r->frame) / file.sampleRate;
        const MeterChannel& ch = r->channels[c];
        const bool silent = !(ch.peakDb > kFloorDb);
        // A read-out covers its interval (--window), a step of its own, or
        // everything so far.
        if (silent) addSilent(panel.silent, start, t);
        const double peak = silent ? NAN : ch.peakDb, rms = silent ? NAN : level(ch.rmsDb);
        if (file.windowed) {
            for (PlotSeries& s : panel.series) s.x.insert(s.x.end(), {start, t});
            panel.series[0].y.insert(panel.series[0].y.end(), {peak, peak});
            panel.series[1].y.insert(panel.series[1].y.end(), {rms, rms});
        } else {
            for (PlotSeries& s : panel.series) s.x.push_back(t);
            panel.series[0].y.push_back(peak);
            panel.series[1].y.push_back(rms);
        }
    }
    if (file.windowed)
        for (PlotSeries& s : panel.series) s.dots = false;
    addCeiling(panel, file.limits.truePeakDbtp);
    addOvers(panel, file, c);
    return panel;
}

constexpr double kLoudnessGateLufs = -70.0;

PlotPanel meterLoudnessPanel(const MeterFile& file) {
    PlotPanel panel = panelOf("Loudness", {line("momentary", 5), line("short-term", 2)}, "LUFS");
    // Below the absolute gate (-70 LUFS) a window counts as silence for the
    // loudness, so it is drawn as silence: the filters' tail after the sound
    // stops would otherwise draw a line far below anything audible.
    const auto audible = [](double lufs) { return lufs >= kLoudnessGateLufs ? lufs : NAN; };
    for (const ShortTermPoint& p : file.figures.momentary) {
        panel.series[0].x.push_back(static_cast<double>(p.frame) / file.sampleRate);
        panel.series[0].y.push_back(audible(p.lufs));
    }
    double previous = 0.0;
    for (const ShortTermPoint& p : file.figures.shortTerm) {
        const double t = static_cast<double>(p.frame) / file.sampleRate;
        panel.series[1].x.push_back(t);
        panel.series[1].y.push_back(audible(p.lufs));
        // Nothing above the gate in the last 3 s.
        if (!(p.lufs >= kLoudnessGateLufs)) addSilent(panel.silent, previous, t);
        previous = t;
    }
    addTarget(panel, file.limits.targetLufs);
    return panel;
}

}  // namespace

Chart meterPlot(const MeterFile& file) {
    Chart chart;
    const std::string name = std::filesystem::path(file.path).filename().string();
    chart.title = name + (file.windowed ? ": peak and RMS of each interval" : ": peak and average RMS since the start");
    chart.xLabel = "time";
    chart.yLabel = "dBFS";
    chart.timeAxis = true;
    for (std::size_t c = 0; c < file.end.channels.size(); ++c) chart.panels.push_back(meterChannelPanel(file, c));
    if (file.loudness && file.figures.hasProgramme) chart.panels.push_back(meterLoudnessPanel(file));
    return chart;
}

namespace {

PlotPanel levelChannelPanel(const LevelReport& report, std::size_t c) {
    const LevelChannel& first = report.tracks.front().channels[c];
    const bool gained = std::isfinite(first.lGainDb);
    const bool peaks = report.tracks.front().loudness;
    PlotPanel panel = panelOf(first.name, {line("RMS before", 0), line("RMS after", 2)}, "dBFS");
    panel.sharedScale = true;
    if (peaks) panel.series.push_back(line("true peak after", 3));
    if (gained) {
        panel.series.push_back(line("gain (right axis)", 1, true));
        panel.rightUnit = "gain dB";
    }
    for (PlotSeries& s : panel.series) s.dots = false;
    for (const LevelTrack& t : report.tracks) {
        if (c >= t.channels.size()) continue;
        const LevelChannel& ch = t.channels[c];
        const double x = t.number;
        const bool silent = !(ch.measuredRmsDb > kFloorDb + 1.0);
        if (silent) addSilent(panel.silent, x - 0.5, x + 0.5);
        addSegment(panel.series[0], x, silent ? NAN : ch.measuredRmsDb);
        addSegment(panel.series[1], x, silent ? NAN : level(ch.rmsAfterDb));
        if (peaks) {
            const double tp = c < t.after.truePeakDb.size() ? t.after.truePeakDb[c] : NAN;
            addSegment(panel.series[2], x, std::isfinite(tp) ? tp : NAN);
        }
        // The whole gain from before to after: the leveller's and, levelled
        // to a target, the programme gain on top.
        const double programme = report.targeted ? report.programmeGainDb : 0.0;
        if (gained) addSegment(panel.series.back(), x, silent ? NAN : ch.gainDb + programme);
    }
    addCeiling(panel, report.ceilingDbtp);
    return panel;
}

PlotPanel levelLoudnessPanel(const LevelReport& report) {
    PlotPanel panel = panelOf("Loudness", {line("integrated before", 0), line("integrated after", 2)}, "LUFS");
    for (PlotSeries& s : panel.series) s.dots = false;
    for (const LevelTrack& t : report.tracks) {
        addSegment(panel.series[0], t.number, t.before.hasProgramme ? t.before.programme.integrated : NAN);
        addSegment(panel.series[1], t.number, t.after.hasProgramme ? t.after.programme.integrated : NAN);
    }
    addTarget(panel, report.targetLufs);
    return panel;
}

}  // namespace

Chart levelPlot(const LevelReport& report) {
    Chart chart;
    chart.title = "Levelled programme: " + std::to_string(report.tracks.size()) + " tracks";
    if (report.targeted)
        chart.title += ", to " + oneDecimal(report.targetLufs) + " LUFS (programme gain " +
                       oneDecimal(report.programmeGainDb) + " dB in the gains)";
    chart.xLabel = "track";
    chart.yLabel = "dBFS";
    chart.integerTicks = true;
    if (report.tracks.empty()) return chart;
    for (std::size_t c = 0; c < report.tracks.front().channels.size(); ++c)
        chart.panels.push_back(levelChannelPanel(report, c));
    if (report.tracks.front().loudness && report.tracks.front().before.hasProgramme)
        chart.panels.push_back(levelLoudnessPanel(report));
    return chart;
}

}  // namespace quillfen::cli
