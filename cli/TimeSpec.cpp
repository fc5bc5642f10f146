// SPDX-License-Identifier: GPL-3.0-or-later
#include "TimeSpec.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Errors.h"

namespace quillfen::cli {

namespace {

bool allDigits(const std::string& s) {
    // Refusing the empty string is what turns away "1::2" and ":30".
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Digits with at most one '.' and a digit on at least one side of it.
bool decimal(const std::string& s) {
    // Only the first point splits the text; a second one lands in frac and fails its digit test.
    const std::size_t dot = s.find('.');
    if (dot == std::string::npos) return allDigits(s);
    const std::string whole = s.substr(0, dot), frac = s.substr(dot + 1);
    return (whole.empty() || allDigits(whole)) && (frac.empty() || allDigits(frac)) && !(whole.empty() && frac.empty());
}

}  // namespace

// Splits at the colons, checks each part's form, then adds them up from the largest unit down.
// Only the last part may have a fraction, and a trailing colon leaves it empty, which decimal
// refuses.
double parseTime(const std::string& text, const std::string& option) {
    const auto bad = [&](const std::string& why) {
        return UsageError(option + " '" + text + "': " + why +
                          "; give seconds or [[h:]m:]s[.frac], e.g. 12.5 or 1:02.5");
    };
    if (!text.empty() && text.front() == '-') throw bad("a time is not negative");
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1)
        parts.push_back(text.substr(from, colon - from));
    parts.push_back(text.substr(from));
    if (parts.size() > 3) throw bad("more than h:m:s");
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        if (!allDigits(parts[i])) throw bad("not a time");
    if (!decimal(parts.back())) throw bad("not a time");
    double seconds = 0.0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const double unit = std::strtod(parts[i].c_str(), nullptr);
        // The first part has no upper limit, so 90:00 is 5400 seconds, while 1:90:00 is refused.
        if (i > 0 && unit >= 60.0) throw bad("minutes past 59");
        // For 1:02:03.5 this gives 1, then 62 minutes; the return line makes that 62 * 60 + 3.5 =
        // 3723.5.
        seconds = seconds * 60.0 + unit;
    }
    const double last = std::strtod(parts.back().c_str(), nullptr);
    if (parts.size() > 1 && last >= 60.0) throw bad("seconds past 59");
    return seconds * (parts.size() > 1 ? 60.0 : 1.0) + last;
}

// Starts from the whole file and narrows it. At 48000 Hz, a 10 s file with start 8 and duration 5
// gives first 384000 and 96000 frames, as a duration past the end is cut to what remains.
Stretch stretchOf(const Segment& segment, double rate, int64_t frames, const std::string& shown) {
    Stretch s{0, frames};
    if (!segment.start.empty()) {
        s.first = std::llround(parseTime(segment.start, "--start") * rate);
        // Refusing a start at the very end guarantees at least one frame for the duration to work
        // on.
        if (s.first >= frames) {
            char length[64];
            std::snprintf(length, sizeof length, "%lld frames, %.3f s", static_cast<long long>(frames),
                          static_cast<double>(frames) / rate);
            throw UsageError("--start " + segment.start + " is at or past the end of " + shown + " (" + length + ")");
        }
        s.frames = frames - s.first;
    }
    if (!segment.duration.empty()) {
        const int64_t wanted = std::llround(parseTime(segment.duration, "--duration") * rate);
        // Rounding can reach zero: 0.00001 s at 48000 Hz is 0.48 of a frame.
        if (wanted <= 0) throw UsageError("--duration " + segment.duration + " is less than one sample");
        if (wanted < s.frames) s.frames = wanted;
    }
    return s;
}

}  // namespace quillfen::cli
