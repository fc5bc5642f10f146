// SPDX-License-Identifier: GPL-3.0-or-later
#include "MeterWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Errors.h"
#include "MeterBlock.h"

namespace quillfen::cli {

namespace {

// The value of a 100 ms series at `frame`: the last point at or before it,
// minus infinity before the first.
double pointAt(const std::vector<ShortTermPoint>& series, int64_t frame) {
    // The series must be in ascending frame order for this binary search. The search finds the
    // first point after `frame`, so a point exactly at `frame` counts: with points at 4800 and
    // 9600, frame 9600 reads the second, 9599 the first, and 4799 gives minus infinity.
    const auto after = std::upper_bound(series.begin(), series.end(), frame,
                                        [](int64_t f, const ShortTermPoint& p) { return f < p.frame; });
    return after == series.begin() ? -INFINITY : std::prev(after)->lufs;
}

// The highest of the block peaks of [start, end) (linear), in dBTP.
double intervalPeak(const std::vector<float>& blocks, int64_t start, int64_t end, int64_t blockFrames) {
    // The start rounds down and the end rounds up, so a partly covered block counts in full. With
    // 4800-frame blocks, 4800 to 14400 reads blocks 1 and 2, since (14400 + 4799) / 4800 is 3 and
    // `last` is exclusive.
    const std::size_t first = static_cast<std::size_t>(start / blockFrames);
    // The clamp keeps an interval that ends beyond the last stored block from reading past the
    // vector.
    const std::size_t last = std::min(blocks.size(), static_cast<std::size_t>((end + blockFrames - 1) / blockFrames));
    float peak = 0.0f;
    for (std::size_t b = first; b < last; ++b) peak = std::max(peak, blocks[b]);
    // Silence, or a range holding no blocks, leaves `peak` at 0 and comes out as minus infinity,
    // which `windowRows` shows as n/a.
    return peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -INFINITY;
}

std::string seconds(int64_t frames, double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(frames) / rate);
    return text;
}

bool hasLoudness(const MeterFile& file) { return file.loudness && file.figures.hasProgramme; }

}  // namespace

// The rate is rounded to a whole number first, then its tenth to the nearest frame: 48000 gives
// 4800, and 11025 gives 11030 / 10 = 1103.
int64_t loudnessBlockFrames(double sampleRate) { return (std::llround(sampleRate) + 5) / 10; }

void checkWindowInterval(int64_t frames, double sampleRate, const std::string& shownName) {
    const int64_t block = loudnessBlockFrames(sampleRate);
    // At 48000 Hz an interval of 24000 frames is 5 blocks and passes, while 12000 is 2.5 blocks
    // and is refused. Otherwise `intervalPeak`, which rounds outwards, would count the shared
    // block in both neighbouring intervals.
    if (frames % block == 0) return;
    throw UsageError("--window reads loudness and true peak in blocks of 100 ms (" + std::to_string(block) +
                     " frames at " + std::to_string(std::lround(sampleRate)) +
                     " Hz): give --every as a multiple of 0.1 s, or --no-loudness (" + shownName + ")");
}

void addReadoutLoudness(MeterFile& file) {
    const LoudnessResult& l = file.figures;
    const int64_t block = loudnessBlockFrames(file.sampleRate);
    for (MeterReadout* r : {&file.end}) r->shortTermLufs = l.shortTermAt(r->frame);
    for (MeterReadout& r : file.series) {
        r.shortTermLufs = l.shortTermAt(r.frame);
        r.momentaryLufs = pointAt(l.momentary, r.frame);
        // Skipped read-outs keep `truePeakDb` as it was; `windowRows` decides from its size
        // whether to show the column.
        if (!file.windowed || l.truePeakBlocks.empty()) continue;
        // Clearing first keeps a repeated call from appending a second set. Entries follow the
        // order of `truePeakBlocks`, which must be the channel order because `windowRows` pairs
        // them by index.
        r.truePeakDb.clear();
        for (const std::vector<float>& blocks : l.truePeakBlocks)
            r.truePeakDb.push_back(intervalPeak(blocks, r.start, r.frame, block));
    }
}

std::string readoutHeading(const MeterFile& file, const MeterReadout& r) {
    std::string text = file.windowed ? "  " + seconds(r.start, file.sampleRate) + " to " +
                                           seconds(r.frame, file.sampleRate) + " s"
                                     : "  at " + seconds(r.frame, file.sampleRate) + " s";
    if (!hasLoudness(file)) return text;
    // A value that is not finite is shown without the unit.
    const auto lufs = [](double v) { return std::isfinite(v) ? dbText(v) + " LUFS" : dbText(v); };
    if (file.windowed) text += ", momentary " + lufs(r.momentaryLufs);
    return text + ", short-term " + lufs(r.shortTermLufs);
}

std::string windowRows(const MeterReadout& r) {
    // This test also guards the indexing of `truePeakDb[c]` below, because the two vectors are
    // filled separately.
    const bool peaks = r.truePeakDb.size() == r.channels.size();
    std::string text = std::string("          Peak     RMS") + (peaks ? "  True peak" : "") + "\n";
    for (std::size_t c = 0; c < r.channels.size(); ++c) {
        char row[meter::kRowLength + 1];
        meter::formatRow(row, static_cast<float>(r.channels[c].peakDb), r.channels[c].rmsDb);
        char line[96];
        std::snprintf(line, sizeof line, "  %-4s%s", r.channels[c].name.c_str(), row);
        text += line;
        if (peaks) {
            // Both forms are 11 characters wide, the width of the "  True peak" heading, so the
            // column stays aligned.
            if (std::isfinite(r.truePeakDb[c])) std::snprintf(line, sizeof line, "%+11.1f", r.truePeakDb[c]);
            else std::snprintf(line, sizeof line, "%11s", "n/a");
            text += line;
        }
        text += "\n";
    }
    return text;
}

}  // namespace quillfen::cli
