// SPDX-License-Identifier: GPL-3.0-or-later
// meter and level for scripts: the JSON and CSV documents against the table
// text of the same run, the plots as files other programs read back, and the
// option errors.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "CliSupport.h"
#include "Plot.h"
#include "Report.h"

namespace qftest {
namespace {

using nlohmann::json;

// JSON figures (as doubles) the way printf formats them.
std::string format(const char* fmt, double a, double b) { return qftest::format(fmt, a, b); }

// The table's text for a JSON figure: one decimal, "n/a" for null.
std::string db(const json& v) {
    if (v.is_null()) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v.get<double>());
    return text;
}

// A loudness range as the tables show it: "n/a" where there is none.
std::string range(const json& v) { return v.is_null() ? "n/a" : db(v); }

// CSV records as maps from column name to field (no quoted commas in ours).
std::vector<std::map<std::string, std::string>> parseCsv(const std::string& text) {
    const std::vector<std::string> lines = qftest::lines(text);
    std::vector<std::map<std::string, std::string>> rows;
    if (lines.empty()) return rows;
    const auto fields = [](const std::string& line) {
        std::vector<std::string> f;
        std::size_t start = 0;
        for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
            f.push_back(line.substr(start, comma - start));
        f.push_back(line.substr(start));
        return f;
    };
    const std::vector<std::string> header = fields(lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = fields(lines[i]);
        EXPECT_EQ(f.size(), header.size()) << lines[i];
        std::map<std::string, std::string> row;
        for (std::size_t k = 0; k < header.size() && k < f.size(); ++k) row[header[k]] = f[k];
        rows.push_back(row);
    }
    return rows;
}

// A CSV field against a JSON number: the same double, or empty for null.
void expectSame(const std::string& field, const json& value, const std::string& where) {
    if (value.is_null()) {
        EXPECT_EQ(field, "") << where;
    } else {
        ASSERT_FALSE(field.empty()) << where;
        EXPECT_EQ(std::stod(field), value.get<double>()) << where;
    }
}

// The number of series in an SVG plot, counted by a real XML parser;
// -1 when python3 is missing, -2 when the file is not a valid SVG.
int svgSeries(const std::string& file) {
    if (std::system("python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") != 0) return -1;
    const std::string script = fs::path(__FILE__).parent_path() / "svg_series.py";
    FILE* pipe = popen(("python3 " + quote(script) + " " + quote(file)).c_str(), "r");
    int count = -2;
    if (pipe) {
        if (std::fscanf(pipe, "%d", &count) != 1) count = -2;
        if (pclose(pipe) != 0) count = -2;
    }
    return count;
}

// Width and height of a PNG as cairo reads it back; 0 x 0 when it cannot.
std::pair<int, int> pngSize(const std::string& file) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(file.c_str());
    std::pair<int, int> size{0, 0};
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
        size = {cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
    cairo_surface_destroy(s);
    return size;
}

#define EXPECT_SVG_SERIES(file, n)                                                       \
    do {                                                                                 \
        const int series = svgSeries(file);                                              \
        if (series == -1) std::printf("python3 not installed: the SVG is not parsed\n"); \
        else EXPECT_EQ(series, n) << file;                                               \
    } while (0)

using MeterReport = CliTest;

// Two files in one run: 3 channels by count (LF RF C) and 8 with the
// reference pair. The JSON document written beside the table holds the same
// figures the table shows; the CSV of a second run holds exactly the JSON's.
TEST_F(MeterReport, JsonAndCsvHoldTheTablesFigures) {
    REQUIRE_PLUGIN("Pello1_1");
    const std::size_t frames = 4 * 48000 + 123;
    Planar three = {tone(frames, 1000.0, 0.5, 1), tone(frames, 700.0, 0.1, 2), tone(frames, 300.0, 0.02, 3)};
    for (std::size_t i = frames / 2; i < frames; ++i) three[0][i] *= 0.25f;  // the LF read-outs change over time
    Planar eight;
    for (int c = 0; c < 8; ++c)
        eight.push_back(c == 3 ? std::vector<float>(frames, 0.0f)
                               : tone(frames, 200.0 + 100.0 * c, 0.4 / (c + 1), static_cast<uint32_t>(c)));
    writeAudio(path("three.wav"), three);
    writeAudio(path("eight.wav"), eight);

    const Result r = run({"meter", path("three.wav"), path("eight.wav"), "--every", "1.5", "--report", path("m.json")});
    ASSERT_EQ(r.code, 0) << r.err;
    const json doc = json::parse(slurp(path("m.json")));
    ASSERT_EQ(doc["command"], "meter");
    ASSERT_EQ(doc["files"].size(), 2u);
    const std::vector<std::string> table = lines(r.out);
    std::size_t line = 0;
    const auto next = [&]() -> std::string {
        return line < table.size() ? table[line++] : std::string("<end of table>");
    };
    const auto rows = [&](const json& channels) {
        EXPECT_EQ(next().substr(0, 10), "         P");  // the header
        for (const json& ch : channels) {
            char label[16];
            std::snprintf(label, sizeof label, "  %-4s", ch["name"].get<std::string>().c_str());
            EXPECT_EQ(next(), label + format("%+8.1f%+8.1f", ch["peak_db"], ch["rms_db"]));
        }
    };
    for (const json& f : doc["files"]) {
        SCOPED_TRACE(f["path"].get<std::string>());
        char header[512];
        std::snprintf(header, sizeof header, "%s: %d channels, %.0f Hz, %.3f s, channel map %s",
                      f["path"].get<std::string>().c_str(), f["channel_count"].get<int>(),
                      f["sample_rate"].get<double>(), f["duration_s"].get<double>(),
                      f["channel_map"].get<std::string>().c_str());
        EXPECT_EQ(next(), header);
        EXPECT_EQ(f["frames"], frames);
        EXPECT_EQ(f["channel_map"], "by count");
        // Read-outs at 1.5 s and 3 s, then the end, which is also the series' last row.
        ASSERT_EQ(f["series"].size(), 3u);
        for (std::size_t s = 0; s < 2; ++s) {
            // With the short-term loudness there: "n/a" before the first 100 ms.
            const json& st = f["series"][s]["short_term_lufs"];
            EXPECT_EQ(next(), "  at " + format("%.3f", f["series"][s]["time_s"], 0) + " s, short-term " +
                                  (st.is_null() ? "n/a" : db(st) + " LUFS"));
            rows(f["series"][s]["channels"]);
        }
        EXPECT_EQ(next(), "  at the end");
        rows(f["channels"]);
        EXPECT_EQ(f["series"][2]["channels"].size(), f["channels"].size());
        EXPECT_EQ(f["series"][2]["channels"][0]["peak_db"], f["channels"][0]["peak_db"]);
        EXPECT_LT(f["series"][0]["short_term_lufs"].get<double>(), 0.0);

        const json& l = f["loudness"];
        std::string programme;
        for (const json& ch : f["channels"])
            if (ch["loudness_role"] == "programme")
                programme += (programme.empty() ? "" : " ") + ch["name"].get<std::string>();
        // A figure and its unit; "n/a" alone where there is none.
        const auto in = [](const json& v, const char* unit) { return v.is_null() ? db(v) : db(v) + " " + unit; };
        // The range with its percentiles, "n/a" alone where there is none.
        const auto range = [&](const json& f) {
            return f["range_lu"].is_null() ? db(f["range_lu"])
                                           : in(f["range_lu"], "LU") + " (" + db(f["loudness_range_low"]) + " to " +
                                                 db(f["loudness_range_high"]) + " LUFS)";
        };
        EXPECT_EQ(next(), "  loudness of " + programme + ": integrated " + in(l["integrated_lufs"], "LUFS") +
                              ", range " + range(l) + ", max momentary " + in(l["max_momentary_lufs"], "LUFS") +
                              ", max short-term " + in(l["max_short_term_lufs"], "LUFS") + ", PLR " +
                              in(l["plr_lu"], "LU"));
        if (f["channel_count"] == 8) {
            EXPECT_EQ(programme, "LF RF C LS RS");
            EXPECT_EQ(f["channels"][3]["loudness_role"], "left out");
            EXPECT_EQ(f["channels"][6]["loudness_role"], "reference");
            const json& ref = f["reference_loudness"];
            ASSERT_FALSE(ref.is_null());
            EXPECT_EQ(next(), "  loudness of the reference pair LI RI: integrated " +
                                  in(ref["integrated_lufs"], "LUFS") + ", range " + range(ref) + ", max momentary " +
                                  in(ref["max_momentary_lufs"], "LUFS") + ", max short-term " +
                                  in(ref["max_short_term_lufs"], "LUFS") + ", PLR " + in(ref["plr_lu"], "LU"));
            EXPECT_TRUE(f["channels"][3]["true_peak_dbtp"].is_null());  // the silent LFE
        } else {
            EXPECT_TRUE(f["reference_loudness"].is_null());
        }
        std::string peaks = "  true peak (dBTP):";
        for (const json& ch : f["channels"]) {
            peaks += ' ';
            peaks += ch["name"].get<std::string>();
            peaks += ' ';
            peaks += db(ch["true_peak_dbtp"]);
            // Oversampled, the true peak is never below the sample peak.
            if (!ch["true_peak_dbtp"].is_null()) {
                EXPECT_GE(ch["true_peak_dbtp"].get<double>(), ch["peak_db"].get<double>() - 1e-4);
            }
        }
        EXPECT_EQ(next(), peaks);
    }
    EXPECT_EQ(line, table.size()) << r.out;

    // --csv on standard output: nothing but the document, the JSON's numbers.
    const Result c = run({"meter", path("three.wav"), path("eight.wav"), "--every", "1.5", "--csv"});
    ASSERT_EQ(c.code, 0) << c.err;
    const auto csv = parseCsv(c.out);
    std::size_t expectedRows = 0;
    for (const json& f : doc["files"])
        expectedRows += 3 * (f["channels"].size() + 1) + (f["reference_loudness"].is_null() ? 0 : 1);
    ASSERT_EQ(csv.size(), expectedRows) << c.out;
    std::size_t at = 0;
    for (const json& f : doc["files"]) {
        for (std::size_t s = 0; s < 3; ++s) {
            const json& readout = f["series"][s];
            const char* kind = s < 2 ? "every" : "end";
            for (std::size_t k = 0; k < f["channels"].size(); ++k, ++at) {
                const auto& row = csv[at];
                const std::string where = row.at("path") + " " + row.at("channel") + " " + kind;
                EXPECT_EQ(row.at("path"), f["path"]);
                EXPECT_EQ(row.at("row"), kind);
                EXPECT_EQ(row.at("channel"), readout["channels"][k]["name"]);
                expectSame(row.at("peak_db"), readout["channels"][k]["peak_db"], where);
                expectSame(row.at("rms_db"), readout["channels"][k]["rms_db"], where);
                expectSame(row.at("true_peak_dbtp"), s < 2 ? json(nullptr) : f["channels"][k]["true_peak_dbtp"], where);
            }
            const auto& programme = csv[at++];
            EXPECT_EQ(programme.at("channel"), "programme");
            expectSame(programme.at("short_term_lufs"), readout["short_term_lufs"], "short-term");
            if (s == 2) {
                expectSame(programme.at("integrated_lufs"), f["loudness"]["integrated_lufs"], "integrated");
                expectSame(programme.at("range_lu"), f["loudness"]["range_lu"], "range");
                for (const char* field : {"loudness_range_low", "loudness_range_high", "plr_lu"})
                    expectSame(programme.at(field), f["loudness"][field], field);
                if (!f["reference_loudness"].is_null()) {
                    EXPECT_EQ(csv[at].at("channel"), "reference");
                    expectSame(csv[at++].at("integrated_lufs"), f["reference_loudness"]["integrated_lufs"],
                               "reference");
                }
            }
        }
    }

    // --json on standard output parses as one document; --no-loudness leaves
    // the loudness out of it and of the table.
    const Result j = run({"meter", path("three.wav"), "--json", "--no-loudness"});
    ASSERT_EQ(j.code, 0) << j.err;
    const json plain = json::parse(j.out);
    EXPECT_EQ(plain["files"][0]["loudness_measured"], false);
    EXPECT_TRUE(plain["files"][0]["loudness"].is_null());
    EXPECT_TRUE(plain["files"][0]["channels"][0]["true_peak_dbtp"].is_null());
    EXPECT_EQ(plain["files"][0]["channels"][0]["peak_db"], doc["files"][0]["channels"][0]["peak_db"]);
    EXPECT_TRUE(plain["files"][0]["series"].empty());
    const Result t = run({"meter", path("three.wav"), "--no-loudness"});
    EXPECT_EQ(t.out.find("loudness"), std::string::npos) << t.out;
}

// A file name that is not UTF-8 (a Latin-1 e-acute) still gives a valid
// UTF-8 document: the byte becomes U+FFFD, the rest of the name stays.
TEST_F(MeterReport, JsonStaysUtf8ForAnyFileName) {
    REQUIRE_PLUGIN("Pello1_1");
    const std::string name = path("caf\xe9.wav");
    writeAudio(name, {tone(4800, 440.0, 0.3, 1)});
    const Result r = run({"meter", name, "--json", "--no-loudness"});
    ASSERT_EQ(r.code, 0) << r.err;
    const json doc = json::parse(r.out);  // throws on invalid UTF-8
    EXPECT_EQ(doc["files"][0]["path"], path("caf\xef\xbf\xbd.wav"));
}

// CSV fields: numbers read back as the same double (nothing for a figure that
// is not there); a path with a comma or a quote is quoted, not split.
TEST(Csv, NumbersRoundTripAndTextIsQuoted) {
    for (double v : {0.1, -110.0, -9.536999799670781, 1e-300, 123456789.125, -0.0})
        EXPECT_EQ(std::stod(quillfen::cli::csvNumber(v)), v) << quillfen::cli::csvNumber(v);
    for (double v : {NAN, INFINITY, -INFINITY}) EXPECT_EQ(quillfen::cli::csvNumber(v), "");

    quillfen::cli::MeterReport report;
    quillfen::cli::MeterFile file;
    file.path = "take 2, \"final\".wav";
    file.sampleRate = 48000.0;
    file.frames = 48000;
    file.end.frame = 48000;
    file.end.channels = {{"LF", -6.0, -9.0}};
    report.files.push_back(file);
    const std::vector<std::string> lines = qftest::lines(quillfen::cli::meterCsv(report));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "\"take 2, \"\"final\"\".wav\",end,1,LF,programme,-6,-9,,,,,,,,,,,,,");
}

