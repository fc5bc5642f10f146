// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockLoudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillfen::cli {

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
constexpr std::size_t kMomentaryBlocks = 4, kShortTermBlocks = 30;  // 0.4 s and 3 s in 100 ms blocks
constexpr double kAbsoluteGate = -70.0;                             // LUFS
constexpr double kRelativeGate = -10.0;                             // LU below the mean of the windows kept

// The loudness range of EBU Tech 3342 from the short-term values, kept in a
// histogram of 0.01 LU bins from -70 to +30 LUFS (values above go into the
// top bin), so that its memory does not grow with the file. The power mean
// for the relative gate is taken on the values themselves.
class LoudnessRange {
public:
    LoudnessRange() : counts_(kBins, 0) {}

    void add(double lufs) {
        if (!(lufs >= kAbsoluteGate)) return;
        energy_ += std::pow(10.0, lufs / 10.0);
        ++count_;
        ++counts_[binOf(lufs)];
    }

    // rangeLow, rangeHigh and range into `f`; minus infinity without a value
    // above the absolute gate.
    void figures(LoudnessFigures& f) const {
        f.range = f.rangeLow = f.rangeHigh = kMinusInfinity;
        if (count_ == 0) return;
        const double gate = 10.0 * std::log10(energy_ / static_cast<double>(count_)) - 20.0;
        const std::size_t first = gate >= kAbsoluteGate ? binOf(gate) : 0;
        uint64_t kept = 0;
        for (std::size_t b = first; b < kBins; ++b) kept += counts_[b];
        const std::size_t low = percentile(first, kept, 0.10), high = percentile(first, kept, 0.95);
        f.rangeLow = lufsOf(low);
        f.rangeHigh = lufsOf(high);
        f.range = static_cast<double>(high - low) / static_cast<double>(kBinsPerLu);
    }

private:
    static constexpr std::size_t kBinsPerLu = 100, kBins = 100 * kBinsPerLu;  // -70 to +30 LUFS

    static std::size_t binOf(double lufs) {
        const double bin = std::floor((lufs - kAbsoluteGate) * static_cast<double>(kBinsPerLu));
        return std::min(kBins - 1, static_cast<std::size_t>(bin));
    }

    // The lower edge of bin `b` in LUFS.
    static double lufsOf(std::size_t b) {
        return static_cast<double>(static_cast<int64_t>(b) - 70 * static_cast<int64_t>(kBinsPerLu)) /
               static_cast<double>(kBinsPerLu);
    }

    // The bin holding the value of rank max(1, round(n p)) among the n =
    // `kept` values from bin `first` up, counted from the lowest, 1-based.
    std::size_t percentile(std::size_t first, uint64_t kept, double p) const {
        const uint64_t rank = std::max<uint64_t>(1, static_cast<uint64_t>(std::floor(static_cast<double>(kept) * p +
                                                                                     0.5)));
        uint64_t below = 0;
        std::size_t b = first;
        for (; b < kBins - 1; ++b) {
            below += counts_[b];
            if (below >= rank) break;
        }
        return b;
    }

    std::vector<uint32_t> counts_;  // per bin; 32 bits hold 13 years at 10 values a second
    double energy_ = 0.0;           // sum of 10^(L/10) over the values at or above the absolute gate
    uint64_t count_ = 0;
};

// The mean energy of the `blocks` blocks ending at block `end` (inclusive),
// silence before the first. Summed afresh at every step: a running sum
// would carry a loud passage's rounding into the quiet one after it.
double windowEnergy(const std::vector<double>& group, std::size_t end, std::size_t blocks) {
    double sum = 0.0;
    for (std::size_t i = 0; i < blocks && i <= end; ++i) sum += group[end - i];
    return sum / static_cast<double>(blocks);
}

}  // namespace

double channelWeight(const std::string& label) {
    if (roleOf(label) != LoudnessRole::Programme) return 0.0;
    // About 110 degrees off centre: the surround pair of 5.1 and the side
    // pair of 7.1. The back pair LB RB (135 degrees) counts 1.
    return label == "LS" || label == "RS" ? 1.41 : 1.0;
}

