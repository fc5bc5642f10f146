// SPDX-License-Identifier: GPL-3.0-or-later
// The loudness a run delivers to (normalize, level --target): the target,
// the true-peak ceiling and whether the limiter may hold it, from --target,
// --true-peak, --standard and --limit, checked once the command line is
// read. Explicit options override the standard's figures.
#pragma once

#include <cmath>
#include <optional>
#include <string>

namespace quillfen::cli {

// As the command line gives them; NaN: not given.
struct DeliveryOptions {
    double targetLufs = NAN;    // --target LUFS
    double truePeakDbtp = NAN;  // --true-peak DBTP
    std::string standard;       // --standard NAME
    bool limit = false;         // --limit
};

// The target of normalize when neither --target nor --standard is given:
// EBU R 128's programme loudness.
inline constexpr double kDefaultTargetLufs = -23.0;

struct Delivery {
    bool active = false;  // a target applies
    double targetLufs = NAN;
    std::string source;                 // where the target came from: "--target", a standard's name or "default"
    double toleranceLu = NAN;           // the standard's, else not a number
    std::optional<double> ceilingDbtp;  // the true-peak ceiling, if any
    bool limit = false;                 // --limit: the limiter holds the ceiling
};

// Checks the options and resolves the figures. `defaultTarget`: the target
// without --target or --standard (normalize), else none (level). Throws
// UsageError for a target outside -70...0 LUFS, a ceiling above 0 dBTP, an
// unknown standard, --limit without a ceiling, and (without a default)
// --true-peak or --limit without a target.
Delivery resolveDelivery(const DeliveryOptions& options, std::optional<double> defaultTarget);

// With --limit: the loudness as a function of the gain before the limiter
// rises less than dB for dB once the limiter works. Each further pass steps
// the gain along the secant of the last two passes (the first from the
// linear prediction, a slope of 1).
class GainSearch {
public:
    GainSearch(double gainDb, double predictedLufs) : lastGain_(gainDb), lastLoudness_(predictedLufs) {}
    // The gain of the next pass, after a pass at `gainDb` measured `loudness`.
    double next(double gainDb, double loudness, double targetLufs);

private:
    double lastGain_, lastLoudness_;
};

// "-23.0 LUFS (EBU R 128)" and the like, for tables and messages.
std::string targetText(const Delivery& delivery);

}  // namespace quillfen::cli