using LevelReport = CliTest;

Planar levelTrack(std::size_t frames, double front, double reference, uint32_t seed) {
    Planar p;
    const double amplitude[] = {front,       front * 0.8,  front * 0.6, front * 0.5,
                                front * 0.3, front * 0.35, reference,   reference};
    for (int c = 0; c < 8; ++c)
        p.push_back(tone(frames, 150.0 + 110.0 * c, amplitude[c], seed + static_cast<uint32_t>(c)));
    return p;
}

// Three tracks: the JSON beside the table (same run) against the leveller's
// report, the written files and the loudness lines; the CSV of another run
// holds the same numbers.
TEST_F(LevelReport, JsonAndCsvHoldTheReportsFigures) {
    REQUIRE_PLUGIN("TOLV2_1");
    const double fronts[] = {0.5, 0.1, 0.25}, references[] = {0.3, 0.05, 0.2};
    const std::size_t lengths[] = {4 * 48000, 3 * 48000 + 11, 5 * 48000};
    std::vector<std::string> args = {"level"};
    for (int t = 0; t < 3; ++t) {
        const std::string file = path("t" + std::to_string(t + 1) + ".wav");
        writeAudio(file, levelTrack(lengths[t], fronts[t], references[t], static_cast<uint32_t>(10 * t)));
        args.push_back(file);
    }
    args.insert(args.end(), {"--output", "-1", "--rears-to-fronts", "-2"});
    std::vector<std::string> first = args;
    first.insert(first.end(), {"-o", path("out"), "--report", path("level.json")});
    const Result r = run(first);
    ASSERT_EQ(r.code, 0) << r.err;
    const json doc = json::parse(slurp(path("level.json")));
    EXPECT_EQ(doc["command"], "level");
    EXPECT_EQ(doc["settings"]["output_db"], -1.0);
    EXPECT_EQ(doc["settings"]["rears_to_fronts_db"], -2.0);
    EXPECT_EQ(doc["settings"]["c_to_fronts_db"], 0.0);
    EXPECT_EQ(doc["measurements"]["file"], path("out/measurements.txt"));
    EXPECT_EQ(doc["measurements"]["measured"], true);
    std::vector<std::string> written = {path("out/measurements.txt"), path("out/t1.wav"), path("out/t2.wav"),
                                        path("out/t3.wav"), path("level.json")};
    EXPECT_EQ(doc["written"].get<std::vector<std::string>>(), written);
    for (const std::string& w : written) EXPECT_TRUE(fs::exists(w)) << w;

    const std::vector<std::string> table = lines(r.out);
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table[0],
              "Settings: output -1.0 dB, C to fronts +0.0 dB, LFE to fronts +0.0 dB, rears to fronts -2.0 dB");
    const auto lineAfter = [&](const std::string& start) {
        const auto it = std::find_if(table.begin(), table.end(),
                                     [&](const std::string& l) { return l.rfind(start, 0) == 0; });
        return static_cast<std::size_t>(it - table.begin());
    };
    ASSERT_EQ(doc["tracks"].size(), 3u);
    for (std::size_t t = 0; t < 3; ++t) {
        const json& track = doc["tracks"][t];
        SCOPED_TRACE("track " + std::to_string(t + 1));
        EXPECT_EQ(track["number"], t + 1);
        EXPECT_EQ(track["file"], path("t" + std::to_string(t + 1) + ".wav"));
        EXPECT_EQ(track["output_file"], path("out/t" + std::to_string(t + 1) + ".wav"));
        EXPECT_EQ(track["frames"], lengths[t]);
        // The table's block: "Track N: IN -> OUT, X samples", two heading
        // lines, then a row per channel LF RF C LFE LS RS LI RI.
        const std::size_t block = lineAfter("Track " + std::to_string(t + 1) + ": ");
        ASSERT_LT(block + 10, table.size());
        EXPECT_EQ(table[block], "Track " + std::to_string(t + 1) + ": " + track["file"].get<std::string>() + " -> " +
                                    track["output_file"].get<std::string>() + ", " + std::to_string(lengths[t]) +
                                    " samples");
        const std::string& heads = table[block + 2];
        const json& ch = track["channels"];
        ASSERT_EQ(ch.size(), 8u);
        const Planar written = readAudio(track["output_file"]);
        for (std::size_t k = 0; k < 8; ++k) {
            SCOPED_TRACE(ch[k]["name"].get<std::string>());
            const std::string& row = table[block + 3 + k];
            // Aligned: each figure ends where its heading does.
            EXPECT_EQ(row.size(), heads.size()) << row << "\n" << heads;
            std::istringstream fields(row);
            std::string name, peak, rms, l, n, f, total, peakAfter, rmsAfter;
            fields >> name >> peak >> rms >> l >> n >> f >> total >> peakAfter >> rmsAfter;
            EXPECT_EQ(name, ch[k]["name"]);
            EXPECT_EQ(peak, db(ch[k]["measured_peak_db"]));
            EXPECT_EQ(rms, db(ch[k]["measured_rms_db"]));
            const auto gain = [](const json& v, int decimals) {
                return v.is_null() ? std::string("n/a")
                                   : qftest::format(decimals == 1 ? "%+.1f" : "%+.2f", v.get<double>(), 0.0);
            };
            EXPECT_EQ(l, gain(ch[k]["lgain_db"], 1));
            EXPECT_EQ(n, gain(ch[k]["ngain_db"], 1));
            EXPECT_EQ(f, gain(ch[k]["fgain_db"], 1));
            EXPECT_EQ(total, gain(ch[k]["gain_db"], 2));
            EXPECT_EQ(peakAfter, db(ch[k]["peak_after_db"]));
            EXPECT_EQ(rmsAfter, db(ch[k]["rms_after_db"]));
            // The levels after are those of the written samples.
            float highest = 0.0f;
            for (float x : written[k]) highest = std::max(highest, std::fabs(x));
            EXPECT_NEAR(ch[k]["peak_after_db"].get<double>(), 20.0 * std::log10(static_cast<double>(highest)), 0.001);
            EXPECT_NEAR(ch[k]["rms_after_db"].get<double>(),
                        ch[k]["measured_rms_db"].get<double>() + ch[k]["gain_db"].get<double>(), 0.006);
            if (k >= 6) continue;
            // The total (0.01 dB, the gain table) is the sum of the stages
            // (0.1 dB each, the leveller's report).
            EXPECT_NEAR(ch[k]["gain_db"].get<double>(),
                        ch[k]["lgain_db"].get<double>() + ch[k]["ngain_db"].get<double>() +
                            ch[k]["fgain_db"].get<double>(),
                        0.151);
        }
        for (std::size_t k = 6; k < 8; ++k) {
            EXPECT_TRUE(ch[k]["lgain_db"].is_null());
            EXPECT_EQ(ch[k]["gain_db"], 0.0);
            EXPECT_NEAR(ch[k]["rms_after_db"].get<double>(), ch[k]["measured_rms_db"].get<double>(), 0.0006);
            EXPECT_EQ(ch[k]["true_peak_before_dbtp"], ch[k]["true_peak_after_dbtp"]);
        }
        // The loudness row of the track, and a louder track after levelling
        // where its fronts were raised.
        double highestBefore = -INFINITY, highestAfter = -INFINITY;
        for (std::size_t k = 0; k < 6; ++k) {
            highestBefore = std::max(highestBefore, ch[k]["true_peak_before_dbtp"].get<double>());
            highestAfter = std::max(highestAfter, ch[k]["true_peak_after_dbtp"].get<double>());
        }
        const json &before = track["loudness_before"], &after = track["loudness_after"];
        const std::size_t loudness = lineAfter("Loudness of LF RF C LS RS");
        ASSERT_LT(loudness + 3 + t, table.size());
        const std::string& row = table[loudness + 3 + t];
        EXPECT_EQ(row.size(), table[loudness + 2].size()) << row;
        std::istringstream fields(row);
        std::vector<std::string> got(13);
        for (std::string& field : got) fields >> field;
        std::vector<std::string> expected = {std::to_string(t + 1)};
        for (const auto& [f, highest] : {std::pair{&before, highestBefore}, std::pair{&after, highestAfter}}) {
            const json& l = *f;
            for (const std::string& v : {db(l["integrated_lufs"]), range(l["range_lu"]), range(l["loudness_range_low"]),
                                         range(l["loudness_range_high"]), db(highest), range(l["plr_lu"])})
                expected.push_back(v);
        }
        EXPECT_EQ(got, expected) << row;
        if (ch[0]["gain_db"].get<double>() > 3.0) {
            EXPECT_GT(after["integrated_lufs"].get<double>(), before["integrated_lufs"].get<double>() + 2.0);
        }
        EXPECT_FALSE(track["reference_loudness"].is_null());
    }

    std::vector<std::string> second = args;
    second.insert(second.end(), {"-o", path("again"), "--csv"});
    const Result c = run(second);
    ASSERT_EQ(c.code, 0) << c.err;
    const auto csv = parseCsv(c.out);
    ASSERT_EQ(csv.size(), 3u * 10u) << c.out;
    static const char* const fields[] = {"measured_peak_db",
                                         "measured_rms_db",
                                         "lgain_db",
                                         "ngain_db",
                                         "fgain_db",
                                         "gain_db",
                                         "peak_after_db",
                                         "rms_after_db",
                                         "true_peak_before_dbtp",
                                         "true_peak_after_dbtp"};
    for (std::size_t t = 0; t < 3; ++t) {
        const json& track = doc["tracks"][t];
        for (std::size_t k = 0; k < 8; ++k) {
            const auto& row = csv[10 * t + k];
            EXPECT_EQ(row.at("track"), std::to_string(t + 1));
            EXPECT_EQ(row.at("channel"), track["channels"][k]["name"]);
            for (const char* field : fields)
                expectSame(row.at(field), track["channels"][k][field], row.at("channel") + " " + field);
        }
        const auto& programme = csv[10 * t + 8];
        EXPECT_EQ(programme.at("channel"), "programme");
        expectSame(programme.at("integrated_before_lufs"), track["loudness_before"]["integrated_lufs"], "before");
        expectSame(programme.at("integrated_after_lufs"), track["loudness_after"]["integrated_lufs"], "after");
        expectSame(programme.at("max_short_term_after_lufs"), track["loudness_after"]["max_short_term_lufs"],
                   "short-term after");
        expectSame(programme.at("loudness_range_low_before"), track["loudness_before"]["loudness_range_low"],
                   "range low before");
        expectSame(programme.at("plr_after_lu"), track["loudness_after"]["plr_lu"], "PLR after");
        EXPECT_EQ(csv[10 * t + 9].at("channel"), "reference");
    }

    // Levelled again from the saved measurements: the document names the text
    // it read, writes no new one, and gives the same gains.
    std::vector<std::string> third = args;
    third.insert(third.end(), {"-o", path("reuse"), "--json", "--measurements", path("out/measurements.txt")});
    const Result j = run(third);
    ASSERT_EQ(j.code, 0) << j.err;
    const json reused = json::parse(j.out);
    EXPECT_EQ(reused["measurements"]["file"], path("out/measurements.txt"));
    EXPECT_EQ(reused["measurements"]["measured"], false);
    EXPECT_EQ(reused["written"].get<std::vector<std::string>>(),
              (std::vector<std::string>{path("reuse/t1.wav"), path("reuse/t2.wav"), path("reuse/t3.wav")}));
    EXPECT_FALSE(fs::exists(path("reuse/measurements.txt")));
    for (std::size_t t = 0; t < 3; ++t) {
        EXPECT_EQ(reused["tracks"][t]["channels"], doc["tracks"][t]["channels"]);
        EXPECT_EQ(reused["tracks"][t]["loudness_before"], doc["tracks"][t]["loudness_before"]);
    }
}

