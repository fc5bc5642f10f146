// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpmixMap.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "SafeFiles.h"
#include "TextFiles.h"

namespace quillfen::cli {
namespace {

// Runs a preset over the generated test material, measures where each panned position lands, and
// draws the result with cairo. writeUpmixMap chains the steps: measurePreset fills an
// UpmixFigures, renderUpmixMap draws it through renderPicture, and the picture is written to the
// path. The drawing helpers share one cairo context whose colour, line width, caps and joins carry
// over from one helper to the next, so a helper that sets caps or dashes puts them back before it
// ends. Position 0 is hard left throughout, and channels keep the order LF RF C LFE LS RS.
constexpr double kPi = 3.14159265358979323846;
constexpr int kWidth = 1120, kHeight = 600;
// The share panel and the circle, in pixels.
constexpr double kShareLeft = 80, kShareRight = 540, kShareTop = 112, kShareBottom = 440;
constexpr double kCircleX = 850, kCircleY = 290, kRadius = 165;
// Indexed by channel like kSpeakerColour and the share arrays, so all of them must keep one order;
// the loops below test for the LFE as the literal index 3.
const char* const kNames[kMeasureChannels] = {"LF", "RF", "C", "LFE", "LS", "RS"};

struct Rgb {
    double r, g, b;
};
// Okabe and Ito's colour-blind safe colours, one per speaker.
constexpr Rgb kSpeakerColour[kMeasureChannels] = {{0.0, 0.447, 0.698}, {0.835, 0.369, 0.0},   {0.0, 0.0, 0.0},
                                                  {0.6, 0.6, 0.6},     {0.337, 0.706, 0.914}, {0.902, 0.624, 0.0}};

void rgb(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// alignX is the fraction of the text's advance that lies left of x: 0 starts at x, 0.5 centres on
// it, 1 ends there. With an advance of 40 and x at 100, 0.5 starts the text at 80. The size is set
// before measuring because the extents depend on it. y is the baseline, which is why callers add 4
// to centre a label on a line.
void text(cairo_t* cr, const std::string& s, double x, double y, double alignX, double size) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - alignX * e.x_advance, y);
    cairo_show_text(cr, s.c_str());
    cairo_new_path(cr);  // no current point left for the next arc to join
}

// Hands over three doubles whatever fmt asks for, and snprintf ignores the surplus. fmt may
// therefore hold at most three conversions, all for doubles, and a result beyond 159 characters is
// cut; longer lines are joined from several calls.
std::string format(const char* fmt, double a, double b = 0.0, double c = 0.0) {
    char s[160];
    std::snprintf(s, sizeof s, fmt, a, b, c);
    return s;
}

// Spreads the positions evenly over the panel: position 4 gives 80 + 460 * 4 / 8 = 310.
double shareX(int position) { return kShareLeft + (kShareRight - kShareLeft) * position / (kPanPositions - 1); }
// Screen y grows downwards, so the share is taken off the bottom edge: 0.5 gives 440 - 328 * 0.5 =
// 276.
double shareY(double share) { return kShareBottom - (kShareBottom - kShareTop) * share; }

// One position where the LFE takes more than 0.1 % of the energy is enough to give it a curve and
// a legend entry.
bool lfeUsed(const UpmixFigures& f) {
    return std::any_of(f.positions.begin(), f.positions.end(),
                       [](const PositionFigures& p) { return p.share[3] > 1e-3; });
}

// Share of each speaker against the stereo position.
void drawShares(cairo_t* cr, const UpmixFigures& f) {
    cairo_set_line_width(cr, 1.0);
    // Grid first, so that the curves lie on top of it. Step 3 is a share of 0.6, at y 243.2,
    // labelled 60 %.
    for (int step = 0; step <= 5; ++step) {
        const double y = shareY(step / 5.0);
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, kShareLeft, y);
        cairo_line_to(cr, kShareRight, y);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
        text(cr, format("%.0f %%", 20.0 * step), kShareLeft - 8, y + 4, 1.0, 11);
    }
    // One label per position. With a larger kPanPositions the added entries would be null
    // pointers, from which text's std::string cannot be built, so this list has to grow with it.
    const char* const under[kPanPositions] = {"hard L", "", "", "", "centre", "", "", "", "hard R"};
    for (int p = 0; p < kPanPositions; ++p) {
        const double x = shareX(p);
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, x, kShareTop);
        cairo_line_to(cr, x, kShareBottom);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
        text(cr, std::to_string(p + 1), x, kShareBottom + 16, 0.5, 11);
        text(cr, under[p], x, kShareBottom + 30, 0.5, 11);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, "share of the energy per speaker", (kShareLeft + kShareRight) / 2, kShareTop - 14, 0.5, 13);
    text(cr, "stereo position of the source (panned at constant power)", (kShareLeft + kShareRight) / 2,
         kShareBottom + 50, 0.5, 12);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 2.2);
    const bool lfe = lfeUsed(f);
    double legendX = kShareLeft + 6;
    for (int c = 0; c < kMeasureChannels; ++c) {
        // Skipped before legendX moves on, so a missing LFE leaves no gap in the legend: LS then
        // follows C at 86 + 3 * 64 = 278.
        if (c == 3 && !lfe) continue;
        rgb(cr, kSpeakerColour[c]);
        // A single path per speaker, stroked once, keeps to one round-capped path per curve, which
        // is what a script counts in the SVG.
        for (int p = 0; p < kPanPositions; ++p) {
            if (p == 0) cairo_move_to(cr, shareX(p), shareY(f.positions[p].share[c]));
            else cairo_line_to(cr, shareX(p), shareY(f.positions[p].share[c]));
        }
        cairo_stroke(cr);
        // Legend along the top edge of the panel.
        cairo_rectangle(cr, legendX, kShareTop - 40, 18, 4);
        cairo_fill(cr);
        text(cr, kNames[c], legendX + 22, kShareTop - 35, 0.0, 12);
        legendX += 64;
    }
    // Back to cairo's default, so that the grid, ticks and outlines drawn later are not taken for
    // curves.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// Screen point of an azimuth (degrees, positive to the left) at radius r.
