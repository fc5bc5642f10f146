// SPDX-License-Identifier: GPL-3.0-or-later
#include "Compliance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Errors.h"
#include "Standards.h"

namespace quillfen::cli {

namespace {

// A figure for a message: one decimal, a sign on differences.
std::string oneDecimal(double value, bool sign = false) {
    // The sign flag is for readings on a scale around zero, such as dBTP: 1.04 with it gives
    // "+1.0". Rounding is for the message only; the comparisons use the full figure.
    char text[32];
    std::snprintf(text, sizeof text, sign ? "%+.1f" : "%.1f", value);
    return text;
}

// `value` (when given) within [low, high] or a usage error naming `option`.
void checkRange(double value, double low, double high, bool lowIncluded, const char* option, const char* unit) {
    // NaN means the option was not given. It has to leave here, because every comparison below is
    // false for NaN and would end in the usage error.
    if (std::isnan(value)) return;
    if (std::isfinite(value) && (lowIncluded ? value >= low : value > low) && value <= high) return;
    char text[160];
    // With the low end excluded, a tolerance of 0 reads "--check-tolerance 0 is out of range: give
    // more than 0 to 20 LU".
    std::snprintf(text, sizeof text, "%s %g is out of range: give %s%g to %g %s", option, value,
                  lowIncluded ? "" : "more than ", low, high, unit);
    throw UsageError(text);
}

// NaN marks an option that was not given, so an explicit 0 still overrides the standard's figure.
double replace(double standard, double given) { return std::isnan(given) ? standard : given; }

// Both ends of the tolerance are allowed. With a target of -23 and a tolerance of 1 the bounds are
// -24 and -22, so -22.0 passes, while -21.4 fails with bound -22 and excess 0.6.
void checkLoudness(const LoudnessResult& figures, const CheckLimits& limits, Verdict& v) {
    const double integrated = figures.hasProgramme ? figures.programme.integrated : -INFINITY;
    // Catches minus infinity and NaN alike. A missing figure is a failure of its own, with NaN for
    // value, bound and excess, and the return keeps it out of the arithmetic below.
    if (!std::isfinite(integrated)) {
        v.failures.push_back({"integrated", NAN, NAN, NAN,
                              figures.hasProgramme
                                  ? "no integrated loudness (under 400 ms, or everything below the gate)"
                                  : "no integrated loudness (no programme channel)"});
        return;
    }
    const double high = limits.targetLufs + limits.toleranceLu, low = limits.targetLufs - limits.toleranceLu;
    const bool loud = integrated > high;
    if (!loud && integrated >= low) return;
    // The excess is measured from the edge that was passed, not from the target, and is positive
    // on either side.
    const double bound = loud ? high : low, excess = loud ? integrated - high : low - integrated;
    v.failures.push_back({"integrated", integrated, bound, excess,
                          "integrated " + oneDecimal(integrated) + " LUFS is " + oneDecimal(excess) + " LU " +
                              (loud ? "above " : "below ") + oneDecimal(bound) + " LUFS (target " +
                              oneDecimal(limits.targetLufs) + " \u00b1" + oneDecimal(limits.toleranceLu) + " LU)"});
}

// Starts from minus infinity, so a file with no peaks at all passes like a silent one. A peak
// exactly on the ceiling passes too; with a ceiling of -1, a highest peak of +0.5 fails with an
// excess of 1.5 dB.
void checkTruePeak(const LoudnessResult& figures, const CheckLimits& limits, Verdict& v) {
    double highest = -INFINITY;
    for (double p : figures.truePeakDb) highest = std::max(highest, p);
    if (!(highest > limits.truePeakDbtp)) return;  // silence (minus infinity) is under every ceiling
    const double excess = highest - limits.truePeakDbtp;
    v.failures.push_back({"true_peak", highest, limits.truePeakDbtp, excess,
                          "true peak " + oneDecimal(highest, true) + " dBTP is " + oneDecimal(excess) +
                              " dB above the ceiling " + oneDecimal(limits.truePeakDbtp, true) + " dBTP"});
}

void checkRangeLimit(const LoudnessResult& figures, const CheckLimits& limits, Verdict& v) {
    const double range = figures.hasProgramme ? figures.programme.range : -INFINITY;
    // Tested before the comparison, because minus infinity would otherwise count as a range below
    // the limit and pass.
    if (!std::isfinite(range)) {
        v.failures.push_back({"loudness_range", NAN, NAN, NAN, "no loudness range (under 3 s of programme)"});
        return;
    }
    if (range <= limits.maxRangeLu) return;
    const double excess = range - limits.maxRangeLu;
    v.failures.push_back({"loudness_range", range, limits.maxRangeLu, excess,
                          "loudness range " + oneDecimal(range) + " LU is " + oneDecimal(excess) +
                              " LU above the largest allowed, " + oneDecimal(limits.maxRangeLu) + " LU"});
}

}  // namespace

// The tolerance is not asked about: checkLimits() lets it through only together with a target.
bool CheckLimits::active() const {
    return !std::isnan(targetLufs) || !std::isnan(truePeakDbtp) || !std::isnan(maxRangeLu);
}

CheckLimits checkLimits(const CheckOptions& o) {
    CheckLimits limits;
    if (!o.standard.empty()) {
        const LoudnessStandard* s = findStandard(o.standard);
        if (s == nullptr) throw UsageError("--check " + o.standard + ": unknown standard; give " + standardNames());
        // Filled by position, so the order must follow the fields of CheckLimits. The standard
        // sets no loudness range; that limit comes only from --check-lra.
        limits = {std::string(s->name), s->targetLufs, s->toleranceLu, s->truePeakDbtp, NAN};
    }
    // The ranges are checked on the options as given, before the merge, so that a message names an
    // option the user typed. The standard's own figures do not pass through these checks.
    checkRange(o.targetLufs, -70.0, 0.0, true, "--check-target", "LUFS");
    checkRange(o.toleranceLu, 0.0, 20.0, false, "--check-tolerance", "LU");
    checkRange(o.truePeakDbtp, -70.0, 0.0, true, "--check-true-peak", "dBTP");
    checkRange(o.maxRangeLu, 0.0, 50.0, false, "--check-lra", "LU");
    limits.targetLufs = replace(limits.targetLufs, o.targetLufs);
    limits.toleranceLu = replace(limits.toleranceLu, o.toleranceLu);
    limits.truePeakDbtp = replace(limits.truePeakDbtp, o.truePeakDbtp);
    limits.maxRangeLu = replace(limits.maxRangeLu, o.maxRangeLu);
    // Checked after the merge, so that a standard may supply the missing half: --check-target
    // alone is accepted with --check, which brings the tolerance, and refused without it.
    // checkLoudness() needs both numbers.
    if (std::isnan(limits.targetLufs) != std::isnan(limits.toleranceLu))
        throw UsageError(std::isnan(limits.toleranceLu)
                             ? "--check-target needs --check-tolerance LU (or a standard with --check)"
                             : "--check-tolerance needs --check-target LUFS (or a standard with --check)");
    return limits;
}

// Each check adds at most one failure and none stops the others, so one verdict can report all
// three limits. The order of the calls is the order promised for Verdict::failures.
Verdict checkFile(const LoudnessResult& figures, const CheckLimits& limits) {
    Verdict v;
    if (!std::isnan(limits.targetLufs)) checkLoudness(figures, limits, v);
    if (!std::isnan(limits.truePeakDbtp)) checkTruePeak(figures, limits, v);
    if (!std::isnan(limits.maxRangeLu)) checkRangeLimit(figures, limits, v);
    v.pass = v.failures.empty();
    return v;
}

std::string Verdict::text() const {
    if (pass) return "pass";
    std::string text;
    // The separator goes before each message but the first, which is known by the text still being
    // empty.
    for (const CheckFailure& f : failures) text += (text.empty() ? "" : "; ") + f.message;
    return text;
}

}  // namespace quillfen::cli