using Plots = CliTest;

// Pictures of a small programme and of one of 49 tracks (the most the
// leveller takes), both formats: the
// SVG parses as XML with one series per line drawn, the PNG reads back at the
// size of its panels.
TEST_F(Plots, BothFormatsReadBack) {
    for (const char* p : {"Pello1_1", "TOLV2_1"}) REQUIRE_PLUGIN(p);
    const std::size_t frames = 3 * 48000;
    writeAudio(path("m.wav"), {tone(frames, 1000.0, 0.5, 1), tone(frames, 500.0, 0.2, 2), tone(frames, 250.0, 0.1, 3)});
    struct Case {
        std::vector<std::string> extra;
        int series, panels;  // peak and RMS per channel, momentary and short-term loudness in a panel of its own
    } cases[] = {{{}, 3 * 2 + 2, 4}, {{"--no-loudness"}, 3 * 2, 3}};
    for (const Case& c : cases) {
        for (const char* ext : {".svg", ".png"}) {
            const std::string picture = path(std::string("meter") + ext);
            std::vector<std::string> args = {"meter", path("m.wav"), "--every", "0.25", "--plot", picture};
            args.insert(args.end(), c.extra.begin(), c.extra.end());
            const Result r = run(args);
            ASSERT_EQ(r.code, 0) << r.err;
            if (std::string(ext) == ".svg") {
                EXPECT_SVG_SERIES(picture, c.series);
            } else {
                EXPECT_EQ(pngSize(picture), std::make_pair(1200, quillfen::cli::plotHeight(c.panels)));
            }
            fs::remove(picture);
        }
    }

    // Levels: 6-channel tracks, so three series on each of six panels.
    for (int count : {3, 49}) {
        SCOPED_TRACE(std::to_string(count) + " tracks");
        std::vector<std::string> args = {"level", "--no-loudness", "-o", path("out" + std::to_string(count))};
        for (int t = 0; t < count; ++t) {
            Planar p = levelTrack(count == 3 ? 24000 : 2400, 0.05 + 0.4 * ((t * 7) % 11) / 11.0, 0.2,
                                  static_cast<uint32_t>(t));
            p.resize(6);
            const std::string file = path("tr" + std::to_string(count) + "-" + std::to_string(t + 1) + ".wav");
            writeAudio(file, p);
            args.push_back(file);
        }
        std::vector<std::string> svg = args, png = args;
        svg.insert(svg.end(), {"--plot", path("level.svg")});
        const Result a = run(svg);
        ASSERT_EQ(a.code, 0) << a.err;
        EXPECT_SVG_SERIES(path("level.svg"), 6 * 3);
        png.insert(png.end(), {"--plot", path("level.PNG"), "--measurements",
                               path("out" + std::to_string(count) + "/measurements.txt")});
        const Result b = run(png);
        ASSERT_EQ(b.code, 0) << b.err;
        EXPECT_EQ(pngSize(path("level.PNG")), std::make_pair(1200, quillfen::cli::plotHeight(6)));
    }
}

