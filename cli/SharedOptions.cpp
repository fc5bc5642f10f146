// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedOptions.h"

#include "ChannelLayout.h"

namespace quillfen::cli {

// The channel count and speaker positions both come from `names`, so it must hold one entry per
// channel.
WriteOptions writeOptions(const SharedOptions& options, const std::vector<std::string>& names, double sampleRate,
                          int64_t frames) {
    WriteOptions how;
    how.channels = static_cast<int>(names.size());
    how.sampleRate = sampleRate;
    how.format = options.format;
    how.frames = frames;
    how.names = names;
    how.positions = speakerPositions(names);
    how.noClobber = options.noClobber;
    how.type = options.type;
    how.dither = options.dither;
    return how;
}

ReadOptions readOptions(const SharedOptions& options) {
    ReadOptions how;
    how.raw = parseRaw(options.raw);
    how.segment = {options.start, options.duration};
    // Called only so that malformed text throws here; the segment keeps the text itself.
    if (!options.start.empty()) parseTime(options.start, "--start");
    // Empty means not given and passes; a duration of 0 is refused.
    if (!options.duration.empty() && !(parseTime(options.duration, "--duration") > 0.0))
        throw UsageError("--duration " + options.duration + " is not more than 0");
    // A rate implies conversion: 48000 sets this without --resample, while --resample alone leaves
    // the rate 0.
    how.resample = options.resample || options.rate > 0;
    how.rate = static_cast<double>(options.rate);
    return how;
}

}  // namespace quillfen::cli
