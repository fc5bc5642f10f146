// SPDX-License-Identifier: GPL-3.0-or-later
// The options that several subcommands take (block size, channel picks,
// output samples and type, no-clobber, the report options, quiet), in one
// struct that render's, meter's and level's options extend. Each is declared
// on the command line once, in qfhost's main.cpp; a subcommand offers the
// ones it uses, and those it does not offer keep the defaults here, which
// mean "not asked for".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AudioWriter.h"
#include "InputOptions.h"

namespace quillfen::cli {

// Samples of one process call when --block is not given (meter and level;
// render has its own, kRenderBlock).
inline constexpr int kDefaultBlock = 4096;

struct SharedOptions {
    int block = kDefaultBlock;  // --block: samples of one process call, 1 to 65536
    std::string channelList;    // --channels: channels picked, 1-based ("1-6", "1,2,5"); empty: all
    std::string formatName;     // --format as typed; read into `format` once the command line is parsed
    SampleFormat format = SampleFormat::Auto;
    bool dither = true;              // --no-dither: 16-bit output rounded without TPDF dither
    std::string type;                // --type: file type for -o - and names without an extension ("au", "flac", ...)
    bool noClobber = false;          // -n: never replace an existing file
    bool json = false, csv = false;  // --json, --csv: a document instead of the table
    std::string report;              // --report FILE: the document goes there
    std::string plot;                // --plot FILE (.svg or .png)
    bool loudness = true;            // --no-loudness turns it off
    bool quiet = false;              // -q: no progress bar
    int analysisThreads = 0;         // of each file's loudness analysis: 0 its own choice, 1 with files side by side
    std::string raw;                 // --raw RATE,CHANNELS,ENCODING: the inputs are headerless samples
    std::string start, duration;     // --start, --duration: the stretch of each input read
    bool resample = false;           // --resample: convert inputs at other rates
    int rate = 0;                    // --rate HZ: convert every input to it; 0: not asked for
    ReadOptions input;               // the four above, read once the command line is parsed
};

// The inputs' options from their text: throws UsageError for a malformed
// --raw, --start or --duration.
ReadOptions readOptions(const SharedOptions& options);

// How an output file of channels `names` (labels or port names, which give
// the speaker positions) is written: --format, --type and -n.
WriteOptions writeOptions(const SharedOptions& options, const std::vector<std::string>& names, double sampleRate,
                          int64_t frames);

}  // namespace quillfen::cli
