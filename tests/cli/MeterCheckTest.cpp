// SPDX-License-Identifier: GPL-3.0-or-later
// meter --check: the verdict on files whose loudness and true peak ffmpeg's
// ebur128 filter measures independently, the exit status a delivery pipeline
// stops on, the verdict in the JSON and CSV, and the limits a user may give.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "CliSupport.h"

namespace qftest {
namespace {

using nlohmann::json;

constexpr double kRate = 48000.0;

// A 997 Hz sine of `seconds` on both channels of a stereo file, at
// amplitude `a` (0.0708 reads about -23 LUFS: a full-scale sine on both
// channels reads 0 LUFS); with `click`, one sample of 0.99 at 1 s.
Planar stereoSine(double seconds, double a, bool click = false) {
    std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(a * std::sin(2.0 * M_PI * 997.0 * static_cast<double>(i) / kRate));
    if (click && x.size() > 48000) x[48000] = 0.99f;
    return {x, x};
}

// ffmpeg's integrated loudness, true peak and loudness range of a file.
struct FfmpegFigures {
    double integrated = NAN, truePeak = NAN, range = NAN;
};
FfmpegFigures ffmpegFigures(const std::string& file) {
    FfmpegFigures f;
    FILE* pipe = popen(
        ("ffmpeg -nostdin -hide_banner -i " + quote(file) + " -af ebur128=peak=true -f null - 2>&1").c_str(), "r");
    if (!pipe) return f;
    std::string text;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
    const std::size_t summary = text.rfind("Summary:");
    if (summary == std::string::npos) return f;
    const auto after = [&](const char* key) {
        const std::size_t at = text.find(key, summary);
        double v = NAN;
        if (at != std::string::npos) std::sscanf(text.c_str() + at + std::strlen(key), "%lf", &v);
        return v;
    };
    f.integrated = after("I:");
    f.range = after("LRA:");
    f.truePeak = after("Peak:");
    return f;
}

// The lines of `text` that start with `prefix`.
std::vector<std::string> grep(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines(text))
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

bool haveFfmpeg() { return std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0; }

using MeterCheck = CliTest;

// Each file against one set of limits: which limits fail, and by how much
// beyond the bound ffmpeg's figures put it (within 0.1 LU or dB).
TEST_F(MeterCheck, VerdictsAgreeWithAnIndependentMeter) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    Planar steps = stereoSine(8.0, 0.0708);
    for (std::size_t i = 0; i < steps[0].size() / 2; ++i) steps[0][i] = steps[1][i] = steps[0][i] * 0.3f;  // -10.5 dB
    writeAudio(path("at-23.wav"), stereoSine(4.0, 0.0708));
    writeAudio(path("loud.wav"), stereoSine(4.0, 0.1));
    writeAudio(path("click.wav"), stereoSine(4.0, 0.0708, true));
    writeAudio(path("steps.wav"), steps);
    struct Case {
        const char* file;
        std::vector<std::string> limits;
        std::vector<std::string> failed;  // limits failing, in the verdict's order
    } cases[] = {
        {"at-23.wav", {"--check", "ebu-r128"}, {}},
        {"at-23.wav", {"--check", "atsc-a85"}, {}},  // -23 is within -24 +-2
        {"at-23.wav", {"--check", "streaming-16"}, {"integrated"}},
        {"loud.wav", {"--check", "ebu-r128"}, {"integrated"}},
        {"click.wav", {"--check", "ebu-r128"}, {"true_peak"}},
        // Explicit limits replace the standard's, one at a time.
        {"at-23.wav", {"--check", "ebu-r128", "--check-true-peak", "-30"}, {"true_peak"}},
        {"loud.wav", {"--check", "ebu-r128", "--check-tolerance", "4"}, {}},
        {"loud.wav",
         {"--check-target", "-14", "--check-tolerance", "1", "--check-true-peak", "-25"},
         {"integrated", "true_peak"}},
        {"steps.wav", {"--check-lra", "5"}, {"loudness_range"}},
        {"steps.wav", {"--check", "ebu-r128", "--check-lra", "15"}, {"integrated"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"meter", path(c.file), "--json"};
        args.insert(args.end(), c.limits.begin(), c.limits.end());
        SCOPED_TRACE(std::string(c.file) + " " + c.limits.back());
        const Result r = run(args);
        ASSERT_EQ(r.code, c.failed.empty() ? 0 : 3) << r.err;
        const json check = json::parse(r.out)["files"][0]["check"];
        EXPECT_EQ(check["verdict"], c.failed.empty() ? "pass" : "fail");
        ASSERT_EQ(check["failures"].size(), c.failed.size());
        const FfmpegFigures f = ffmpegFigures(path(c.file));
        for (std::size_t i = 0; i < c.failed.size(); ++i) {
            const json& x = check["failures"][i];
            EXPECT_EQ(x["limit"], c.failed[i]);
            const double bound = x["bound"].get<double>();
            const double theirs = c.failed[i] == "integrated"
                                      ? std::fabs(f.integrated - check["target_lufs"].get<double>()) -
                                            check["tolerance_lu"].get<double>()
                                  : c.failed[i] == "true_peak" ? f.truePeak - bound
                                                               : f.range - bound;
            EXPECT_NEAR(x["excess"].get<double>(), theirs, 0.1) << x.dump();
            EXPECT_GT(x["excess"].get<double>(), 0.0);
        }
    }
}

// Several files in one run: the table names the verdict of each, the exit
// status is 3 when any fails and 0 when all pass, a file too short for an
// integrated loudness fails with that reason, and a processing error (here:
// standard output full) is 1 even when a file failed.
TEST_F(MeterCheck, ExitStatusAndTheVerdictOfEachFile) {
    writeAudio(path("good.wav"), stereoSine(1.0, 0.0708));
    writeAudio(path("loud.wav"), stereoSine(1.0, 0.95));
    writeAudio(path("short.wav"), stereoSine(0.3, 0.0708));
    const Result pass = run({"meter", path("good.wav"), path("good.wav"), "--check", "ebu-r128"});
    EXPECT_EQ(pass.code, 0) << pass.err;
    EXPECT_EQ(grep(pass.out, "  check ebu-r128: "), std::vector<std::string>(2, "  check ebu-r128: pass")) << pass.out;

    const Result mixed = run({"meter", path("good.wav"), path("loud.wav"), path("short.wav"), "--check", "ebu-r128"});
    EXPECT_EQ(mixed.code, 3) << mixed.err;
    EXPECT_EQ(mixed.err, "");
    const std::vector<std::string> verdicts = grep(mixed.out, "  check ebu-r128: ");
    ASSERT_EQ(verdicts.size(), 3u) << mixed.out;
    EXPECT_EQ(verdicts[0], "  check ebu-r128: pass");
    EXPECT_NE(verdicts[1].find("FAIL: integrated "), std::string::npos) << verdicts[1];
    EXPECT_NE(verdicts[1].find("true peak "), std::string::npos) << verdicts[1];  // 0.95 is -0.4 dBTP
    EXPECT_NE(verdicts[2].find("FAIL: no integrated loudness (under 400 ms"), std::string::npos) << verdicts[2];

    const Result full = shell(quote(kQfhost) + " -q meter " + quote(path("loud.wav")) + " --check ebu-r128 >/dev/full");
    EXPECT_EQ(full.code, 1) << full.err;

    // Many files side by side: the same verdicts; a file that cannot be read
    // (--keep-going goes past it) makes it 1 over the failed check.
    struct Run {
        std::vector<std::string> args;
        int code;
    } runs[] = {
        {{path("good.wav"), path("good.wav"), "--jobs", "2"}, 0},
        {{path("good.wav"), path("loud.wav"), path("good.wav"), "--jobs", "3"}, 3},
        {{path("loud.wav"), path("good.wav"), "--jsonl", "--jobs", "2"}, 3},
        {{path("loud.wav"), path("missing.wav"), "--keep-going"}, 1},
    };
    for (const Run& run : runs) {
        std::vector<std::string> args = {"meter", "--check", "ebu-r128"};
        args.insert(args.end(), run.args.begin(), run.args.end());
        SCOPED_TRACE(args[3] + " " + args.back());
        const Result r = this->run(args);
        EXPECT_EQ(r.code, run.code) << r.err;
    }
}

// The JSON's verdict and the CSV's check rows say the same of each file.
TEST_F(MeterCheck, CsvAndJsonCarryTheSameVerdict) {
    writeAudio(path("good.wav"), stereoSine(1.0, 0.0708));
    writeAudio(path("loud.wav"), stereoSine(1.0, 0.5));
    const std::vector<std::string> args = {"meter", path("good.wav"), path("loud.wav"), "--check", "ebu-r128"};
    std::vector<std::string> asJson = args, asCsv = args;
    asJson.push_back("--json");
    asCsv.push_back("--csv");
    const Result j = run(asJson), c = run(asCsv);
    ASSERT_EQ(j.code, 3) << j.err;
    ASSERT_EQ(c.code, 3) << c.err;
    const json files = json::parse(j.out)["files"];
    const std::vector<std::string> rows = lines(c.out);
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows[0].find(",check_verdict,check_failures"), std::string::npos);
    std::vector<std::string> checks;
    for (const std::string& row : rows)
        if (row.find(",end,") != std::string::npos && row.find(",check,") != std::string::npos) checks.push_back(row);
    ASSERT_EQ(checks.size(), 2u) << c.out;
    for (std::size_t i = 0; i < 2; ++i) {
        const json& check = files[i]["check"];
        EXPECT_EQ(check["standard"], "ebu-r128");
        EXPECT_EQ(check["target_lufs"], -23.0);
        EXPECT_EQ(check["true_peak_max_dbtp"], -1.0);
        EXPECT_TRUE(check["lra_max_lu"].is_null());
        std::string messages;
        for (const json& x : check["failures"])
            messages += (messages.empty() ? "" : "; ") + x["message"].get<std::string>();
        const std::string expected = std::string(",") + check["verdict"].get<std::string>() + "," +
                                     (messages.find(',') == std::string::npos ? messages : "\"" + messages + "\"");
        EXPECT_EQ(checks[i].substr(checks[i].size() - expected.size()), expected) << checks[i];
    }
    EXPECT_EQ(files[0]["check"]["verdict"], "pass");
    EXPECT_EQ(files[1]["check"]["verdict"], "fail");
    // Without --check there is no verdict, and no check row.
    const Result plain = run({"meter", path("loud.wav"), "--json"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_TRUE(json::parse(plain.out)["files"][0]["check"].is_null());
}

TEST_F(MeterCheck, BadLimitsAreUsageErrors) {
    writeAudio(path("a.wav"), stereoSine(0.5, 0.0708));
    const std::vector<std::string> cases[] = {
        {"--check", "ebu"},
        {"--check", "EBU-R128"},
        {"--check-target", "-20"},  // no tolerance: no standard gives one
        {"--check-tolerance", "1"},
        {"--check-target", "3", "--check-tolerance", "1"},
        {"--check-target", "-80", "--check-tolerance", "1"},
        {"--check", "ebu-r128", "--check-tolerance", "0"},
        {"--check", "ebu-r128", "--check-true-peak", "1"},
        {"--check", "ebu-r128", "--check-lra", "-2"},
        {"--check", "ebu-r128", "--check-target", "loud"},
        {"--check", "ebu-r128", "--no-loudness"},
    };
    for (const auto& limits : cases) {
        std::vector<std::string> args = {"meter", path("a.wav")};
        args.insert(args.end(), limits.begin(), limits.end());
        SCOPED_TRACE(limits.back());
        const Result r = run(args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("qfhost meter: ", 0), 0u) << r.err;
    }
}

}  // namespace
}  // namespace qftest
