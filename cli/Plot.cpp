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

// A step of a time axis over a minute: whole seconds and minutes that a clock
// reads well (10 s, 15 s, 30 s, 1, 2, 5, 10, 15, 30 minutes, hours).
double timeStep(double span, int count) {
    const double raw = span / std::max(1, count);
    for (double step : {10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0})
        if (raw <= step) return step;
    return 3600.0 * std::ceil(raw / 3600.0);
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
    double step = 0.0;  // between ticks; 0: a round step for about six
    bool valid() const { return max > min; }
    double tickStep() const { return step > 0.0 ? step : niceStep(max - min, 6); }
};

// One x range for every panel; a track axis runs from half a track before
// the first to half a track after the last, a time axis starts at 0.
Range xRange(const Chart& chart) {
    double xMin = INFINITY, xMax = -INFINITY;
    for (const PlotPanel& p : chart.panels)
        for (const PlotSeries& s : p.series)
            for (double x : s.x) {
                xMin = std::min(xMin, x);
                xMax = std::max(xMax, x);
            }
    if (!std::isfinite(xMin)) xMin = 0.0, xMax = 1.0;
    if (chart.timeAxis) xMin = 0.0;
    // Half a track either side of the first and last (whose segments lie
    // within them).
    if (chart.integerTicks) xMin = std::round(xMin) - 0.5, xMax = std::round(xMax) + 0.5;
    if (xMax <= xMin) xMax = xMin + 1.0;
    return {xMin, xMax};
}

// The lowest and highest finite values of the series on one side of a panel
// and of its reference lines, widened by `into`.
void extent(const PlotPanel& panel, bool right, Range& into) {
    for (const PlotSeries& s : panel.series)
        if (s.rightAxis == right)
            for (double y : s.y)
                if (std::isfinite(y)) {
                    into.min = std::min(into.min, y);
                    into.max = std::max(into.max, y);
                }
    if (!right)
        for (const PlotLine& l : panel.lines) {
            into.min = std::min(into.min, l.y);
            into.max = std::max(into.max, l.y);
        }
}

// An axis over `values` with room above and below, its ends on round steps.
// A level scale (dBFS) ends at 0 unless something lies at or near it; a gain
// scale always holds 0. With nothing to show: -60 to 0 for levels, else -1 to 1.
Range roundAxis(Range values, bool levels, bool gains) {
    if (!(values.max >= values.min)) return levels ? Range{-60.0, 0.0} : Range{-1.0, 1.0};
    if (gains) values = {std::min(values.min, 0.0), std::max(values.max, 0.0)};
    const double pad = std::max(1.0, 0.06 * (values.max - values.min));
    double low = values.min - pad, high = values.max + pad;
    if (levels && high <= 0.0) high = 0.0;  // a figure near 0 dBFS keeps room above it
    const double step = niceStep(high - low, 6);
    low = std::floor(low / step) * step;
    high = std::ceil(high / step) * step;
    if (levels) high = std::max(high, 0.0);
    return {low, high, step};
}

// Where a panel's values land in the picture.
struct PanelFrame {
    double left, right, top, bottom;  // pixels
    Range x, y;
    Range yRight;  // the right-hand axis; not valid() when the panel has none
    double px(double v) const { return left + (v - x.min) / (x.max - x.min) * (right - left); }
    double py(double v) const { return bottom - (v - y.min) / (y.max - y.min) * (bottom - top); }
    double pyRight(double v) const { return bottom - (v - yRight.min) / (yRight.max - yRight.min) * (bottom - top); }
};

// How the x axis is ticked and labelled.
struct XTicks {
    double step;
    bool minutes;  // m:ss labels
    bool hours;    // h:mm:ss labels
};

XTicks xTicks(const Chart& chart, Range x) {
    const bool minutes = chart.timeAxis && x.max > 60.0;
    const double span = x.max - x.min;
    return {chart.integerTicks ? std::max(1.0, niceStep(span, 12))
            : minutes          ? timeStep(span, 10)
                               : niceStep(span, 10),
            minutes, minutes && x.max >= 3600.0};
}

// The x values of the ticks from the left of the axis.
std::vector<double> xTickValues(Range x, XTicks xt) {
    std::vector<double> ticks;
    for (double v = std::ceil(x.min / xt.step - 1e-9) * xt.step; v <= x.max + 1e-9 * xt.step; v += xt.step)
        ticks.push_back(v);
    return ticks;
}

std::string xTickText(double v, XTicks xt) { return xt.minutes ? timeText(v, true, xt.hours) : tickText(v); }

