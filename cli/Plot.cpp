// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plot.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <new>

#include "Errors.h"
#include "Lowercase.h"
#include "SafeFiles.h"
#include "TextFiles.h"

namespace quillfen::cli {

namespace {

// Layout in pixels.
constexpr int kTop = 60, kPanelHeight = 170, kBottom = 50;
constexpr double kLeft = 110.0, kRight = 190.0;  // the legend sits at the right
constexpr double kPanelGap = 22.0;
constexpr double kLineWidth = 1.6;
// Dots at each point up to this many points on a line; past it they would
// only thicken the line.
constexpr std::size_t kMaxDots = 120;

struct Rgb {
    double r, g, b;
};
// Colour-blind safe palette (Okabe and Ito).
constexpr Rgb kPalette[] = {{0.0, 0.447, 0.698}, {0.835, 0.369, 0.0},   {0.0, 0.620, 0.451},   {0.8, 0.475, 0.655},
                            {0.902, 0.624, 0.0}, {0.337, 0.706, 0.914}, {0.941, 0.894, 0.259}, {0.0, 0.0, 0.0}};

const Rgb& colour(int index) {
    return kPalette[static_cast<std::size_t>(index) % (sizeof kPalette / sizeof kPalette[0])];
}

// Called from inside cairo, which an exception must not cross: a failed
// allocation goes back as cairo's own status.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        return CAIRO_STATUS_NO_MEMORY;
    }
    return CAIRO_STATUS_SUCCESS;
}

// A round step for about `count` ticks over `span`: 1, 2 or 5 times a power of ten.
double niceStep(double span, int count) {
    const double raw = span / std::max(1, count);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * power) return m * power;
    return 10.0 * power;
}

std::string tickText(double v) {
    char text[32];
    if (std::fabs(v) < 1e-9) v = 0.0;  // no "-0"
    if (std::fabs(v - std::round(v)) < 1e-9) std::snprintf(text, sizeof text, "%.0f", v);
    else std::snprintf(text, sizeof text, "%g", v);
    return text;
}

void textAt(cairo_t* cr, const std::string& text, double x, double y, double alignX) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_move_to(cr, x - alignX * e.x_advance, y);
    cairo_show_text(cr, text.c_str());
}

// A span of values on one axis.
struct Range {
    double min, max;
};

// One x range for every panel; a track axis gets half a track of room at
// each end.
Range xRange(const Chart& chart) {
    double xMin = INFINITY, xMax = -INFINITY;
    for (const PlotPanel& p : chart.panels)
        for (const PlotSeries& s : p.series)
            for (double x : s.x) {
                xMin = std::min(xMin, x);
                xMax = std::max(xMax, x);
            }
    if (!std::isfinite(xMin)) xMin = 0.0, xMax = 1.0;
    if (chart.integerTicks) xMin -= 0.5, xMax += 0.5;
    if (xMax <= xMin) xMax = xMin + 1.0;
    return {xMin, xMax};
}

// A panel's y range: its finite values with 8 % (at least 1) of room above
// and below.
Range yRange(const PlotPanel& panel) {
    double yMin = INFINITY, yMax = -INFINITY;
    for (const PlotSeries& s : panel.series)
        for (double y : s.y)
            if (std::isfinite(y)) {
                yMin = std::min(yMin, y);
                yMax = std::max(yMax, y);
            }
    if (!std::isfinite(yMin)) yMin = -1.0, yMax = 1.0;
    const double pad = std::max(1.0, 0.08 * (yMax - yMin));
    yMin -= pad;
    yMax += pad;
    return {yMin, yMax};
}

// Where a panel's values land in the picture.
struct PanelFrame {
    double left, right, top, bottom;  // pixels
    Range x, y;
    double px(double v) const { return left + (v - x.min) / (x.max - x.min) * (right - left); }
    double py(double v) const { return bottom - (v - y.min) / (y.max - y.min) * (bottom - top); }
};

// Grid lines and tick labels.
void drawGrid(cairo_t* cr, const PanelFrame& f, double xStep) {
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    const double yStep = niceStep(f.y.max - f.y.min, 6);
    cairo_set_font_size(cr, 11);
    for (double y = std::ceil(f.y.min / yStep) * yStep; y <= f.y.max; y += yStep) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, f.left, f.py(y));
        cairo_line_to(cr, f.right, f.py(y));
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
        textAt(cr, tickText(y), f.left - 6, f.py(y) + 4, 1.0);
    }
    for (double x = std::ceil(f.x.min / xStep) * xStep; x <= f.x.max; x += xStep) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, f.px(x), f.top);
        cairo_line_to(cr, f.px(x), f.bottom);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
        textAt(cr, tickText(x), f.px(x), f.bottom + 13, 0.5);
    }
}

