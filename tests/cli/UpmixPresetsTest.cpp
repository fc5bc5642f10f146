// SPDX-License-Identifier: GPL-3.0-or-later
// The shipped presets as a user runs them, and the placement map: every
// preset parses, is listed and upmixes a short file; the measured presets
// keep what they were chosen for when qfhost runs them on the bench's
// material; --map writes a PNG and an SVG that other programs read back.
#include <cairo.h>

#include <cmath>
#include <cstdio>

#include "CliSupport.h"
#include "UpmixMeasure.h"

namespace qftest {
namespace {

using namespace quillfen::cli;

const char* const kPresets[] = {"wrap", "front", "wide", "film"};

class UpmixPresets : public CliTest {
protected:
    // The figures of `preset` on the bench's material (1 s segments), run
    // through qfhost upmix as a user would.
    UpmixFigures measured(const std::string& preset) {
        const UpmixMaterial m = makeUpmixMaterial(48000.0, 1.0);
        writeAudio(path("material.wav"), {m.left, m.right});
        const Result r = run({"upmix", path("material.wav"), "-o", path(preset + ".wav"), "--preset", preset});
        EXPECT_EQ(r.code, 0) << r.err;
        const Planar out = readAudio(path(preset + ".wav"));
        EXPECT_EQ(out.size(), 6u);
        std::array<const float*, kMeasureChannels> planes{};
        for (int c = 0; c < kMeasureChannels; ++c) planes[c] = out.at(c).data();
        return measureUpmix(m, planes, static_cast<int64_t>(out.front().size()));
    }
};

TEST_F(UpmixPresets, EveryPresetIsListedAndUpmixesAShortFile) {
    REQUIRE_PLUGIN("Sextant4_6");
    const Result list = run({"upmix", "--list-presets"});
    ASSERT_EQ(list.code, 0) << list.err;
    writeAudio(path("in.wav"), {tone(24000, 440.0, 0.3, 1), tone(24000, 660.0, 0.2, 2)});
    for (const char* name : kPresets) {
        SCOPED_TRACE(name);
        EXPECT_NE(list.out.find(std::string(name) + " "), std::string::npos) << list.out;
        const Result r = run({"upmix", path("in.wav"), "-o", path("out.wav"), "--preset", name});
        ASSERT_EQ(r.code, 0) << r.err;
        const Planar out = readAudio(path("out.wav"));
        ASSERT_EQ(out.size(), 6u);
        EXPECT_EQ(out.front().size(), 24000u);
    }
}

// What each measured preset was chosen for (docs/presets.md), with margins
// for the shorter material of this test.
TEST_F(UpmixPresets, MeasuredPresetsKeepWhatTheyWereChosenFor) {
    REQUIRE_PLUGIN("Sextant4_6");
    const UpmixFigures front = measured("front");
    EXPECT_LE(front.meanError, 4.0);
    EXPECT_LE(front.maxError, 8.0);
    EXPECT_GT(front.ambienceToSurrounds, 0.15);
    for (const FoldDownSide& side : front.foldDown) EXPECT_GE(side.correlation, 0.9);
    EXPECT_NEAR(front.loudnessDifference, 0.0, 0.1);  // matched by default

    const UpmixFigures film = measured("film");
    EXPECT_GE(film.positions[kPanPositions / 2].share[2], 0.95);  // centre-panned dialogue in C
    EXPECT_GT(film.positions[kPanPositions / 2].share[3], 0.0);   // the LFE is on
    EXPECT_GT(film.ambienceToSurrounds, 0.15);

    const UpmixFigures wide = measured("wide");
    // Hard left well beyond LF (+30) towards LS (+110), and mirrored.
    EXPECT_GT(wide.positions[0].azimuth, 40.0);
    EXPECT_LT(wide.positions[kPanPositions - 1].azimuth, -40.0);
    EXPECT_NEAR(wide.positions[kPanPositions / 2].azimuth, 0.0, 3.0);
}

// Series (stroked paths with round caps) and speakers (squares with a
// bevelled outline) in an SVG, read by a real XML parser; {-1, -1} without
// python3, {-2, -2} for a file that is not an SVG.
std::pair<int, int> svgMap(const std::string& file) {
    if (std::system("python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") != 0) return {-1, -1};
    const std::string script = fs::path(__FILE__).parent_path() / "svg_series.py";
    FILE* pipe = popen(("python3 " + quote(script) + " --speakers " + quote(file)).c_str(), "r");
    std::pair<int, int> counts{-2, -2};
    if (pipe) {
        if (std::fscanf(pipe, "%d %d", &counts.first, &counts.second) != 2) counts = {-2, -2};
        if (pclose(pipe) != 0) counts = {-2, -2};
    }
    return counts;
}

TEST_F(UpmixPresets, MapIsWrittenAsPngAndSvgWithoutAnInput) {
    REQUIRE_PLUGIN("Sextant4_6");
    struct Case {
        const char* preset;
        int series;  // a curve per speaker (the LFE's only when it carries something) and the vectors' path
    } cases[] = {{"front", 5 + 1}, {"film", 6 + 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        const std::string png = path(std::string(c.preset) + ".png"), svg = path(std::string(c.preset) + ".svg");
        const Result a = run({"upmix", "--map", png, "--preset", c.preset});
        ASSERT_EQ(a.code, 0) << a.err;
        cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
        EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
        EXPECT_GT(cairo_image_surface_get_width(s), 800);
        EXPECT_GT(cairo_image_surface_get_height(s), 400);
        cairo_surface_destroy(s);
        const Result b = run({"upmix", "--map", svg, "--preset", c.preset});
        ASSERT_EQ(b.code, 0) << b.err;
        const auto [series, speakers] = svgMap(svg);
        if (series == -1) {
            std::printf("python3 not installed: the SVG is not parsed\n");
            continue;
        }
        EXPECT_EQ(series, c.series);
        EXPECT_EQ(speakers, 5);
    }
    EXPECT_TRUE(strayFiles({"front.png", "front.svg", "film.png", "film.svg"}).empty());
}

TEST_F(UpmixPresets, MapRefusesWhatItCannotDraw) {
    REQUIRE_PLUGIN("Sextant4_6");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"upmix", "--map", "map.jpg"}, "map.jpg: the name ends in .svg or .png"},
        {{"upmix", "--map", "map.png", "--preset", "nosuch"}, "nosuch"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args[2] = path(args[2]);
        const Result r = run(args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(r.err.rfind("qfhost upmix: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_TRUE(strayFiles({}).empty());
}

}  // namespace
}  // namespace qftest
