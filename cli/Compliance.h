// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery check of `meter --check`: a file's integrated loudness, true
// peak and loudness range against the limits of a standard (Standards.h) or
// of explicit options. The verdict is a pure function of the file's figures,
// so that it reads the same however the files were measured.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "Loudness.h"

namespace quillfen::cli {

// The limits a file is checked against; a limit that is not a number is not
// checked. Loudness in LUFS, tolerance and range in LU, ceiling in dBTP.
struct CheckLimits {
    std::string standard;  // the standard's name, empty without --check
    double targetLufs = std::numeric_limits<double>::quiet_NaN();
    double toleranceLu = std::numeric_limits<double>::quiet_NaN();   // either side of the target
    double truePeakDbtp = std::numeric_limits<double>::quiet_NaN();  // highest true peak allowed
    double maxRangeLu = std::numeric_limits<double>::quiet_NaN();    // largest loudness range allowed
    bool active() const;                                             // any limit to check
};

// The command line's --check options: NaN where not given. `standard` empty
// without --check.
struct CheckOptions {
    std::string standard;
    double targetLufs = std::numeric_limits<double>::quiet_NaN();
    double toleranceLu = std::numeric_limits<double>::quiet_NaN();
    double truePeakDbtp = std::numeric_limits<double>::quiet_NaN();
    double maxRangeLu = std::numeric_limits<double>::quiet_NaN();
};

// The limits from the options: the standard's, each replaced by an explicit
// option given. Throws UsageError for an unknown standard, a number out of
// range (target -70 to 0 LUFS, tolerance above 0 up to 20 LU, ceiling -70 to
// 0 dBTP, range above 0 up to 50 LU), or a target without a tolerance (or a
// tolerance without a target) when no standard gives the other.
CheckLimits checkLimits(const CheckOptions& options);

// One limit a file missed.
struct CheckFailure {
    std::string limit;  // "integrated", "true_peak", "loudness_range"
    double value;       // the file's figure; not a number when it has none
    double bound;       // the limit it passed (LUFS, dBTP or LU); NaN when the figure is missing
    double excess;      // LU or dB beyond the bound; NaN when the figure is missing
    std::string message;
};

struct Verdict {
    bool pass = true;
    std::vector<CheckFailure> failures;  // in the order integrated, true peak, range
    // "pass", or the failures joined by "; ".
    std::string text() const;
};

// The verdict on a file's figures. The true peak is the highest of every
// channel of the file (each one is delivered), silence passes any ceiling.
// A file without integrated loudness (under 400 ms, everything below the
// gate, or no programme channel) fails a loudness target; one without a
// loudness range (under 3 s) fails a range limit: a figure that cannot be
// measured cannot be shown to comply.
Verdict checkFile(const LoudnessResult& figures, const CheckLimits& limits);

}  // namespace quillfen::cli
