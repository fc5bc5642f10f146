// The subcommands other than render: list, info, meter, level and demo.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Containers.h"
#include "Plugins.h"

namespace quillfen::cli {

void listPlugins(Bundles& bundles, const std::string& library, std::FILE* out);
void showInfo(Bundles& bundles, const std::string& plugin, std::FILE* out);

struct MeterOptions {
    std::vector<std::string> files;
    double every = 0.0;  // seconds between read-outs while metering; 0: only at the end
    int block = 4096;
    std::string channelList;  // --channels: channels picked, 1-based; empty: all
    bool quiet = false;
    bool loudness = true;  // --no-loudness turns it off
    bool json = false, csv = false;
    std::string report;  // --report FILE: the document goes there
    std::string plot;    // --plot FILE (.svg or .png), with --every
};
void meter(Bundles& bundles, const MeterOptions& options, std::FILE* out);

struct LevelOptions {
    std::vector<std::string> tracks;
    std::string outDir;
    double outputDb = 0.0, centerToFrontsDb = 0.0, lfeToFrontsDb = 0.0, rearsToFrontsDb = 0.0;
    std::string measurements;  // a saved measurements text to reuse; empty: measure
    int block = 4096;
    SampleFormat format = SampleFormat::Auto;
    std::string channelList;  // --channels: channels of each track picked, 1-based; empty: all
    bool noClobber = false;   // -n: never replace an existing file
    bool quiet = false;
    bool loudness = true;
    bool json = false, csv = false;
    std::string report;
    std::string plot;
};
void level(Bundles& bundles, const LevelOptions& options, std::FILE* out);

void demo(Bundles& bundles, const std::string& directory, bool quiet, std::FILE* out);

}  // namespace quillfen::cli