void polar(double azimuth, double r, double& x, double& y) {
    // Both terms are subtracted: x because positive azimuths go left, y because the screen's y
    // grows downwards and the front is at the top. LS at 110 degrees on the rim lands at about
    // (695, 346), left of the listener and slightly behind.
    x = kCircleX - r * std::sin(azimuth * kPi / 180.0);
    y = kCircleY - r * std::cos(azimuth * kPi / 180.0);
}

void drawCircleFrame(cairo_t* cr, double stage) {
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
    cairo_arc(cr, kCircleX, kCircleY, kRadius, 0, 2 * kPi);
    cairo_stroke(cr);
    const double dash[] = {3.0, 3.0};
    cairo_set_dash(cr, dash, 2, 0);
    // drawVectors places a point at kRadius * (1 - spread), so half the radius is exactly where
    // the spread is 0.5.
    cairo_arc(cr, kCircleX, kCircleY, kRadius / 2, 0, 2 * kPi);
    cairo_stroke(cr);
    // Zero dashes makes strokes solid again; without this the ticks and speaker outlines would be
    // dashed too.
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
    text(cr, "spread 0.5", kCircleX + 4, kCircleY + kRadius / 2 + 12, 0.0, 10);
    text(cr, "front", kCircleX, kCircleY - kRadius - 34, 0.5, 12);
    text(cr, "left", kCircleX - kRadius - 38, kCircleY + 4, 1.0, 12);
    text(cr, "right", kCircleX + kRadius + 38, kCircleY + 4, 0.0, 12);
    // The listener.
    cairo_arc(cr, kCircleX, kCircleY, 4, 0, 2 * kPi);
    cairo_fill(cr);
    // Where each position is meant to be: a tick outside the rim.
    for (int p = 0; p < kPanPositions; ++p) {
        double x0, y0, x1, y1;
        polar(intendedAzimuth(p, stage), kRadius + 4, x0, y0);
        polar(intendedAzimuth(p, stage), kRadius + 12, x1, y1);
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
        cairo_stroke(cr);
    }
    // The speakers: filled squares, bevelled outline, name outside.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
    for (int c = 0; c < kMeasureChannels; ++c) {
        // The LFE has no direction; its azimuth entry of 0 would put a square on top of C.
        if (c == 3) continue;
        double x, y, lx, ly;
        polar(kSpeakerAzimuth[c], kRadius, x, y);
        polar(kSpeakerAzimuth[c], kRadius + 26, lx, ly);
        rgb(cr, kSpeakerColour[c]);
        cairo_rectangle(cr, x - 7, y - 7, 14, 14);
        // Keeps the rectangle as the current path for the outline below; a plain fill would clear
        // it.
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_stroke(cr);
        text(cr, kNames[c], lx, ly + 4, 0.5, 12);
    }
    // The bevel marks the speaker squares for scripts, so it must not leak into later strokes.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
}

