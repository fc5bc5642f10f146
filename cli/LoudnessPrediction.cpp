// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoudnessPrediction.h"

#include <cmath>

#include "BlockLoudness.h"
#include "Errors.h"

namespace quillfen::cli {

// Needs one gain row per segment, in the same order; a different count throws. A row itself may be
// short or empty.
std::vector<std::vector<double>> gainedEnergies(const BlockEnergies& energies, const SegmentGains& gains) {
    if (gains.size() != energies.segments.size())
        throw ProcessingError("loudness prediction: " + std::to_string(gains.size()) + " gain rows for " +
                              std::to_string(energies.segments.size()) + " segments");
    const int64_t whole = energies.blocks();
    std::vector<std::vector<double>> sum(static_cast<std::size_t>(energies.channels),
                                         std::vector<double>(static_cast<std::size_t>(whole), 0.0));
    // Segments add into shared blocks, so a block cut in two collects both parts: energies 2 and 3
    // with gains 1 and 0.5 give 2 + 0.25 * 3 = 2.75.
    for (std::size_t s = 0; s < energies.segments.size(); ++s) {
        const BlockEnergies::Segment& segment = energies.segments[s];
        for (std::size_t c = 0; c < segment.energy.size(); ++c) {
            // A channel without a gain in its row keeps its energy as measured.
            const double g = c < gains[s].size() ? gains[s][c] : 1.0;
            const double power = g * g;
            for (std::size_t i = 0; i < segment.energy[c].size(); ++i) {
                const int64_t b = segment.firstBlock + static_cast<int64_t>(i);
                // Energy past the last whole block is dropped, which also keeps the index inside
                // sum.
                if (b < whole) sum[c][static_cast<std::size_t>(b)] += power * segment.energy[c][i];
            }
        }
    }
    return sum;
}

// The gains go on per channel before the weighted sum, since afterwards the channels can no longer
// be told apart.
double predictIntegrated(const BlockEnergies& energies, const std::vector<double>& weight, const SegmentGains& gains) {
    return integratedLoudness(groupEnergies(gainedEnergies(energies, gains), weight));
}

std::optional<TargetGain> gainToTarget(const BlockEnergies& energies, const std::vector<double>& weight,
                                       const SegmentGains& gains, double targetLufs) {
    // The gained group's energies once; a programme gain G scales them all
    // by 10^(G/10).
    const std::vector<double> group = groupEnergies(gainedEnergies(energies, gains), weight);
    // gainDb is the whole gain, not a step: each call scales a fresh copy of group, so rounds
    // don't compound.
    const auto loudnessAt = [&](double gainDb) {
        const double power = std::pow(10.0, gainDb / 10.0);
        std::vector<double> scaled(group);
        for (double& e : scaled) e *= power;
        return integratedLoudness(scaled);
    };
    TargetGain t;
    t.loudness = loudnessAt(0.0);
    if (!std::isfinite(t.loudness)) return std::nullopt;
    constexpr int kMaxRounds = 50;
    constexpr double kSettled = 1e-9;  // LU
    // With -20 LUFS measured and a target of -23, the first round tries 0 + (-23 + 20) = -3 dB; if
    // the same windows still pass the gates, that settles it.
    while (t.rounds < kMaxRounds && !(std::fabs(targetLufs - t.loudness) <= kSettled)) {
        const double next = t.gainDb + (targetLufs - t.loudness);
        const double loudness = loudnessAt(next);
        ++t.rounds;
        // A gain that drops every window under the gate: stop at the last
        // one that measured.
        if (!std::isfinite(loudness)) break;
        // Gain and loudness change together, so the loudness returned always belongs to the gain
        // returned.
        t.gainDb = next;
        t.loudness = loudness;
    }
    return t;
}

LoudnessResult resultAfterGains(const LoudnessResult& before, const std::vector<double>& gains,
                                const std::vector<std::string>& labels) {
    LoudnessResult after;
    after.truePeakDb = before.truePeakDb;
    // The sign of a gain doesn't matter here: 0.5 and -0.5 both lower the peak by about 6.02 dB.
    for (std::size_t c = 0; c < after.truePeakDb.size() && c < gains.size(); ++c)
        after.truePeakDb[c] += 20.0 * std::log10(std::fabs(gains[c]));  // a silent channel stays at minus infinity
    after.energies = before.energies;
    for (auto& segment : after.energies.segments)
        for (std::size_t c = 0; c < segment.energy.size() && c < gains.size(); ++c)
            for (double& e : segment.energy[c]) e *= gains[c] * gains[c];
    after.blockFrames = before.blockFrames;
    // Totalled after the segments are scaled, so that both views of the energy agree.
    after.blockEnergy = after.energies.total();
    loudnessFromBlocks(after, labels);
    // Comes last because the PLR needs both the new true peaks and the new integrated loudness.
    setPeakToLoudness(after, labels);
    return after;
}

}  // namespace quillfen::cli