// The series, each one stroked path with round caps, clipped to the frame.
void drawSeries(cairo_t* cr, const PlotPanel& panel, const PanelFrame& f) {
    cairo_save(cr);
    cairo_rectangle(cr, f.left, f.top, f.right - f.left, f.bottom - f.top);
    cairo_clip(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, kLineWidth);
    for (const PlotSeries& s : panel.series) {
        const Rgb& c = colour(s.colour);
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
        cairo_new_path(cr);
        bool pen = false;
        const std::size_t n = std::min(s.x.size(), s.y.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::isfinite(s.y[i])) {
                pen = false;
                continue;
            }
            if (pen) cairo_line_to(cr, f.px(s.x[i]), f.py(s.y[i]));
            else cairo_move_to(cr, f.px(s.x[i]), f.py(s.y[i]));
            pen = true;
        }
        if (n <= kMaxDots)
            for (std::size_t i = 0; i < n; ++i)
                if (std::isfinite(s.y[i])) {
                    cairo_new_sub_path(cr);
                    cairo_arc(cr, f.px(s.x[i]), f.py(s.y[i]), 2.2, 0, 2 * M_PI);
                }
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

// Legend: filled swatches, never stroked.
void drawLegend(cairo_t* cr, const PlotPanel& panel, const PanelFrame& f) {
    cairo_set_font_size(cr, 11);
    for (std::size_t si = 0; si < panel.series.size(); ++si) {
        const Rgb& c = colour(panel.series[si].colour);
        const double y = f.top + 8 + 18.0 * static_cast<double>(si);
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
        cairo_rectangle(cr, f.right + 14, y, 18, 4);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        textAt(cr, panel.series[si].name, f.right + 38, y + 6, 0.0);
    }
}

// Panel `index`: grid, frame, its title and unit, the series and the legend.
void drawPanel(cairo_t* cr, const Chart& chart, std::size_t index, Range x, double xStep) {
    const PlotPanel& panel = chart.panels[index];
    const double top = kTop + static_cast<double>(index) * kPanelHeight, bottom = top + kPanelHeight - kPanelGap;
    const PanelFrame f{kLeft, chart.width - kRight, top, bottom, x, yRange(panel)};
    drawGrid(cr, f, xStep);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_rectangle(cr, f.left, top, f.right - f.left, bottom - top);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 14);
    textAt(cr, panel.title, 12, top + 16, 0.0);
    cairo_set_font_size(cr, 10);
    textAt(cr, panel.unit.empty() ? chart.yLabel : panel.unit, 12, top + 32, 0.0);
    drawSeries(cr, panel, f);
    drawLegend(cr, panel, f);
}

void draw(cairo_t* cr, const Chart& chart, int height) {
    const double width = chart.width;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    const Range x = xRange(chart);
    const double plotLeft = kLeft, plotRight = width - kRight;

    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 16);
    textAt(cr, chart.title, width / 2.0, 28, 0.5);

    const double xStep = chart.integerTicks ? std::max(1.0, niceStep(x.max - x.min, 12)) : niceStep(x.max - x.min, 10);
    for (std::size_t pi = 0; pi < chart.panels.size(); ++pi) drawPanel(cr, chart, pi, x, xStep);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 12);
    textAt(cr, chart.xLabel, (plotLeft + plotRight) / 2.0, height - 14, 0.5);
}

void check(cairo_status_t status, const char* what) {
    if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
    if (status != CAIRO_STATUS_SUCCESS)
        throw ProcessingError(std::string("plot: ") + what + ": " + cairo_status_to_string(status));
}

}  // namespace

PlotFormat plotFormat(const std::string& path, const char* option) {
    const std::string ext = lower(std::filesystem::path(path).extension().string());
    if (ext == ".svg") return PlotFormat::Svg;
    if (ext == ".png") return PlotFormat::Png;
    throw UsageError(std::string(option) + " " + path + ": the name ends in .svg or .png");
}

int plotHeight(int panels) { return kTop + kPanelHeight * std::max(1, panels) + kBottom; }

std::string renderPlot(const Chart& chart, PlotFormat format) {
    const int height = plotHeight(static_cast<int>(chart.panels.size()));
    return renderPicture(chart.width, height, format, [&](cairo_t* cr) { draw(cr, chart, height); });
}