std::vector<double> groupEnergies(const std::vector<std::vector<double>>& energy, const std::vector<double>& weight) {
    std::size_t blocks = 0;
    for (const auto& e : energy) blocks = std::max(blocks, e.size());
    std::vector<double> group(blocks, 0.0);
    for (std::size_t c = 0; c < energy.size(); ++c) {
        if (weight[c] == 0.0) continue;
        for (std::size_t b = 0; b < energy[c].size(); ++b) group[b] += weight[c] * energy[c][b];
    }
    return group;
}

double loudnessOfEnergy(double meanEnergy) {
    return meanEnergy > 0.0 ? -0.691 + 10.0 * std::log10(meanEnergy) : kMinusInfinity;
}

double integratedLoudness(const std::vector<double>& group) {
    if (group.size() < kMomentaryBlocks) return kMinusInfinity;
    std::vector<double> windows;
    windows.reserve(group.size());
    // The absolute gate as an energy: -70 LUFS.
    const double absolute = std::pow(10.0, (kAbsoluteGate + 0.691) / 10.0);
    for (std::size_t end = kMomentaryBlocks - 1; end < group.size(); ++end) {
        const double e = windowEnergy(group, end, kMomentaryBlocks);
        if (e >= absolute) windows.push_back(e);
    }
    if (windows.empty()) return kMinusInfinity;
    double sum = 0.0;
    for (double e : windows) sum += e;
    const double relative = sum / static_cast<double>(windows.size()) * std::pow(10.0, kRelativeGate / 10.0);
    double kept = 0.0;
    std::size_t count = 0;
    for (double e : windows) {
        if (e < relative) continue;
        kept += e;
        ++count;
    }
    return count == 0 ? kMinusInfinity : loudnessOfEnergy(kept / static_cast<double>(count));
}

std::vector<ShortTermPoint> windowSeries(const std::vector<double>& group, std::size_t blocks, int64_t blockFrames) {
    std::vector<ShortTermPoint> points;
    points.reserve(group.size());
    for (std::size_t b = 0; b < group.size(); ++b)
        points.push_back({static_cast<int64_t>(b + 1) * blockFrames, loudnessOfEnergy(windowEnergy(group, b, blocks))});
    return points;
}

LoudnessFigures figuresOf(const std::vector<double>& group) {
    LoudnessFigures f;
    f.integrated = integratedLoudness(group);
    f.maxMomentary = f.maxShortTerm = f.peakToLoudness = kMinusInfinity;
    LoudnessRange range;
    for (std::size_t b = 0; b < group.size(); ++b) {
        f.maxMomentary = std::max(f.maxMomentary, loudnessOfEnergy(windowEnergy(group, b, kMomentaryBlocks)));
        const double shortTerm = loudnessOfEnergy(windowEnergy(group, b, kShortTermBlocks));
        f.maxShortTerm = std::max(f.maxShortTerm, shortTerm);
        // Only windows wholly inside the file count for the range: one that
        // starts before it holds silence that is not the programme's.
        if (b + 1 >= kShortTermBlocks) range.add(shortTerm);
    }
    range.figures(f);
    return f;
}

void loudnessFromBlocks(LoudnessResult& result, const std::vector<std::string>& labels) {
    result.channelWeight.clear();
    std::vector<double> reference;
    for (const std::string& label : labels) {
        result.channelWeight.push_back(channelWeight(label));
        reference.push_back(label == "LI" || label == "RI" ? 1.0 : 0.0);
    }
    result.hasProgramme = std::any_of(labels.begin(), labels.end(),
                                      [](const std::string& l) { return roleOf(l) == LoudnessRole::Programme; });
    if (result.hasProgramme) {
        const std::vector<double> group = groupEnergies(result.blockEnergy, result.channelWeight);
        result.programme = figuresOf(group);
        result.momentary = windowSeries(group, kMomentaryBlocks, result.blockFrames);
        result.shortTerm = windowSeries(group, kShortTermBlocks, result.blockFrames);
    }
    result.hasReference = std::find(labels.begin(), labels.end(), "LI") != labels.end() &&
                          std::find(labels.begin(), labels.end(), "RI") != labels.end();
    if (result.hasReference) result.reference = figuresOf(groupEnergies(result.blockEnergy, reference));
}

}  // namespace quillfen::cli
