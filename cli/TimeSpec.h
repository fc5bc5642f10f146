// SPDX-License-Identifier: GPL-3.0-or-later
// Times on the command line (--start, --duration) and the stretch of a file
// they pick, counted in sample frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillfen::cli {

// Seconds from "12.5", "1:02.5" or "1:00:02" ([[h:]m:]s[.frac]; minutes and
// seconds after a colon below 60). Throws UsageError naming `option` for a
// negative, empty or malformed time.
double parseTime(const std::string& text, const std::string& option);

// --start and --duration as given; unset means the start of the file and to
// its end.
struct Segment {
    std::string start, duration;
    bool empty() const { return start.empty() && duration.empty(); }
};

// The frames a segment picks from a file of `frames` frames at `rate` Hz:
// the first is round(start * rate), and there are round(duration * rate)
// (halves away from zero), cut at the end of the file, as sox's trim counts
// them. A start at or past the end, or a duration of no frames, throws
// UsageError naming the file as `shown`.
struct Stretch {
    int64_t first = 0, frames = 0;
};
Stretch stretchOf(const Segment& segment, double rate, int64_t frames, const std::string& shown);

}  // namespace quillfen::cli
