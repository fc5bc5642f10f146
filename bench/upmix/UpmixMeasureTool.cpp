// SPDX-License-Identifier: GPL-3.0-or-later
// upmix_measure: the measuring half of the upmix bench. It writes the test
// material and measures any upmixer's 5.1 (or 5.0) of it; the scripts beside
// it run the upmixers.
//
//   upmix_measure material OUT.wav [--seconds S] [--rate HZ]
//       the stereo material (32-bit float WAV; S seconds per segment, 2 by default)
//   upmix_measure json UPMIX.wav [--seconds S] [--stage DEG]
//       the figures of one upmix as one JSON object
//   upmix_measure table NAME[@DEG]=UPMIX.wav... [--seconds S]
//       a Markdown table, one column per upmix
// --stage DEG (or NAME@DEG): the azimuth of a hard-left source that the
// upmix means, 30 (LF) by default; a wide preset means more.
//
// An upmix file has six channels in the order LF RF C LFE LS RS (ffmpeg's
// "5.1" and "5.1(side)" have the same order: FL FR FC LFE BL|SL BR|SR) or five,
// LF RF C LS RS. The material is made again from the file's sample rate and
// --seconds (it is the same for the same arguments), so only the upmix is read.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "UpmixMeasure.h"

using namespace quillfen::cli;

