// SPDX-License-Identifier: GPL-3.0-or-later
// normalize: files of any layout brought to a loudness target by one linear
// gain each, in two passes (measure, then write); with --limit a true-peak
// limiter holds the ceiling, and a pass more may correct the gain for what
// the limiter took off.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Delivery.h"
#include "SharedOptions.h"

namespace quillfen::cli {

// Of the shared options normalize takes --format, --no-dither, --type, -n,
// --channels and the documents (--json, --csv, --report).
struct NormalizeOptions : SharedOptions {
    std::vector<std::string> inputs;
    std::string output;  // a file (one input) or a directory
    std::string suffix;  // in a directory: after each input's stem; empty: the input's own extension
    DeliveryOptions delivery;
};

// What normalizing one file did. Loudness in LUFS, peaks in dBTP, gains in
// dB; the figures after are measured on the samples written (before 16-bit
// dither, whose noise, near -96 dBFS, moves a -40 LUFS programme by some
// 0.00003 LU).
struct NormalizedFile {
    std::string file, outputFile;
    double sampleRate = 0.0;
    int64_t frames = 0;
    std::vector<std::string> channels;  // labels
    double loudnessBefore = 0.0, truePeakBefore = 0.0;
    double wantedGainDb = 0.0;   // target - loudness before
    double gainDb = 0.0;         // the linear gain applied
    double predictedLufs = 0.0;  // loudness before + gain (without the limiter's part)
    double loudnessAfter = 0.0, truePeakAfter = 0.0;
    double targetMissLu = 0.0;   // target - loudness after, where the ceiling held the gain back; else 0
    bool heldByCeiling = false;  // the linear gain was lowered to keep the ceiling
    int passes = 0;              // passes over the file, the measuring one included
    double limitedSeconds = 0.0, deepestReductionDb = 0.0;  // the limiter's work (with --limit)
};

struct NormalizeReport {
    Delivery delivery;
    std::vector<NormalizedFile> files;
};

// Normalizes `input` into `output` (on commit: nothing is left under the
// name when it fails). Throws ProcessingError for a file too short for an
// integrated loudness or silent under the gate: nothing is written then.
NormalizedFile normalizeFile(const std::string& input, const std::string& output, const NormalizeOptions& options,
                             const Delivery& delivery);

void normalize(const NormalizeOptions& options, std::FILE* out);

nlohmann::ordered_json normalizeJson(const NormalizeReport& report);
std::string normalizeCsv(const NormalizeReport& report);
void printNormalizeTable(const NormalizeReport& report, std::FILE* out);

}  // namespace quillfen::cli