// The energy vector of each position, joined in order, numbered.
void drawVectors(cairo_t* cr, const UpmixFigures& f) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 1.4);
    cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
    for (int p = 0; p < kPanPositions; ++p) {
        double x, y;
        // A spread of 0.25 puts the point 123.75 pixels from the centre. A silent position has
        // spread 1 and falls on the centre itself.
        polar(f.positions[p].azimuth, kRadius * (1.0 - f.positions[p].spread), x, y);
        if (p == 0) cairo_move_to(cr, x, y);
        else cairo_line_to(cr, x, y);
    }
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    double placed[kPanPositions][2];  // where the numbers went
    for (int p = 0; p < kPanPositions; ++p) {
        double x, y;
        const double r = kRadius * (1.0 - f.positions[p].spread);
        polar(f.positions[p].azimuth, r, x, y);
        // From blue (hard left) to orange (hard right).
        const double t = static_cast<double>(p) / (kPanPositions - 1);
        // Linear mix of the LF and RF speaker colours: t is 0 at position 0, which gives LF's
        // blue, and 1 at the last one, which gives RF's orange. Position 4 is halfway, about
        // (0.42, 0.41, 0.35).
        cairo_set_source_rgb(cr, 0.835 * t, 0.447 * (1 - t) + 0.369 * t, 0.698 * (1 - t));
        cairo_arc(cr, x, y, 5, 0, 2 * kPi);
        cairo_fill(cr);
        // The number inside the circle, towards the listener; moved down
        // from an earlier one it would cover (two positions at one place).
        double nx, ny;
        // The clamp matters for points less than 16 pixels from the centre: a negative radius
        // would throw the number across to the opposite side.
        polar(f.positions[p].azimuth, std::max(0.0, r - 16), nx, ny);
        // Compares with the numbers already placed. A move down can run into one that was passed
        // before, hence the restart; it ends because ny only grows and the earlier numbers stay
        // put. Two numbers at the same spot with y 200 end up at 200 and 212, and a gap of 12 no
        // longer counts as covered.
        for (int q = 0; q < p; ++q)
            if (std::abs(placed[q][0] - nx) < 10 && std::abs(placed[q][1] - ny) < 11) {
                ny += 12;
                q = -1;  // look again from the first
            }
        placed[p][0] = nx;
        placed[p][1] = ny;
        text(cr, std::to_string(p + 1), nx, ny + 4, 0.5, 11);
    }
}

// Where the ambience is heard: a hollow diamond, marked A.
void drawAmbience(cairo_t* cr, const UpmixFigures& f) {
    double x, y;
    // Uses the vector's length directly, the same scale as 1 - spread for the panned points.
    // Ambience spread evenly around the listener sits near the centre, and so does silence, whose
    // length is 0.
    polar(f.ambience.azimuth, kRadius * f.ambience.length, x, y);
    cairo_set_source_rgb(cr, 0.0, 0.62, 0.45);
    cairo_set_line_width(cr, 2.0);
    cairo_move_to(cr, x, y - 8);
    cairo_line_to(cr, x + 8, y);
    cairo_line_to(cr, x, y + 8);
    cairo_line_to(cr, x - 8, y);
    cairo_close_path(cr);
    cairo_stroke(cr);
    text(cr, "A", x + 11, y + 4, 0.0, 12);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    text(cr, "A: the ambience (uncorrelated L and R)", kCircleX - kRadius - 60, kCircleY + kRadius + 44, 0.0, 11);
    text(cr, "1 ... 9: the panned source, hard left to hard right", kCircleX - kRadius - 60, kCircleY + kRadius + 60,
         0.0, 11);
}

