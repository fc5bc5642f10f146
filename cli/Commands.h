// SPDX-License-Identifier: GPL-3.0-or-later
// The subcommands other than render: list, info, meter, level and demo.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Compliance.h"
#include "Delivery.h"
#include "Plugins.h"
#include "SharedOptions.h"

namespace quillfen::cli {

void listPlugins(Bundles& bundles, const std::string& library, std::FILE* out);
void showInfo(Bundles& bundles, const std::string& plugin, std::FILE* out);

// Of the shared options meter takes --block, --channels and the report
// options (--plot with --every).
struct MeterOptions : SharedOptions {
    std::vector<std::string> files;
    double every = 0.0;   // seconds between read-outs while metering; 0: only at the end
    bool window = false;  // --window: each read-out of --every is its interval alone
    CheckOptions check;   // --check and the explicit limits
    CatalogueOptions catalogue;
};
// Returns the exit status: kExitOk, or kExitCheckFailed when a file fails
// its --check.
int meter(Bundles& bundles, const MeterOptions& options, std::FILE* out);

// Of the shared options level takes all; --channels picks the channels of
// each track, --type the type of the levelled files when --suffix has no
// extension.
struct LevelOptions : SharedOptions {
    std::vector<std::string> tracks;
    std::string outDir;
    double outputDb = 0.0, centerToFrontsDb = 0.0, lfeToFrontsDb = 0.0, rearsToFrontsDb = 0.0;
    std::string measurements;  // a saved measurements text to reuse; empty: measure
    std::string suffix;        // after the track's stem: "-levelled.flac"; empty: "." + --type, else ".wav"
    bool each = false;         // --each: every file a programme of its own (LevelEach.cpp)
    CatalogueOptions catalogue;
    std::string measurementsName = "measurements.txt";  // in the output directory
    DeliveryOptions delivery;                           // --target, --true-peak, --standard, --limit
};
void level(Bundles& bundles, const LevelOptions& options, std::FILE* out);
// level with --each or --files-from (LevelEach.cpp): the tracks from the
// list, and with --each one programme per file on the catalogue runner.
void levelCatalogue(Bundles& bundles, const LevelOptions& options, std::FILE* out);

void demo(Bundles& bundles, const std::string& directory, bool quiet, std::FILE* out);

}  // namespace quillfen::cli
