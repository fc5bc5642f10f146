// SPDX-License-Identifier: GPL-3.0-or-later
// meter --every S --window: each read-out is its interval alone, against
// ffmpeg's astats (reset every interval) and ebur128 filters on a file with
// steps; the interval rules; the rows in the table, JSON and CSV.
#include <cmath>
#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

#include "CliSupport.h"

namespace qftest {
namespace {

using nlohmann::json;

constexpr double kRate = 48000.0;

// Two sines stepping in level at times that are not interval ends: LF 0.05,
// then 0.3 from 1.5 s, then 0.1 from 3.5 s; RF 0.2, then 0.02 from 2.5 s.
Planar steps(double seconds) {
    const std::size_t n = static_cast<std::size_t>(seconds * kRate);
    Planar p(2, std::vector<float>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double a = t < 1.5 ? 0.05 : t < 3.5 ? 0.3 : 0.1, b = t < 2.5 ? 0.2 : 0.02;
        p[0][i] = static_cast<float>(a * std::sin(2.0 * M_PI * 440.0 * t));
        p[1][i] = static_cast<float>(b * std::sin(2.0 * M_PI * 660.0 * t));
    }
    return p;
}

// The metadata ffmpeg's filters print for each frame of 100 ms: per frame
// index, key to value.
std::vector<std::map<std::string, double>> ffmpegFrames(const std::string& file, const std::string& filter) {
    const std::string command = "ffmpeg -nostdin -v error -i " + quote(file) + " -af " +
                                quote("asetnsamples=n=4800," + filter + ",ametadata=print:file=-") +
                                " -f null - 2>/dev/null";
    std::vector<std::map<std::string, double>> frames;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return frames;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (text.rfind("frame:", 0) == 0) {
            frames.emplace_back();
            continue;
        }
        const std::size_t eq = text.find('=');
        if (eq == std::string::npos || frames.empty()) continue;
        frames.back()[text.substr(0, eq)] = std::strtod(text.c_str() + eq + 1, nullptr);
    }
    pclose(pipe);
    return frames;
}

bool haveFfmpeg() { return std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0; }

using MeterWindow = CliTest;

// Each 1 s interval's peak and RMS as astats reads them when it starts
// afresh every 10 frames of 100 ms, and the momentary and short-term
// loudness at its end as ebur128 reads them (short-term from 3 s on, where
// ffmpeg starts giving it), within 0.1 dB and 0.1 LU.
TEST_F(MeterWindow, IntervalsAgreeWithFfmpeg) {
    REQUIRE_PLUGIN("Pello1_1");
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    writeAudio(path("steps.wav"), steps(6.0));
    const Result r = run({"meter", path("steps.wav"), "--every", "1", "--window", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const json file = json::parse(r.out)["files"][0];
    const json& series = file["series"];
    ASSERT_EQ(series.size(), 6u);
    EXPECT_EQ(file["window_s"], 1.0);
    const auto stats = ffmpegFrames(path("steps.wav"), "astats=metadata=1:reset=10");
    const auto r128 = ffmpegFrames(path("steps.wav"), "ebur128=metadata=1");
    ASSERT_GE(stats.size(), 60u);
    ASSERT_GE(r128.size(), 60u);
    for (std::size_t i = 0; i < series.size(); ++i) {
        SCOPED_TRACE("interval " + std::to_string(i));
        const json& row = series[i];
        EXPECT_EQ(row["start_s"], static_cast<double>(i));
        EXPECT_EQ(row["time_s"], static_cast<double>(i + 1));
        const std::size_t last = 10 * i + 9;  // the interval's last frame: its figures are the interval's
        for (int c = 0; c < 2; ++c) {
            const std::string key = "lavfi.astats." + std::to_string(c + 1) + ".";
            EXPECT_NEAR(row["channels"][c]["peak_db"].get<double>(), stats[last].at(key + "Peak_level"), 0.1);
            EXPECT_NEAR(row["channels"][c]["rms_db"].get<double>(), stats[last].at(key + "RMS_level"), 0.1);
        }
        EXPECT_NEAR(row["momentary_lufs"].get<double>(), r128[last].at("lavfi.r128.M"), 0.1);
        if (i >= 2) {
            EXPECT_NEAR(row["short_term_lufs"].get<double>(), r128[last].at("lavfi.r128.S"), 0.1);
        }
    }
}

// The intervals make up the file: the loudest interval's peak and true peak
// are the whole file's, and each interval's true peak is at least its sample
// peak (and for these low sines within 0.5 dB of it: no step lies on an
// interval's start, where the waveform between the first samples still
// carries the louder ones before). The last interval may be short; the table
// shows each with its loudness, as the JSON has it.
TEST_F(MeterWindow, IntervalsMakeUpTheFile) {
    REQUIRE_PLUGIN("Pello1_1");
    Planar p = steps(4.05);
    writeAudio(path("steps.wav"), p);
    const Result j = run({"meter", path("steps.wav"), "--every", "0.4", "--window", "--json"});
    ASSERT_EQ(j.code, 0) << j.err;
    const json file = json::parse(j.out)["files"][0];
    const json& series = file["series"];
    ASSERT_EQ(series.size(), 11u);
    EXPECT_EQ(series[10]["start_s"], 4.0);
    EXPECT_NEAR(series[10]["time_s"].get<double>(), 4.05, 1e-9);
    for (int c = 0; c < 2; ++c) {
        double peak = -200.0, truePeak = -200.0;
        for (const json& row : series) {
            const json& ch = row["channels"][c];
            peak = std::max(peak, ch["peak_db"].get<double>());
            truePeak = std::max(truePeak, ch["true_peak_dbtp"].get<double>());
            EXPECT_GE(ch["true_peak_dbtp"].get<double>(), ch["peak_db"].get<double>() - 1e-3);
            EXPECT_LE(ch["true_peak_dbtp"].get<double>(), ch["peak_db"].get<double>() + 0.5);
        }
        EXPECT_EQ(peak, file["channels"][c]["peak_db"].get<double>());
        EXPECT_NEAR(truePeak, file["channels"][c]["true_peak_dbtp"].get<double>(), 1e-9);
    }

    const Result t = run({"meter", path("steps.wav"), "--every", "0.4", "--window"});
    ASSERT_EQ(t.code, 0) << t.err;
    for (const json& row : series) {
        char heading[160];
        std::snprintf(heading, sizeof heading, "  %.3f to %.3f s, momentary %.1f LUFS, short-term %.1f LUFS\n",
                      row["start_s"].get<double>(), row["time_s"].get<double>(), row["momentary_lufs"].get<double>(),
                      row["short_term_lufs"].get<double>());
        EXPECT_NE(t.out.find(heading), std::string::npos) << heading << t.out;
    }
    EXPECT_NE(t.out.find("  the whole file\n"), std::string::npos);

    // The CSV's window rows: the same figures, with the start of each interval.
    const Result c = run({"meter", path("steps.wav"), "--every", "0.4", "--window", "--csv"});
    ASSERT_EQ(c.code, 0) << c.err;
    std::size_t windows = 0;
    for (const std::string& line : lines(c.out)) {
        if (line.find(",window,") == std::string::npos || line.find(",LF,") == std::string::npos) continue;
        const json& row = series[windows++];
        char expected[96];
        std::snprintf(expected, sizeof expected, ",%g,,,", row["start_s"].get<double>());
        EXPECT_NE(line.find(expected), std::string::npos) << line;
    }
    EXPECT_EQ(windows, series.size());
}

// Without --window the rows stay cumulative, and show the short-term loudness.
TEST_F(MeterWindow, CumulativeRowsShowShortTermLoudness) {
    REQUIRE_PLUGIN("Pello1_1");
    writeAudio(path("steps.wav"), steps(4.0));
    const Result j = run({"meter", path("steps.wav"), "--every", "1", "--json"});
    const Result t = run({"meter", path("steps.wav"), "--every", "1"});
    ASSERT_EQ(j.code, 0) << j.err;
    ASSERT_EQ(t.code, 0) << t.err;
    const json series = json::parse(j.out)["files"][0]["series"];
    ASSERT_EQ(series.size(), 4u);
    for (std::size_t i = 0; i + 1 < series.size(); ++i) {
        EXPECT_EQ(series[i]["start_s"], 0.0);
        char heading[96];
        std::snprintf(heading, sizeof heading, "  at %.3f s, short-term %.1f LUFS\n", series[i]["time_s"].get<double>(),
                      series[i]["short_term_lufs"].get<double>());
        EXPECT_NE(t.out.find(heading), std::string::npos) << heading << t.out;
    }
    // The peak since the start never falls.
    EXPECT_GE(series[3]["channels"][1]["peak_db"].get<double>(), series[0]["channels"][1]["peak_db"].get<double>());
}

// With loudness an interval is a whole number of 100 ms blocks (at the file's
// rate); without, any interval of at least one meter block.
TEST_F(MeterWindow, IntervalRules) {
    REQUIRE_PLUGIN("Pello1_1");
    writeAudio(path("a48.wav"), steps(1.0));
    writeAudio(path("a44.wav"), steps(1.0), 44100.0);
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"a48.wav", "--window"}, 2, "--window makes each --every read-out its interval alone"},
        {{"a48.wav", "--every", "0.25", "--window"}, 2, "multiple of 0.1 s"},
        {{"a44.wav", "--every", "0.15", "--window"}, 2, "4410 frames at 44100 Hz"},
        {{"a48.wav", "--every", "0.25", "--window", "--no-loudness"}, 0, nullptr},
        {{"a48.wav", "--every", "0.3", "--window"}, 0, nullptr},
        {{"a44.wav", "--every", "0.2", "--window"}, 0, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"meter", path(c.args[0])};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const Result r = run(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.message) {
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(r.err.rfind("qfhost meter: ", 0), 0u) << r.err;
        }
    }
}

}  // namespace
}  // namespace qftest
