// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of a meter or level run, drawn with cairo: SVG or PNG by the
// file's extension. One panel per channel stacked top to bottom, all panels
// on the same x axis; each series is a line (with a dot at each point when the
// points are few enough to tell apart). Level panels share one dBFS scale,
// its ticks on round steps with one at 0; silence is a gap, shaded and
// labelled, never a line at the meter's floor.
//
// In the SVG every series with a point to draw (not one silent throughout)
// is exactly one stroked path with round line caps, and nothing else is
// drawn with round caps: a script can count the series.
// Reference lines are dashed paths with butt caps, and the over marks filled
// red bars along the top of the panel.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Report.h"

typedef struct _cairo cairo_t;

namespace quillfen::cli {

struct PlotSeries {
    std::string name;          // legend text
    int colour = 0;            // index into the palette (cycled)
    std::vector<double> x, y;  // a y that is not finite breaks the line there
    bool rightAxis = false;    // on the panel's right-hand axis (gains), not its left
    bool dots = true;          // a dot at each point (when the points are few)
};

// A level a panel's values are read against (a loudness target, a true-peak
// ceiling): a dashed line across the panel with its label.
struct PlotLine {
    double y;
    std::string label;
};

// A stretch of the x axis where the panel's channel was silent.
struct PlotSpan {
    double from, to;
};

struct PlotPanel {
    std::string title;  // the channel name, drawn at the panel's left
    std::vector<PlotSeries> series;
    std::string unit;          // of the y axis when not the chart's yLabel
    std::string rightUnit;     // of the right-hand axis, for the series drawn on it
    bool sharedScale = false;  // one y range for all the chart's panels that have it (levels in dBFS)
    std::vector<PlotLine> lines;
    std::vector<PlotSpan> silent;  // shaded and labelled "silent"; every series has a gap there
    std::vector<double> overs;     // x of the middle of each stretch over the ceiling, marked at the top
    double oversWidth = 0.0;       // the width of each of those stretches in x
    std::string oversLabel;        // their legend text
};

struct Chart {
    std::string title;
    std::string xLabel, yLabel;
    bool integerTicks = false;  // x is a track number: ticks on whole numbers
    bool timeAxis = false;      // x is seconds from 0; over a minute the ticks read m:ss
    std::vector<PlotPanel> panels;
    int width = 1200;  // pixels (points in the SVG)
};

// A tick label of a time axis: seconds as "m:ss" ("1:05", "12:00", and
// "1:02:03" from an hour, or always with `hours`: "0:15:00") when `minutes`,
// else as a plain number ("2.5"). An axis that reaches an hour reads h:mm:ss
// throughout.
std::string timeText(double seconds, bool minutes, bool hours = false);
// The labels of the x axis's ticks, from the left, as the picture draws them.
std::vector<std::string> xTickLabels(const Chart& chart);

enum class PlotFormat { Svg, Png };
// By extension, ".svg" or ".png" (any case); throws UsageError otherwise,
// naming `option`.
PlotFormat plotFormat(const std::string& path, const char* option = "--plot");

// Height of a picture of `panels` panels, in pixels.
int plotHeight(int panels);

// Renders the picture into memory, in the format given.
std::string renderPlot(const Chart& chart, PlotFormat format);
// Any picture of width x height pixels (points in the SVG) that `draw`
// paints (background included), into memory. Throws ProcessingError when cairo fails.
std::string renderPicture(int width, int height, PlotFormat format, const std::function<void(cairo_t*)>& draw);
// Renders and writes it to `path` (a temporary name beside it, then renamed
// onto it; with `noClobber` never over an existing file). Throws ProcessingError when cairo fails or the file cannot be
// written.
void writePlot(const Chart& chart, const std::string& path, bool noClobber = false);

// The pictures of the two commands (PlotCharts.cpp): per channel peak and
// RMS over time (and a panel of the programme's loudness when it was
// measured); per track and channel the level before and after levelling and
// the gain, and the programme's loudness per track.
Chart meterPlot(const MeterFile& file);
Chart levelPlot(const LevelReport& report);

}  // namespace quillfen::cli
