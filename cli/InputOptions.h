// SPDX-License-Identifier: GPL-3.0-or-later
// How input files are read: raw samples described on the command line
// (--raw), the stretch picked (--start, --duration) and sample-rate
// conversion (--resample, --rate). Commands that read audio files take these
// from their shared options.
#pragma once

#include <string>

#include "TimeSpec.h"

namespace quillfen::cli {

// Headerless samples: "RATE,CHANNELS,ENCODING" ("48000,2,s16le"), the
// encodings named as ffmpeg's raw formats name them. `format` is libsndfile's
// SF_FORMAT_RAW with the sample coding and byte order; 0 when not raw.
struct RawSpec {
    int rate = 0, channels = 0, format = 0;
};
RawSpec parseRaw(const std::string& text);  // throws UsageError; "" gives no RawSpec (format 0)
// "s8 u8 s16le s16be s24le s24be s32le s32be f32le f32be f64le f64be"
const char* rawEncodingNames();

struct ReadOptions {
    RawSpec raw;
    Segment segment;
    // Inputs at different sample rates are converted to `rate` (0: the first
    // input's rate) when `resample`; without it they are refused. A `rate`
    // converts every input to it.
    bool resample = false;
    double rate = 0.0;
};

}  // namespace quillfen::cli