void drawYTicks(cairo_t* cr, const PanelFrame& f, const Rgb& rightColour) {
    const double yStep = f.y.tickStep();
    for (double y = std::ceil(f.y.min / yStep - 1e-9) * yStep; y <= f.y.max + 1e-9 * yStep; y += yStep) {
        cairo_set_source_rgb(cr, std::fabs(y) < 1e-9 ? 0.7 : 0.88, std::fabs(y) < 1e-9 ? 0.7 : 0.88, 0.88);
        cairo_move_to(cr, f.left, f.py(y));
        cairo_line_to(cr, f.right, f.py(y));
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
        textAt(cr, tickText(y), f.left - 6, f.py(y) + 4, 1.0);
    }
    if (!f.yRight.valid()) return;
    const double rStep = f.yRight.tickStep();
    // In the colour of the series drawn on it.
    cairo_set_source_rgb(cr, rightColour.r, rightColour.g, rightColour.b);
    for (double y = std::ceil(f.yRight.min / rStep - 1e-9) * rStep; y <= f.yRight.max + 1e-9 * rStep; y += rStep) {
        cairo_move_to(cr, f.right, f.pyRight(y));
        cairo_line_to(cr, f.right + 4, f.pyRight(y));
        cairo_stroke(cr);
        std::string label = y > 1e-9 ? "+" : "";
        label += tickText(y);
        textAt(cr, label, f.right + 6, f.pyRight(y) + 4, 0.0);
    }
}

// Grid lines and tick labels.
void drawGrid(cairo_t* cr, const PanelFrame& f, XTicks xt, const Rgb& rightColour) {
    cairo_set_line_width(cr, 1.0);
    cairo_set_font_size(cr, 11);
    drawYTicks(cr, f, rightColour);
    for (double x : xTickValues(f.x, xt)) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, f.px(x), f.top);
        cairo_line_to(cr, f.px(x), f.bottom);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
        textAt(cr, xTickText(x, xt), f.px(x), f.bottom + 13, 0.5);
    }
}

// The silent stretches: shaded, and "silent" where there is room for it.
void drawSilence(cairo_t* cr, const PlotPanel& panel, const PanelFrame& f) {
    cairo_set_font_size(cr, 11);
    for (const PlotSpan& s : panel.silent) {
        const double a = std::max(f.left, f.px(s.from)), b = std::min(f.right, f.px(s.to));
        if (b <= a) continue;
        cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
        cairo_rectangle(cr, a, f.top, b - a, f.bottom - f.top);
        cairo_fill(cr);
        cairo_text_extents_t e;
        cairo_text_extents(cr, "silent", &e);
        if (b - a < e.x_advance + 8) continue;
        cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
        textAt(cr, "silent", (a + b) / 2.0, (f.top + f.bottom) / 2.0 + 4, 0.5);
    }
}

// A dashed horizontal line from x0 to x1 (a reference line or its swatch).
void dashed(cairo_t* cr, double x0, double x1, double y) {
    const double dash[] = {6.0, 4.0};
    cairo_set_source_rgb(cr, 0.75, 0.1, 0.1);
    cairo_set_dash(cr, dash, 2, 0.0);
    cairo_set_line_width(cr, 1.2);
    cairo_move_to(cr, x0, y);
    cairo_line_to(cr, x1, y);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
    cairo_set_line_width(cr, 1.0);
}

// The reference lines, dashed with butt caps; their labels are in the legend.
void drawLines(cairo_t* cr, const PlotPanel& panel, const PanelFrame& f) {
    for (const PlotLine& l : panel.lines) dashed(cr, f.left, f.right, f.py(l.y));
}

// The stretches over the ceiling: a red bar along the top of the panel, at
// least 5 pixels wide so that a single block shows.
constexpr double kOverBar = 8.0, kOverWidth = 5.0;

void drawOvers(cairo_t* cr, const PlotPanel& panel, const PanelFrame& f) {
    cairo_set_source_rgb(cr, 0.85, 0.0, 0.0);
    for (double x : panel.overs) {
        const double a = f.px(x - panel.oversWidth / 2.0), b = f.px(x + panel.oversWidth / 2.0);
        const double middle = (a + b) / 2.0, width = std::max(kOverWidth, b - a);
        cairo_rectangle(cr, std::max(f.left, middle - width / 2.0), f.top + 1.0, width, kOverBar);
    }
    cairo_fill(cr);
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
        const auto py = [&](double v) { return s.rightAxis ? f.pyRight(v) : f.py(v); };
        bool pen = false;
        const std::size_t n = std::min(s.x.size(), s.y.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::isfinite(s.y[i])) {
                pen = false;
                continue;
            }
            if (pen) cairo_line_to(cr, f.px(s.x[i]), py(s.y[i]));
            else cairo_move_to(cr, f.px(s.x[i]), py(s.y[i]));
            pen = true;
        }
        if (s.dots && n <= kMaxDots)
            for (std::size_t i = 0; i < n; ++i)
                if (std::isfinite(s.y[i])) {
                    cairo_new_sub_path(cr);
                    cairo_arc(cr, f.px(s.x[i]), py(s.y[i]), 2.2, 0, 2 * M_PI);
                }
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

