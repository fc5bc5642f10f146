// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpmixMeasure.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "Loudness.h"

namespace quillfen::cli {
namespace {

// Generates the stereo test material and turns a six-channel upmix of it into figures.
// makeUpmixMaterial lays out the panned segments and then one of ambience, drawing on PinkNoise;
// measureUpmix walks them in the same order, sums channel energies over the middle of each and
// derives shares, azimuths and spreads from them. Fold-down and loudness are instead taken over
// the whole material. Both sides rely on the same segment layout and channel order, so a change to
// one needs the other changed too.
constexpr double kPi = 3.14159265358979323846;
constexpr double kSourceRms = 0.1;  // -20 dBFS

// Pink noise from 20 Hz: white noise through Kellet's seven-term filter
// (within 0.05 dB of -3 dB per octave above 9 Hz at 44.1 kHz; the slope is
// what matters here, not the rate), then a 2nd-order Butterworth high-pass
// at 20 Hz, as test noise is band-limited: below it the noise would be
// mostly the DC bin, whose frequency reading means nothing. The white noise
// is mt19937's, whose sequence the standard fixes, turned into [-1, 1) by
// hand so that every platform gets the same.
class PinkNoise {
public:
    PinkNoise(uint32_t seed, double sampleRate) : random_(seed) {
        // Bilinear transform, cut-off prewarped.
        const double k = std::tan(kPi * 20.0 / sampleRate), q = 1.0 / std::sqrt(2.0), n = 1.0 / (1.0 + k / q + k * k);
        // The three feed-forward terms n, -2n, n add up to zero, so DC is removed entirely.
        // Dividing by the leading denominator term, through n, lets next() do without it.
        hp_[0] = n;
        hp_[1] = -2.0 * n;
        hp_[2] = n;
        hp_[3] = 2.0 * (k * k - 1.0) * n;
        hp_[4] = (1.0 - k / q + k * k) * n;
        for (int i = 0; i < 8192; ++i) next();  // past the filters' start-up
        for (int i = 0; i < 8192; ++i) next();  // past the filter's start-up (time constant ~900 samples)
    }
    double next() {
        // Maps 0 to -1, 2147483648 to 0 and the largest value, 4294967295, to just under 1.
        const double white = static_cast<double>(random_()) / 2147483648.0 - 1.0;
        b_[0] = 0.99886 * b_[0] + white * 0.0555179;
        b_[1] = 0.99332 * b_[1] + white * 0.0750759;
        b_[2] = 0.96900 * b_[2] + white * 0.1538520;
        b_[3] = 0.86650 * b_[3] + white * 0.3104856;
        b_[4] = 0.55000 * b_[4] + white * 0.5329522;
        b_[5] = -0.7616 * b_[5] - white * 0.0168980;
        // b_[6] still holds the term from the previous sample's white noise here. It is updated
        // after the sum, since that one-sample delay is part of the filter.
        const double pink = b_[0] + b_[1] + b_[2] + b_[3] + b_[4] + b_[5] + b_[6] + white * 0.5362;
        b_[6] = white * 0.115926;
        // Transposed direct form II.
        const double y = hp_[0] * pink + z_[0];
        // z_[0] takes the old z_[1], so these two lines cannot change places.
        z_[0] = hp_[1] * pink - hp_[3] * y + z_[1];
        z_[1] = hp_[2] * pink - hp_[4] * y;
        return y;
    }
    // `n` samples scaled to an RMS of `rms` exactly.
    std::vector<double> block(int64_t n, double rms) {
        // Successive calls carry on the same noise sequence, so no segment repeats an earlier one.
        // The scale is known only once the whole block has been summed, hence two passes.
        std::vector<double> x(static_cast<std::size_t>(n));
        double energy = 0.0;
        for (double& v : x) {
            v = next();
            energy += v * v;
        }
        // The guard covers an empty or silent block, which would otherwise divide by zero.
        const double scale = energy > 0.0 ? rms / std::sqrt(energy / static_cast<double>(n)) : 0.0;
        for (double& v : x) v *= scale;
        return x;
    }

private:
    std::mt19937 random_;
    double b_[7] = {};
    double hp_[5] = {};  // b0 b1 b2 a1 a2
    double z_[2] = {};
};

// The middle half of segment `s`, clipped to `frames`.
std::pair<int64_t, int64_t> middle(const UpmixMaterial& m, int s, int64_t frames) {
    // With 96000 frames a segment, segment 1 gives 120000 to 168000. Clipping both ends turns a
    // segment beyond `frames` into an empty span, which energies() sums to zero.
    const int64_t begin = s * m.segment + m.segment / 4, end = (s + 1) * m.segment - m.segment / 4;
    return {std::min(begin, frames), std::min(end, frames)};
}

std::array<double, kMeasureChannels> energies(const std::array<const float*, kMeasureChannels>& out,
                                              std::pair<int64_t, int64_t> span) {
    std::array<double, kMeasureChannels> e{};
    for (int c = 0; c < kMeasureChannels; ++c)
        for (int64_t i = span.first; i < span.second; ++i) e[c] += static_cast<double>(out[c][i]) * out[c][i];
    return e;
}

// Brings an angle into (-180, 180], so that an error is measured the short way round: heard at
// -170 but meant at 30 is -200, wrapped to 160.
double wrapDegrees(double d) {
    while (d > 180.0) d -= 360.0;
    while (d <= -180.0) d += 360.0;
    return d;
}

// The shares are of all six channels, LFE included, while the energy vector leaves the LFE out. A
// silent segment gets shares of 0, azimuth 0 and spread 1, so its error is simply the size of the
// intended azimuth.
PositionFigures position(int p, const std::array<double, kMeasureChannels>& e, double stage) {
    PositionFigures f;
    f.intended = intendedAzimuth(p, stage);
    double total = 0.0;
    for (double v : e) total += v;
    for (int c = 0; c < kMeasureChannels; ++c) f.share[c] = total > 0.0 ? e[c] / total : 0.0;
    const EnergyVector v = energyVector(e);
    f.azimuth = v.azimuth;
    f.error = std::abs(wrapDegrees(v.azimuth - f.intended));
    f.spread = 1.0 - v.length;
    return f;
}

// Programme loudness (BS.1770-4, weighted by label) of planar channels.
double loudness(const std::vector<std::string>& labels, const std::vector<const float*>& planes, int64_t frames,
                double rate) {
    LoudnessAnalyser analyser(labels, rate, 1);
    const std::size_t n = planes.size();
    constexpr int64_t kBlock = 4096;
    std::vector<float> interleaved(static_cast<std::size_t>(kBlock) * n);
    for (int64_t at = 0; at < frames; at += kBlock) {
        // The last block is usually short: 960000 frames make 234 full blocks and one of 1536.
        const int64_t count = std::min(kBlock, frames - at);
        for (int64_t i = 0; i < count; ++i)
            for (std::size_t c = 0; c < n; ++c) interleaved[static_cast<std::size_t>(i) * n + c] = planes[c][at + i];
        analyser.add(interleaved.data(), count);
    }
    return analyser.finish().programme.integrated;
}

}  // namespace

UpmixMaterial makeUpmixMaterial(double sampleRate, double segmentSeconds, uint32_t seed) {
    UpmixMaterial m;
    m.sampleRate = sampleRate;
    m.segment = static_cast<int64_t>(std::llround(segmentSeconds * sampleRate));
    // One segment beyond the panned ones, for the ambience.
    const int64_t total = m.segment * (kPanPositions + 1);
    m.left.resize(static_cast<std::size_t>(total));
    m.right.resize(static_cast<std::size_t>(total));
    // Two generators with different seeds, as the ambience needs independent sides. The addition
    // wraps in 32 bits, so the seeds differ whatever `seed` is.
    PinkNoise source(seed, sampleRate), second(seed + 0x9e3779b9u, sampleRate);
    for (int p = 0; p < kPanPositions; ++p) {
        // gl and gr squared add up to 1, which keeps the energy of the pair constant: position 4
        // is 45 degrees, about 0.707 on each side.
        const double phi = panAngle(p) * kPi / 180.0, gl = std::cos(phi), gr = std::sin(phi);
        const std::vector<double> x = source.block(m.segment, kSourceRms);
        for (int64_t i = 0; i < m.segment; ++i) {
            m.left[p * m.segment + i] = static_cast<float>(gl * x[i]);
            m.right[p * m.segment + i] = static_cast<float>(gr * x[i]);
        }
    }
    // Each side has an RMS of about 0.0707, half the source's energy, so the pair adds up to 0.1
    // again.
    const std::vector<double> l = source.block(m.segment, kSourceRms / std::sqrt(2.0)),
                              r = second.block(m.segment, kSourceRms / std::sqrt(2.0));
    for (int64_t i = 0; i < m.segment; ++i) {
        m.left[kPanPositions * m.segment + i] = static_cast<float>(l[i]);
        m.right[kPanPositions * m.segment + i] = static_cast<float>(r[i]);
    }
    return m;
}

double panAngle(int position) { return 90.0 * position / (kPanPositions - 1); }

// For a stage of 30, position 2 gives 30 - 60 * 2 / 8 = 15 degrees and position 4 gives 0.
double intendedAzimuth(int position, double stage) { return stage - 2.0 * stage * position / (kPanPositions - 1); }

EnergyVector energyVector(const std::array<double, kMeasureChannels>& energy) {
    double x = 0.0, y = 0.0, total = 0.0;
    for (int c = 0; c < kMeasureChannels; ++c) {
        if (c == 3) continue;  // the LFE
        const double a = kSpeakerAzimuth[c] * kPi / 180.0;
        x += energy[c] * std::cos(a);
        y += energy[c] * std::sin(a);
        total += energy[c];
    }
    // Also taken when the LFE alone carries energy, as it is not in the total.
    if (total <= 0.0) return {};
    // Equal energy in LF and C gives azimuth 15 and length about 0.966. Dividing by the total
    // makes the length independent of level.
    return {std::atan2(y, x) * 180.0 / kPi, std::hypot(x, y) / total};
}

UpmixFigures measureUpmix(const UpmixMaterial& material, const std::array<const float*, kMeasureChannels>& outIn,
                          int64_t framesIn, double stage) {
    // Exactly the material's length: missing frames as silence.
    const int64_t frames = material.frames();
    std::array<std::vector<float>, kMeasureChannels> padded;
    std::array<const float*, kMeasureChannels> out = outIn;
    // A long enough upmix is read in place through the caller's pointers; a short one is copied
    // over silence. padded has to live until the last use of out, and a negative frame count
    // copies nothing.
    if (framesIn < frames)
        for (int c = 0; c < kMeasureChannels; ++c) {
            padded[c].assign(static_cast<std::size_t>(frames), 0.0f);
            std::copy(outIn[c], outIn[c] + std::max<int64_t>(framesIn, 0), padded[c].begin());
            out[c] = padded[c].data();
        }
    UpmixFigures f;
    for (int p = 0; p < kPanPositions; ++p) {
        // The upmix must already be aligned with the material, as the spans come from the
        // material's own layout.
        f.positions[p] = position(p, energies(out, middle(material, p, frames)), stage);
        f.meanError += f.positions[p].error / kPanPositions;
        f.maxError = std::max(f.maxError, f.positions[p].error);
        f.meanSpread += f.positions[p].spread / kPanPositions;
    }
    const auto ambience = energies(out, middle(material, kPanPositions, frames));
    // The LFE belongs to neither side, so the ratio compares the front three with the two
    // surrounds.
    const double front = ambience[0] + ambience[1] + ambience[2], rear = ambience[4] + ambience[5];
    f.ambienceToSurrounds = front + rear > 0.0 ? rear / (front + rear) : 0.0;
    f.ambience = energyVector(ambience);

    FoldDownCheck check(kFoldDownLagSearch, kFoldDownLagSearch);
    const float* stereo[2] = {material.left.data(), material.right.data()};
    check.add(stereo, out.data(), frames);
    f.foldDown = check.finish();

    const double before = loudness({"LF", "RF"}, {stereo[0], stereo[1]}, frames, material.sampleRate);
    const double after = loudness({"LF", "RF", "C", "LFE", "LS", "RS"}, {out.begin(), out.end()}, frames,
                                  material.sampleRate);
    // Both loudnesses come from the same analyser settings over the same frames, so a positive
    // result means the upmix is louder than its input.
    f.loudnessDifference = after - before;
    return f;
}

}  // namespace quillfen::cli
