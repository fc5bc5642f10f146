// SPDX-License-Identifier: GPL-3.0-or-later
// The read-outs of `meter --every S` beside the loudness: each one's
// short-term (and momentary) loudness at its end and, with --window, the
// true peak of its interval alone; and how the table shows them.
#pragma once

#include <cstdint>
#include <string>

#include "Report.h"

namespace quillfen::cli {

// Frames in a 100 ms block of the loudness and true-peak analysis.
int64_t loudnessBlockFrames(double sampleRate);

// With --window and loudness, an interval that is not a whole number of
// 100 ms blocks is refused (UsageError): its true peak and loudness are read
// from those blocks. `frames` is the interval at the file's rate.
void checkWindowInterval(int64_t frames, double sampleRate, const std::string& shownName);

// Each read-out's short-term and momentary loudness at its end, and with
// --window each interval's true peak per channel (from the blocks it spans).
void addReadoutLoudness(MeterFile& file);

// The heading line of a read-out in the table: "  at 1.500 s" or, for an
// interval, "  1.000 to 1.500 s"; with loudness its short-term loudness (and
// an interval's momentary) after it.
std::string readoutHeading(const MeterFile& file, const MeterReadout& r);

// An interval's rows: a header, then per channel its peak, RMS and (with
// loudness) true peak.
std::string windowRows(const MeterReadout& r);

}  // namespace quillfen::cli