// The stage is printed as the intended azimuth of the two ends, +30 and -30 by default, so it has
// to be the one the errors were measured against.
void drawFigures(cairo_t* cr, const UpmixFigures& f, double stage) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    const double x = kShareLeft, y = kHeight - 70;
    text(cr,
         format("panned sources: on average %.1f degrees (at most %.1f) from where the stereo pair puts them",
                f.meanError, f.maxError) +
             format(" (hard left %+.0f, centre 0, hard right %+.0f); mean spread %.3f", stage, -stage, f.meanSpread),
         x, y, 0.0, 12);
    text(cr,
         format("ambience (uncorrelated L and R): %.0f %% to LS + RS;   fold-down Lo %+.2f dB, r %.3f;",
                100.0 * f.ambienceToSurrounds, f.foldDown[0].levelDb, f.foldDown[0].correlation) +
             format("  Ro %+.2f dB, r %.3f;", f.foldDown[1].levelDb, f.foldDown[1].correlation) +
             format("   loudness %+.2f LU against the input", f.loudnessDifference),
         x, y + 20, 0.0, 12);
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
    text(cr,
         "Energy vectors on ITU-R BS.775 speakers (C 0, LF/RF 30, LS/RS 110 degrees) of pink noise panned to 9 "
         "positions; ticks on the rim: where the stereo pair puts each one.",
         x, y + 40, 0.0, 10);
    text(cr, "Levels with the preset's gain, before any loudness match.", x, y + 54, 0.0, 10);
}

}  // namespace

// The graph's output lags its input by latency frames, so the run is made longer by that much and
// the output is then read from that offset.
UpmixFigures measurePreset(Bundles& bundles, const presets::Preset& preset, const UpmixStages& stages) {
    const UpmixMaterial material = makeUpmixMaterial(kMapRate, kMapSegmentSeconds);
    UpmixGraph graph(bundles, preset, kMapRate, stages);
    const int64_t latency = graph.latency(), frames = material.frames();
    // The material, then the latency's worth of silence to flush the graph.
    std::vector<float> left(material.left), right(material.right);
    // At 48 kHz and 2 s a segment the material is 10 * 96000 = 960000 frames. With a latency of
    // 4096, for example, the buffers hold 964096.
    left.resize(static_cast<std::size_t>(frames + latency), 0.0f);
    right.resize(left.size(), 0.0f);
    std::array<std::vector<float>, kMeasureChannels> out;
    for (auto& o : out) o.resize(left.size());
    const float* in[2] = {left.data(), right.data()};
    float* outs[kMeasureChannels];
    for (int c = 0; c < kMeasureChannels; ++c) outs[c] = out[c].data();
    graph.process(in, outs, static_cast<int64_t>(left.size()));
    std::array<const float*, kMeasureChannels> aligned;
    // Skipping the latency leaves exactly `frames` readable samples per channel, the count passed
    // on below. The pointers refer into out, which must outlive the measurement.
    for (int c = 0; c < kMeasureChannels; ++c) aligned[c] = out[c].data() + latency;
    return measureUpmix(material, aligned, frames);
}

std::string renderUpmixMap(const presets::Preset& preset, const UpmixFigures& figures, PlotFormat format) {
    return renderPicture(kWidth, kHeight, format, [&](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // Chosen once for the whole picture, as text sets the size but not the face.
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_source_rgb(cr, 0, 0, 0);
        text(cr, "Preset " + preset.name + ": where a panned source lands", kWidth / 2.0, 28, 0.5, 17);
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        text(cr, preset.purpose, kWidth / 2.0, 48, 0.5, 12);
        drawShares(cr, figures);
        // measurePreset leaves measureUpmix's stage at its default, kFrontStage; the ticks here
        // and the caption in drawFigures must use the same one. The frame comes before the vectors
        // so that points and numbers lie over it.
        drawCircleFrame(cr, kFrontStage);
        drawVectors(cr, figures);
        drawAmbience(cr, figures);
        drawFigures(cr, figures, kFrontStage);
    });
}

void writeUpmixMap(Bundles& bundles, const presets::Preset& preset, const UpmixStages& stages, const std::string& path,
                   bool noClobber) {
    // Worked out before the measurement, so that a path rejected here costs no run of the graph.
    const PlotFormat format = plotFormat(path, "--map");
    const UpmixFigures figures = measurePreset(bundles, preset, stages);
    writeTextFile(resolveOutput(path), renderUpmixMap(preset, figures, format), noClobber);
}

}  // namespace quillfen::cli