// Legend: filled swatches, never stroked; the overs' a red bar.
void drawLegend(cairo_t* cr, const PlotPanel& panel, const PanelFrame& f) {
    cairo_set_font_size(cr, 11);
    const double x = f.right + (f.yRight.valid() ? 44 : 14);
    double y = f.top + 8;
    for (const PlotSeries& s : panel.series) {
        const Rgb& c = colour(s.colour);
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
        cairo_rectangle(cr, x, y, 18, 4);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        textAt(cr, s.name, x + 24, y + 6, 0.0);
        y += 18.0;
    }
    for (const PlotLine& l : panel.lines) {
        dashed(cr, x, x + 18, y + 2);
        cairo_set_source_rgb(cr, 0, 0, 0);
        textAt(cr, l.label, x + 24, y + 6, 0.0);
        y += 18.0;
    }
    if (panel.overs.empty()) return;
    cairo_set_source_rgb(cr, 0.85, 0.0, 0.0);
    cairo_rectangle(cr, x, y, 18, kOverBar);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    textAt(cr, panel.oversLabel, x + 24, y + 6, 0.0);
}

// The axes every panel of a chart reads alike: the levels of the panels that
// share one scale, and the gains (every panel's right-hand axis).
struct SharedAxes {
    Range levels, gains;  // not valid() when no panel has them
};

SharedAxes sharedAxes(const Chart& chart) {
    Range levels{INFINITY, -INFINITY}, gains{INFINITY, -INFINITY};
    bool anyLevels = false, anyGains = false;
    for (const PlotPanel& p : chart.panels) {
        if (p.sharedScale) {
            anyLevels = true;
            extent(p, false, levels);
        }
        if (std::any_of(p.series.begin(), p.series.end(), [](const PlotSeries& s) { return s.rightAxis; })) {
            anyGains = true;
            extent(p, true, gains);
        }
    }
    return {anyLevels ? roundAxis(levels, true, false) : Range{0.0, 0.0},
            anyGains ? roundAxis(gains, false, true) : Range{0.0, 0.0}};
}

// Panel `index`: grid, frame, its title and units, the silence, the series,
// the reference lines, the overs and the legend.
void drawPanel(cairo_t* cr, const Chart& chart, std::size_t index, Range x, XTicks xt, const SharedAxes& shared) {
    const PlotPanel& panel = chart.panels[index];
    const double top = kTop + static_cast<double>(index) * kPanelHeight, bottom = top + kPanelHeight - kPanelGap;
    Range left{INFINITY, -INFINITY};
    extent(panel, false, left);
    const auto right = std::find_if(panel.series.begin(), panel.series.end(),
                                    [](const PlotSeries& s) { return s.rightAxis; });
    const bool hasRight = right != panel.series.end();
    const Rgb& rightColour = colour(hasRight ? right->colour : 0);
    const PanelFrame f{kLeft,
                       chart.width - kRight,
                       top,
                       bottom,
                       x,
                       panel.sharedScale ? shared.levels : roundAxis(left, false, false),
                       hasRight ? shared.gains : Range{0.0, 0.0}};
    drawSilence(cr, panel, f);
    drawGrid(cr, f, xt, rightColour);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_rectangle(cr, f.left, top, f.right - f.left, bottom - top);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 14);
    textAt(cr, panel.title, 12, top + 16, 0.0);
    cairo_set_font_size(cr, 10);
    textAt(cr, panel.unit.empty() ? chart.yLabel : panel.unit, 12, top + 32, 0.0);
    if (hasRight) {
        cairo_set_source_rgb(cr, rightColour.r, rightColour.g, rightColour.b);
        textAt(cr, "right: " + panel.rightUnit, 12, top + 46, 0.0);
    }
    drawSeries(cr, panel, f);
    drawLines(cr, panel, f);
    drawOvers(cr, panel, f);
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

    const XTicks xt = xTicks(chart, x);
    const bool minutes = xt.minutes;
    const SharedAxes shared = sharedAxes(chart);
    for (std::size_t pi = 0; pi < chart.panels.size(); ++pi) drawPanel(cr, chart, pi, x, xt, shared);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 12);
    textAt(cr,
           chart.xLabel + (minutes          ? " (m:ss)"
                           : chart.timeAxis ? " (s)"
                                            : ""),
           (plotLeft + plotRight) / 2.0, height - 14, 0.5);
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

std::vector<std::string> xTickLabels(const Chart& chart) {
    const Range x = xRange(chart);
    const XTicks xt = xTicks(chart, x);
    std::vector<std::string> labels;
    for (double v : xTickValues(x, xt)) labels.push_back(xTickText(v, xt));
    return labels;
}

std::string timeText(double seconds, bool minutes, bool hours) {
    if (!minutes) return tickText(seconds);
    const long total = std::lround(seconds);
    char text[32];
    if (hours || total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace quillfen::cli
