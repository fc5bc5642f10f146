// SPDX-License-Identifier: GPL-3.0-or-later
#include "LevelTarget.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "BlockLoudness.h"
#include "Errors.h"
#include "LoudnessPrediction.h"

namespace quillfen::cli {

namespace {

// Finds the one gain that takes the levelled programme to its loudness target. ProgrammeEnergies
// gathers six channels' block energies as tracks stream in, with startTrack before each track's
// add calls. programmeGain combines them with the leveller's gains and, where a ceiling applies
// without limiting, lowers the result until the predicted peak fits.
constexpr int kProgrammeChannels = 6;  // LF RF C LFE LS RS
// The written true peak is aimed this far under the ceiling (see normalize):
// the leveller's float gains and 16-bit dither stay inside it.
constexpr double kCeilingMarginDb = 0.01;

double linear(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace

ProgrammeEnergies::ProgrammeEnergies(double sampleRate) : weighting_(kProgrammeChannels, sampleRate) {}

void ProgrammeEnergies::startTrack() {
    // The first track has no boundary before it, so only later calls mark one.
    if (started_) weighting_.mark();
    started_ = true;
}

void ProgrammeEnergies::add(const float* interleaved, int channels, int64_t frames) {
    if (channels == kProgrammeChannels) {
        weighting_.add(interleaved, frames);
        return;
    }
    six_.resize(static_cast<std::size_t>(frames) * kProgrammeChannels);
    // Needs at least six channels; with eight, frame 2 is read from sample 16 and written at
    // sample 12.
    for (int64_t i = 0; i < frames; ++i)
        std::copy_n(interleaved + i * channels, kProgrammeChannels, six_.data() + i * kProgrammeChannels);
    weighting_.add(six_.data(), frames);
}

double ProgrammeEnergies::integrated() const {
    return integratedLoudness(groupEnergies(weighting_.energies().total(), programmeWeights()));
}

std::vector<double> programmeWeights() {
    std::vector<double> w;
    for (const char* label : {"LF", "RF", "C", "LFE", "LS", "RS"}) w.push_back(channelWeight(label));
    return w;
}

ProgrammeGain programmeGain(const BlockEnergies& energies, const std::vector<std::array<double, 6>>& gainsDb,
                            const std::vector<LoudnessResult>& before, const Delivery& delivery) {
    SegmentGains gains;
    for (const auto& track : gainsDb) {
        std::vector<double> g;
        for (double db : track) g.push_back(linear(db));
        gains.push_back(g);
    }
    const std::optional<TargetGain> target = gainToTarget(energies, programmeWeights(), gains, delivery.targetLufs);
    if (!target)
        throw ProcessingError(
            "the programme has no integrated loudness (silent, or below the -70 LUFS gate "
            "throughout): nothing to bring to --target; nothing written");
    ProgrammeGain p;
    p.wantedGainDb = p.gainDb = target->gainDb;
    p.predictedLufs = target->loudness;
    // A channel's true peak moves with its gain: the highest after levelling.
    double peak = -HUGE_VAL;
    // The LFE counts here despite its loudness weight of 0, since the programme gain moves it too.
    // Without any peaks, peak stays minus infinity and the ceiling cannot hold the gain.
    for (std::size_t t = 0; t < before.size() && t < gainsDb.size(); ++t)
        for (std::size_t c = 0; c < before[t].truePeakDb.size() && c < 6; ++c)
            peak = std::max(peak, before[t].truePeakDb[c] + gainsDb[t][c]);
    p.predictedTruePeak = peak + p.gainDb;
    // For a ceiling of -1 dBTP, a levelled peak of 0.5 and a wanted gain of 2 dB, 2.5 exceeds
    // -1.01, so the gain becomes -1.51 dB.
    if (delivery.ceilingDbtp && !delivery.limit && p.predictedTruePeak > *delivery.ceilingDbtp - kCeilingMarginDb) {
        p.gainDb = *delivery.ceilingDbtp - kCeilingMarginDb - peak;
        p.heldByCeiling = true;
        for (auto& track : gains)
            for (double& g : track) g *= linear(p.gainDb);
        // Predicted afresh, not shifted by the gain difference: the -70 LUFS gate is absolute, so
        // a lower gain can drop blocks from the measurement.
        p.predictedLufs = predictIntegrated(energies, programmeWeights(), gains);
        p.predictedTruePeak = peak + p.gainDb;
        p.targetMissLu = delivery.targetLufs - p.predictedLufs;
    }
    return p;
}

}  // namespace quillfen::cli
