// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of a meter or level run, drawn with cairo: SVG or PNG by the
// file's extension. One panel per channel stacked top to bottom, all panels
// on the same x axis; each series is a line (with a dot at each point when the
// points are few enough to tell apart).
//
// In the SVG every series is exactly one stroked path with round line caps,
// and nothing else is drawn with round caps: a script can count the series.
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
};

struct PlotPanel {
    std::string title;  // the channel name, drawn at the panel's left
    std::vector<PlotSeries> series;
    std::string unit;  // of the y axis when not the chart's yLabel
};

struct Chart {
    std::string title;
    std::string xLabel, yLabel;
    bool integerTicks = false;  // x is a track number: ticks on whole numbers
    std::vector<PlotPanel> panels;
    int width = 1200;  // pixels (points in the SVG)
};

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

// The pictures of the two commands: per channel peak and RMS over time (and
// a panel of the programme's short-term loudness when it was measured); per
// track and channel the level before and after levelling and the gain.
Chart meterPlot(const MeterFile& file);
Chart levelPlot(const LevelReport& report);

}  // namespace quillfen::cli