namespace {

struct Upmix {
    double rate = 0.0;
    int64_t frames = 0;
    std::array<std::vector<float>, kMeasureChannels> planes;
};

Upmix readUpmix(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    if (info.channels != 5 && info.channels != 6) {
        sf_close(f);
        throw std::runtime_error(path + ": expected 5 or 6 channels, found " + std::to_string(info.channels));
    }
    std::vector<float> all(static_cast<std::size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    Upmix u;
    u.rate = info.samplerate;
    u.frames = got;
    // Channel of the file for LF RF C LFE LS RS (-1: none).
    const int five[kMeasureChannels] = {0, 1, 2, -1, 3, 4}, six[kMeasureChannels] = {0, 1, 2, 3, 4, 5};
    const int* from = info.channels == 5 ? five : six;
    for (int c = 0; c < kMeasureChannels; ++c) {
        u.planes[c].assign(static_cast<std::size_t>(got), 0.0f);
        if (from[c] < 0) continue;
        for (sf_count_t i = 0; i < got; ++i) u.planes[c][i] = all[i * info.channels + from[c]];
    }
    return u;
}

UpmixFigures measureFile(const std::string& path, double seconds, double stage) {
    const Upmix u = readUpmix(path);
    const UpmixMaterial m = makeUpmixMaterial(u.rate, seconds);
    std::array<const float*, kMeasureChannels> out;
    for (int c = 0; c < kMeasureChannels; ++c) out[c] = u.planes[c].data();
    return measureUpmix(m, out, u.frames, stage);
}

void writeMaterial(const std::string& path, double seconds, double rate) {
    const UpmixMaterial m = makeUpmixMaterial(rate, seconds);
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    std::vector<float> interleaved(static_cast<std::size_t>(m.frames()) * 2);
    for (int64_t i = 0; i < m.frames(); ++i) {
        interleaved[2 * i] = m.left[i];
        interleaved[2 * i + 1] = m.right[i];
    }
    const sf_count_t wrote = sf_writef_float(f, interleaved.data(), m.frames());
    sf_close(f);
    if (wrote != m.frames()) throw std::runtime_error(path + ": short write");
}

nlohmann::json toJson(const UpmixFigures& f) {
    nlohmann::json positions = nlohmann::json::array();
    for (const PositionFigures& p : f.positions)
        positions.push_back({{"intended_deg", p.intended},
                             {"azimuth_deg", p.azimuth},
                             {"error_deg", p.error},
                             {"spread", p.spread},
                             {"share", p.share}});
    return {{"mean_error_deg", f.meanError},
            {"max_error_deg", f.maxError},
            {"mean_spread", f.meanSpread},
            {"ambience_to_surrounds", f.ambienceToSurrounds},
            {"folddown_left_db", f.foldDown[0].levelDb},
            {"folddown_right_db", f.foldDown[1].levelDb},
            {"folddown_left_correlation", f.foldDown[0].correlation},
            {"folddown_right_correlation", f.foldDown[1].correlation},
            {"folddown_left_lag", f.foldDown[0].lag},
            {"folddown_right_lag", f.foldDown[1].lag},
            {"loudness_difference_lu", f.loudnessDifference},
            {"positions", positions}};
}

std::string fixed(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

void printTable(const std::vector<std::pair<std::string, UpmixFigures>>& runs) {
    struct Row {
        const char* name;
        std::function<std::string(const UpmixFigures&)> cell;
    };
    const Row rows[] = {
        {"mean azimuth error (deg)", [](const UpmixFigures& f) { return fixed(f.meanError, 1); }},
        {"max azimuth error (deg)", [](const UpmixFigures& f) { return fixed(f.maxError, 1); }},
        {"mean spread", [](const UpmixFigures& f) { return fixed(f.meanSpread, 3); }},
        {"ambience to LS+RS", [](const UpmixFigures& f) { return fixed(100.0 * f.ambienceToSurrounds, 0) + " %"; }},
        {"fold-down L (dB)", [](const UpmixFigures& f) { return fixed(f.foldDown[0].levelDb, 2); }},
        {"fold-down R (dB)", [](const UpmixFigures& f) { return fixed(f.foldDown[1].levelDb, 2); }},
        {"fold-down L correlation", [](const UpmixFigures& f) { return fixed(f.foldDown[0].correlation, 3); }},
        {"fold-down R correlation", [](const UpmixFigures& f) { return fixed(f.foldDown[1].correlation, 3); }},
        {"loudness difference (LU)", [](const UpmixFigures& f) { return fixed(f.loudnessDifference, 2); }},
    };
    std::string head = "| |", rule = "|---|";
    for (const auto& [name, figures] : runs) {
        head += " " + name + " |";
        rule += "---|";
    }
    std::printf("%s\n%s\n", head.c_str(), rule.c_str());
    for (const Row& row : rows) {
        std::string line = std::string("| ") + row.name + " |";
        for (const auto& run : runs) {
            line += ' ';
            line += row.cell(run.second);
            line += " |";
        }
        std::printf("%s\n", line.c_str());
    }
}

int usage() {
    std::fprintf(stderr,
                 "usage: upmix_measure material OUT.wav [--seconds S] [--rate HZ]\n"
                 "       upmix_measure json UPMIX.wav [--seconds S] [--stage DEG]\n"
                 "       upmix_measure table NAME[@DEG]=UPMIX.wav... [--seconds S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    double seconds = 2.0, rate = 48000.0, stage = kFrontStage;
    std::vector<std::string> args;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--rate") && i + 1 < argc) rate = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--stage") && i + 1 < argc) stage = std::atof(argv[++i]);
        else args.emplace_back(argv[i]);
    }
    if (args.empty() || seconds <= 0.0 || rate < 8000.0) return usage();
    try {
        if (command == "material" && args.size() == 1) {
            writeMaterial(args[0], seconds, rate);
        } else if (command == "json" && args.size() == 1) {
            std::printf("%s\n", toJson(measureFile(args[0], seconds, stage)).dump(1).c_str());
        } else if (command == "table") {
            std::vector<std::pair<std::string, UpmixFigures>> runs;
            for (const std::string& a : args) {
                const auto eq = a.rfind('=');  // names may hold '=', paths here do not
                if (eq == std::string::npos) return usage();
                std::string name = a.substr(0, eq);
                double own = kFrontStage;
                if (const auto at = name.find('@'); at != std::string::npos) {
                    own = std::atof(name.c_str() + at + 1);
                    name = name.substr(0, at) + " (stage " + name.substr(at + 1) + ")";
                }
                runs.emplace_back(name, measureFile(a.substr(eq + 1), seconds, own));
            }
            printTable(runs);
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "upmix_measure: %s\n", e.what());
        return 1;
    }
    return 0;
}
