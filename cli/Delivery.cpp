// SPDX-License-Identifier: GPL-3.0-or-later
#include "Delivery.h"

#include <algorithm>
#include <cstdio>

#include "Errors.h"
#include "Standards.h"

namespace quillfen::cli {

namespace {

std::string figure(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

// The order gives the precedence: the standard fills in everything, explicit options then replace
// single figures, and the default applies only if no target was set. With a default of -23,
// --true-peak -1 alone gives target -23 and ceiling -1.
Delivery resolveDelivery(const DeliveryOptions& options, std::optional<double> defaultTarget) {
    Delivery d;
    if (!options.standard.empty()) {
        const LoudnessStandard* s = findStandard(options.standard);
        if (s == nullptr) throw UsageError("--standard " + options.standard + ": unknown; use " + standardNames());
        d.active = true;
        d.targetLufs = s->targetLufs;
        d.source = std::string(s->name);
        d.toleranceLu = s->toleranceLu;
        d.ceilingDbtp = s->truePeakDbtp;
    }
    if (!std::isnan(options.targetLufs)) {
        if (!(options.targetLufs >= -70.0 && options.targetLufs <= 0.0))
            throw UsageError("--target " + figure(options.targetLufs) +
                             ": outside -70 to 0 LUFS (the absolute gate to full scale)");
        // Only the target and its source change; a standard given as well keeps its tolerance and
        // ceiling.
        d.active = true;
        d.targetLufs = options.targetLufs;
        d.source = "--target";
    }
    if (!std::isnan(options.truePeakDbtp)) {
        if (!(options.truePeakDbtp <= 0.0))
            throw UsageError("--true-peak " + figure(options.truePeakDbtp) +
                             ": above 0 dBTP; a ceiling is at full scale or below");
        d.ceilingDbtp = options.truePeakDbtp;
    }
    if (!d.active && defaultTarget) {
        d.active = true;
        d.targetLufs = *defaultTarget;
        d.source = "default";
    }
    // Comes after the default, so it can only fire where the caller has none.
    if (!d.active && (d.ceilingDbtp || options.limit))
        throw UsageError(std::string(options.limit ? "--limit" : "--true-peak") +
                         " needs a loudness target: give --target LUFS or --standard NAME");
    if (options.limit && !d.ceilingDbtp)
        throw UsageError("--limit needs a true-peak ceiling: give --true-peak DBTP or --standard NAME");
    d.limit = options.limit;
    return d;
}

// Started with gain 6 and prediction -23 for a target of -23: a pass at 6 measuring -24 has no
// second gain to compare, so the slope is 1 and the next gain is 7. If that measures -23.5, the
// slope is 0.5 and the next gain is 8. Call it once per pass, in order, as it remembers the last
// one.
double GainSearch::next(double gainDb, double loudness, double targetLufs) {
    double slope = gainDb != lastGain_ ? (loudness - lastLoudness_) / (gainDb - lastGain_) : 1.0;
    // Must come before the clamp, which would let NaN through.
    if (!std::isfinite(slope)) slope = 1.0;
    // The lower bound keeps a step within ten times the remaining loudness gap when the limiter
    // flattens the curve, and keeps the slope positive.
    slope = std::clamp(slope, 0.1, 1.0);
    lastGain_ = gainDb;
    lastLoudness_ = loudness;
    return gainDb + (targetLufs - loudness) / slope;  // what the limiter took off, given back before it
}

// Meant for a delivery with an active target. It compares against the exact source words that
// resolveDelivery() writes, so both must change together; anything else is taken as a standard's
// name.
std::string targetText(const Delivery& delivery) {
    char text[96];
    if (delivery.source == "default")
        std::snprintf(text, sizeof text, "%.1f LUFS (the default, EBU R 128's)", delivery.targetLufs);
    else if (delivery.source == "--target") std::snprintf(text, sizeof text, "%.1f LUFS", delivery.targetLufs);
    else std::snprintf(text, sizeof text, "%.1f LUFS (%s)", delivery.targetLufs, delivery.source.c_str());
    return text;
}

}  // namespace quillfen::cli