using ReportErrors = CliTest;

TEST_F(ReportErrors, BadCombinationsFailBeforeAnyOutput) {
    writeAudio(path("a.wav"), {tone(4800, 440.0, 0.3, 1), tone(4800, 440.0, 0.3, 2)});
    writeAudio(path("t.wav"), levelTrack(4800, 0.3, 0.2, 1));
    std::vector<std::string> fiftyTracks = {"level", "-o", path("out")};
    fiftyTracks.insert(fiftyTracks.end(), 50, path("t.wav"));  // one more than the leveller takes
    const std::vector<std::string> cases[] = {
        fiftyTracks,
        {"meter", path("a.wav"), "--json", "--csv"},
        {"meter", path("a.wav"), "--report", path("r.txt")},
        {"meter", path("a.wav"), "--every", "0.01", "--plot", path("p.gif")},
        {"meter", path("a.wav"), "--plot", path("p.svg")},                                    // no --every
        {"meter", path("a.wav"), path("a.wav"), "--every", "0.01", "--plot", path("p.svg")},  // two files
        {"level", path("t.wav"), "-o", path("out"), "--plot", path("p.jpg")},
        {"level", path("t.wav"), "-o", path("out"), "--json", "--csv"},
        // A document or picture never replaces an input or another output.
        {"meter", path("a.wav"), "--json", "--report", path("a.wav")},
        {"meter", path("a.wav"), "--every", "0.01", "--plot", path("p.svg"), "--report", path("p.svg"), "--json"},
        {"level", path("t.wav"), "-o", path("out"), "--plot", path("t.wav")},
        {"level", path("t.wav"), "-o", path("out"), "--csv", "--report", path("out/t.wav")},
        {"meter", path("a.wav"), "--report", "-"},  // standard output, but in which format?
    };
    const std::string input = slurp(path("a.wav")), track = slurp(path("t.wav"));
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const Result r = run(args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
        // level makes its -o directory before it checks its outputs there.
        fs::remove(path("out"));
        EXPECT_EQ(strayFiles({"a.wav", "t.wav"}), std::vector<std::string>{});
        EXPECT_EQ(slurp(path("a.wav")), input);
        EXPECT_EQ(slurp(path("t.wav")), track);
    }
}

}  // namespace
}  // namespace qftest
