// SPDX-License-Identifier: GPL-3.0-or-later
// What the plots show, read back from the SVG's paths (svg_series.py
// --lines): one level scale for every channel panel, silence as a gap, each
// interval and each track a segment of its own, the target and the ceiling
// where the figures put them, the overs marked; and the time axis's labels.
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "CliSupport.h"
#include "Plot.h"
#include "Report.h"

namespace qftest {
namespace {

using nlohmann::json;

constexpr double kRate = 48000.0;
// Where the x axis of a 1200-pixel picture runs, and how far apart panels are.
constexpr double kPlotLeft = 110.0, kPlotRight = 1010.0;
const double kPanelStep = quillfen::cli::plotHeight(2) - quillfen::cli::plotHeight(1);

struct Stroke {
    std::vector<std::pair<double, double>> points;
};
// A path of the picture: "series" (a data series) or "dashed" (a reference
// line or its legend swatch), its stroke and its runs of points.
struct Drawn {
    std::string kind, stroke;
    std::vector<Stroke> runs;
};

// The paths of an SVG plot; empty when python3 is missing.
std::vector<Drawn> drawn(const std::string& file) {
    std::vector<Drawn> paths;
    const std::string script = fs::path(__FILE__).parent_path() / "svg_series.py";
    FILE* pipe = popen(("python3 " + quote(script) + " --lines " + quote(file) + " 2>/dev/null").c_str(), "r");
    if (!pipe) return paths;
    std::string text;
    char buffer[8192];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
    for (const std::string& line : lines(text)) {
        std::istringstream in(line);
        Drawn d;
        in >> d.kind >> d.stroke;
        d.runs.emplace_back();
        for (std::string word; in >> word;) {
            if (word == "|") {
                d.runs.emplace_back();
                continue;
            }
            double x = 0, y = 0;
            if (std::sscanf(word.c_str(), "%lf,%lf", &x, &y) == 2) d.runs.back().points.push_back({x, y});
        }
        paths.push_back(d);
    }
    return paths;
}

std::vector<Drawn> ofKind(const std::vector<Drawn>& all, const std::string& kind) {
    std::vector<Drawn> found;
    for (const Drawn& d : all)
        if (d.kind == kind) found.push_back(d);
    return found;
}

bool havePython() { return std::system("python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") == 0; }

// A stereo-or-more file of sines at amplitudes per channel, each silent
// where `silentUntil` (seconds) says.
std::vector<float> sine(double seconds, double a, double silentUntil = 0.0, double hz = 997.0) {
    std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        x[i] = t < silentUntil ? 0.0f : static_cast<float>(a * std::sin(2.0 * M_PI * hz * t));
    }
    return x;
}

using PlotView = CliTest;

// LF at -6 dBFS after a silent second, RF at -20 dBFS, C silent throughout:
// both drawn panels read one scale (the 14 dB between their peaks is as far
// as 14 dB inside LF's panel), LF's lines start where its sound starts, and
// C has no line at all (only its shaded "silent").
TEST_F(PlotView, OneScaleForEveryChannelAndSilenceAsAGap) {
    REQUIRE_PLUGIN("Pello1_1");
    if (!havePython()) GTEST_SKIP() << "python3 is not installed";
    writeAudio(path("m.wav"), {sine(3.0, 0.5, 1.0), sine(3.0, 0.1), std::vector<float>(3 * 48000, 0.0f)});
    const Result r = run({"meter", path("m.wav"), "--every", "0.1", "--window", "--no-loudness", "--plot",
                          path("p.svg")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<Drawn> series = ofKind(drawn(path("p.svg")), "series");
    ASSERT_EQ(series.size(), 4u);  // peak and RMS of LF and RF; none for C
    // Steady levels: every point of a run at one y.
    const auto level = [](const Drawn& d) { return d.runs.front().points.back().second; };
    const double lfPeak = level(series[0]), lfRms = level(series[1]);
    const double rfPeak = level(series[2]) - kPanelStep;  // in LF's panel's frame
    const double pixelsPerDb = (lfRms - lfPeak) / (20.0 * std::log10(std::sqrt(2.0)));
    ASSERT_GT(pixelsPerDb, 1.0);
    EXPECT_NEAR((rfPeak - lfPeak) / pixelsPerDb, 20.0 * std::log10(0.5 / 0.1), 0.2);
    // LF is silent for the first second: a gap, no line along the floor.
    for (const Drawn* d : {&series[0], &series[1]}) {
        ASSERT_EQ(d->runs.size(), 1u);
        EXPECT_NEAR(d->runs.front().points.front().first, kPlotLeft + (kPlotRight - kPlotLeft) / 3.0, 1.0);
    }
}

// A steady sine checked against a target at its own short-term loudness and
// a ceiling at its own peak: the dashed lines lie on the traces. Overs of
// the ceiling are marked (red bars) only where there are some.
TEST_F(PlotView, TargetAndCeilingLinesWhereTheFiguresAre) {
    REQUIRE_PLUGIN("Pello1_1");
    if (!havePython()) GTEST_SKIP() << "python3 is not installed";
    writeAudio(path("s.wav"), {sine(4.0, 0.5), sine(4.0, 0.5)});
    const Result first = run({"meter", path("s.wav"), "--every", "0.5", "--json"});
    ASSERT_EQ(first.code, 0) << first.err;
    const json f = json::parse(first.out)["files"][0];
    const double shortTerm = f["series"].back()["short_term_lufs"].get<double>();
    const double peak = f["channels"][0]["peak_db"].get<double>();
    char target[32], ceiling[32];
    std::snprintf(target, sizeof target, "%.4f", shortTerm);
    std::snprintf(ceiling, sizeof ceiling, "%.4f", peak + 0.0001);  // just above: no overs
    const Result r = run({"meter", path("s.wav"), "--every", "0.5", "--check-target", target, "--check-tolerance", "1",
                          "--check-true-peak", ceiling, "--plot", path("p.svg")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<Drawn> all = drawn(path("p.svg"));
    const std::vector<Drawn> series = ofKind(all, "series"), dashed = ofKind(all, "dashed");
    ASSERT_EQ(series.size(), 6u);  // peak, RMS of two channels; momentary, short-term
    std::vector<double> lines;     // the y of each dashed line across the plot, not the legend's swatches
    for (const Drawn& d : dashed)
        if (d.runs.front().points.front().first == kPlotLeft) lines.push_back(d.runs.front().points.front().second);
    ASSERT_EQ(lines.size(), 3u);  // a ceiling on each channel, the target on the loudness
    EXPECT_NEAR(lines[0], series[0].runs.back().points.back().second, 0.5);
    EXPECT_NEAR(lines[1], series[2].runs.back().points.back().second, 0.5);
    EXPECT_NEAR(lines[2], series[5].runs.back().points.back().second, 0.5);
    const std::string red = "fill:rgb(85%,0%,0%)";
    EXPECT_EQ(slurp(path("p.svg")).find(red), std::string::npos);

    std::snprintf(ceiling, sizeof ceiling, "%.4f", peak - 3.0);
    const Result over = run({"meter", path("s.wav"), "--every", "0.5", "--check-true-peak", ceiling, "--plot",
                             path("over.svg")});
    EXPECT_EQ(over.code, 3) << over.err;
    EXPECT_NE(slurp(path("over.svg")).find(red), std::string::npos);
}

// Levels of three tracks: each track's level is a segment of its own, never
// joined to the next track's, and a channel silent in a track has none there.
TEST_F(PlotView, EachTrackIsASegmentOfItsOwn) {
    REQUIRE_PLUGIN("TOLV2_1");
    if (!havePython()) GTEST_SKIP() << "python3 is not installed";
    std::vector<std::string> args = {"level", "--no-loudness", "-o", path("out"), "--plot", path("level.svg")};
    for (int t = 0; t < 3; ++t) {
        Planar p;
        for (int c = 0; c < 6; ++c) p.push_back(sine(0.5, 0.05 * (t + 1) * (c + 1) / 6.0, 0.0, 200.0 + 100.0 * c));
        if (t == 1) p[3].assign(p[3].size(), 0.0f);  // no LFE in the second track
        const std::string file = path("t" + std::to_string(t + 1) + ".wav");
        writeAudio(file, p);
        args.push_back(file);
    }
    const Result r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<Drawn> series = ofKind(drawn(path("level.svg")), "series");
    ASSERT_EQ(series.size(), 6u * 3u);  // RMS before, after and the gain per channel
    // Track n spans n -+ 0.35 on an axis from 0.5 to 3.5.
    const auto trackOf = [](double x) { return 0.5 + (x - kPlotLeft) / (kPlotRight - kPlotLeft) * 3.0; };
    for (std::size_t i = 0; i < series.size(); ++i) {
        SCOPED_TRACE("series " + std::to_string(i));
        const bool lfe = i / 3 == 3;
        ASSERT_EQ(series[i].runs.size(), lfe ? 2u : 3u);
        for (const Stroke& run : series[i].runs) {
            const double from = trackOf(run.points.front().first), to = trackOf(run.points.back().first);
            EXPECT_NEAR(to - from, 0.7, 0.01);
            EXPECT_EQ(std::round(from), std::round(to));
        }
        if (lfe) {
            EXPECT_NEAR(trackOf(series[i].runs[1].points.front().first), 3.0 - 0.35, 0.01);
        }
    }
}

// level's target and ceiling (set by --target and --true-peak): dashed lines
// on the programme's loudness after levelling and on the true peaks after,
// here made to meet them.
TEST_F(PlotView, LevelTargetAndCeilingLines) {
    if (!havePython()) GTEST_SKIP() << "python3 is not installed";
    quillfen::cli::LevelReport report;
    report.sampleRate = kRate;
    report.targetLufs = -23.0;
    report.ceilingDbtp = -1.0;
    for (int t = 1; t <= 2; ++t) {
        quillfen::cli::LevelTrack track;
        track.number = t;
        track.loudness = true;
        for (const char* name : {"LF", "RF"}) {
            quillfen::cli::LevelChannel ch;
            ch.name = name;
            ch.measuredRmsDb = -30.0 - t, ch.rmsAfterDb = -20.0, ch.gainDb = 10.0 + t;
            track.channels.push_back(ch);
        }
        for (quillfen::cli::LoudnessResult* r : {&track.before, &track.after}) {
            r->hasProgramme = true;
            r->truePeakDb = {-1.0, -4.0};
        }
        track.before.programme.integrated = -33.0;
        track.after.programme.integrated = -23.0;
        report.tracks.push_back(track);
    }
    quillfen::cli::writePlot(quillfen::cli::levelPlot(report), path("level.svg"));
    const std::vector<Drawn> all = drawn(path("level.svg"));
    const std::vector<Drawn> series = ofKind(all, "series");
    std::vector<double> lines;
    for (const Drawn& d : ofKind(all, "dashed"))
        if (d.runs.front().points.front().first == kPlotLeft) lines.push_back(d.runs.front().points.front().second);
    // Per channel RMS before, after, true peak after and gain; before and after on the loudness panel.
    ASSERT_EQ(series.size(), 2u * 4u + 2u);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NEAR(lines[0], series[2].runs.front().points.front().second, 0.5);  // LF's true peak after at -1
    // RF's true peak after, at -4, 3 dB below its ceiling on the scale LF's -1 and -20 give.
    const double pixelsPerDb = (series[1].runs.front().points.front().second - lines[0]) / 19.0;
    EXPECT_NEAR(series[6].runs.front().points.front().second, lines[1] + 3.0 * pixelsPerDb, 0.5);
    EXPECT_NEAR(lines[2], series[9].runs.front().points.front().second, 0.5);  // loudness after at -23
}

// Times on the x axis: seconds up to a minute, m:ss past it (h:mm:ss from an
// hour), on steps a clock reads.
TEST(PlotTime, LabelsOverAMinuteReadAsMinutes) {
    struct Case {
        double seconds;
        bool minutes, hours;
        const char* text;
    } cases[] = {{0.0, true, false, "0:00"},       {65.0, true, false, "1:05"}, {600.0, true, false, "10:00"},
                 {3723.0, true, false, "1:02:03"}, {59.6, true, false, "1:00"}, {900.0, true, true, "0:15:00"},
                 {2.5, false, false, "2.5"}};
    for (const Case& c : cases) EXPECT_EQ(quillfen::cli::timeText(c.seconds, c.minutes, c.hours), c.text) << c.seconds;

    const auto labels = [](double seconds) {
        quillfen::cli::MeterFile file;
        file.sampleRate = 48000.0;
        file.frames = static_cast<int64_t>(seconds * 48000.0);
        file.end.frame = file.frames;
        file.end.channels = {{"LF", -20.0, -23.0}};
        file.series.push_back(file.end);
        file.series.front().frame /= 2;
        return quillfen::cli::xTickLabels(quillfen::cli::meterPlot(file));
    };
    EXPECT_EQ(labels(50.0), (std::vector<std::string>{"0", "5", "10", "15", "20", "25", "30", "35", "40", "45", "50"}));
    EXPECT_EQ(labels(90.0), (std::vector<std::string>{"0:00", "0:10", "0:20", "0:30", "0:40", "0:50", "1:00", "1:10",
                                                      "1:20", "1:30"}));
    const std::vector<std::string> hour = labels(2.5 * 3600.0);
    ASSERT_FALSE(hour.empty());
    for (const std::string& l : hour) EXPECT_TRUE(std::regex_match(l, std::regex("[0-9]+:[0-5][0-9]:00"))) << l;
    EXPECT_EQ(hour[1], "0:15:00");
}

}  // namespace
}  // namespace qftest