std::string renderPicture(int width, int height, PlotFormat format, const std::function<void(cairo_t*)>& paint) {
    std::string bytes;
    {
        cairo_surface_t* surface = format == PlotFormat::Svg
                                       ? cairo_svg_surface_create_for_stream(appendToString, &bytes, width, height)
                                       : cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owner(surface, cairo_surface_destroy);
        check(cairo_surface_status(surface), "cannot create the surface");
        cairo_t* cr = cairo_create(surface);
        paint(cr);
        const cairo_status_t drawn = cairo_status(cr);
        cairo_destroy(cr);
        check(drawn, "cannot draw");
        if (format == PlotFormat::Png)
            check(cairo_surface_write_to_png_stream(surface, appendToString, &bytes), "cannot encode the PNG");
        cairo_surface_finish(surface);  // the SVG is complete only now
        check(cairo_surface_status(surface), "cannot finish the picture");
    }
    // With no cairo object left, the font caches cairo and fontconfig keep
    // for the life of the process are released: a leak checker sees none,
    // and the next picture builds them again.
    cairo_debug_reset_static_data();
    FcFini();
    return bytes;
}

void writePlot(const Chart& chart, const std::string& path, bool noClobber) {
    writeTextFile(resolveOutput(path), renderPlot(chart, plotFormat(path)), noClobber);
}

Chart meterPlot(const MeterFile& file) {
    Chart chart;
    chart.title = std::filesystem::path(file.path).filename().string() + ": peak and average RMS since the start";
    chart.xLabel = "time (s)";
    chart.yLabel = "dB";
    std::vector<const MeterReadout*> rows;
    for (const MeterReadout& r : file.series) rows.push_back(&r);
    rows.push_back(&file.end);
    for (std::size_t c = 0; c < file.end.channels.size(); ++c) {
        PlotPanel panel{file.end.channels[c].name, {{"peak", 1, {}, {}}, {"avg. RMS", 0, {}, {}}}, ""};
        for (const MeterReadout* r : rows) {
            const double t = static_cast<double>(r->frame) / file.sampleRate;
            panel.series[0].x.push_back(t);
            panel.series[0].y.push_back(r->channels[c].peakDb);
            panel.series[1].x.push_back(t);
            panel.series[1].y.push_back(r->channels[c].rmsDb);
        }
        chart.panels.push_back(std::move(panel));
    }
    if (file.loudness && file.figures.hasProgramme) {
        PlotPanel panel{"Loudness", {{"short-term", 2, {}, {}}}, "LUFS"};
        for (const ShortTermPoint& p : file.figures.shortTerm) {
            panel.series[0].x.push_back(static_cast<double>(p.frame) / file.sampleRate);
            panel.series[0].y.push_back(p.lufs);
        }
        chart.panels.push_back(std::move(panel));
    }
    return chart;
}

Chart levelPlot(const LevelReport& report) {
    Chart chart;
    chart.title = "Levelled programme: " + std::to_string(report.tracks.size()) + " tracks";
    chart.xLabel = "track";
    chart.yLabel = "dB";
    chart.integerTicks = true;
    const std::size_t channels = report.tracks.empty() ? 0 : report.tracks.front().channels.size();
    for (std::size_t c = 0; c < channels; ++c) {
        const std::string& name = report.tracks.front().channels[c].name;
        const bool gained = std::isfinite(report.tracks.front().channels[c].lGainDb);
        PlotPanel panel{name, {{"RMS before", 0, {}, {}}, {"RMS after", 2, {}, {}}}, ""};
        if (gained) panel.series.push_back({"gain", 1, {}, {}});
        for (const LevelTrack& t : report.tracks) {
            if (c >= t.channels.size()) continue;
            const LevelChannel& ch = t.channels[c];
            const double x = t.number;
            // Silence (the meters' floor) is left out rather than drawn at -110.
            panel.series[0].x.push_back(x);
            panel.series[0].y.push_back(ch.measuredRmsDb > -109.0 ? ch.measuredRmsDb : NAN);
            panel.series[1].x.push_back(x);
            panel.series[1].y.push_back(ch.rmsAfterDb > -109.0 ? ch.rmsAfterDb : NAN);
            if (gained) {
                panel.series[2].x.push_back(x);
                panel.series[2].y.push_back(ch.measuredRmsDb > -109.0 ? ch.gainDb : NAN);
            }
        }
        chart.panels.push_back(std::move(panel));
    }
    return chart;
}

}  // namespace quillfen::cli
