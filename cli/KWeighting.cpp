// SPDX-License-Identifier: GPL-3.0-or-later
#include "KWeighting.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

namespace quillfen::cli {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

KCoefficients kWeightingCoefficients(double sampleRate) {
    // The high shelf: centre 1681.97 Hz, +4.0 dB, Q 0.7072; the shelf's
    // mid-band gain Vb is Vh to the power 0.49967, as the standard's
    // coefficients at 48 kHz come out of these.
    const double f0 = 1681.974450955533, g = 3.999843853973347, q = 0.7071752369554196;
    const double k = std::tan(kPi * f0 / sampleRate);
    const double vh = std::pow(10.0, g / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    const double pb[3] = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0};
    const double pa[3] = {1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    // The high-pass: 38.135 Hz, Q 0.5003, numerator 1 -2 1.
    const double hf0 = 38.13547087602444, hq = 0.5003270373238773;
    const double hk = std::tan(kPi * hf0 / sampleRate);
    const double rb[3] = {1.0, -2.0, 1.0};
    const double ra[3] = {1.0, 2.0 * (hk * hk - 1.0) / (1.0 + hk / hq + hk * hk),
                          (1.0 - hk / hq + hk * hk) / (1.0 + hk / hq + hk * hk)};
    // The product of the two sections.
    KCoefficients c;
    c.b = {pb[0] * rb[0], pb[0] * rb[1] + pb[1] * rb[0], pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0],
           pb[1] * rb[2] + pb[2] * rb[1], pb[2] * rb[2]};
    c.a = {pa[0] * ra[0], pa[0] * ra[1] + pa[1] * ra[0], pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0],
           pa[1] * ra[2] + pa[2] * ra[1], pa[2] * ra[2]};
    return c;
}

int64_t blockFramesOf(double sampleRate) { return (static_cast<int64_t>(std::lround(sampleRate)) + 5) / 10; }

std::vector<std::vector<double>> BlockEnergies::total() const {
    const int64_t whole = blocks();
    std::vector<std::vector<double>> sum(static_cast<std::size_t>(channels),
                                         std::vector<double>(static_cast<std::size_t>(whole), 0.0));
    for (const Segment& s : segments)
        for (std::size_t c = 0; c < s.energy.size(); ++c)
            for (std::size_t i = 0; i < s.energy[c].size(); ++i) {
                const int64_t b = s.firstBlock + static_cast<int64_t>(i);
                if (b < whole) sum[c][static_cast<std::size_t>(b)] += s.energy[c][i];
            }
    return sum;
}

KWeighting::KWeighting(int channels, double sampleRate)
    : k_(kWeightingCoefficients(sampleRate)),
      kernel_(pickKWeight()),
      state_(static_cast<std::size_t>(channels) * 4, 0.0),
      sums_(static_cast<std::size_t>(channels), 0.0) {
    energies_.channels = channels;
    energies_.blockFrames = blockFramesOf(sampleRate);
    energies_.segments.emplace_back();
    energies_.segments.back().energy.resize(static_cast<std::size_t>(channels));
}

void KWeighting::add(const float* interleaved, int64_t frames) {
    const int64_t block = energies_.blockFrames;
    while (frames > 0) {
        const int64_t n = std::min(frames, block - inBlock_);
        kernel_(k_, interleaved, energies_.channels, n, state_.data(), sums_.data());
        interleaved += n * energies_.channels;
        frames -= n;
        inBlock_ += n;
        energies_.frames += n;
        if (inBlock_ == block) closePart(true);
    }
}

// The open block's part into the current segment; at a block's end the
// filter state is cleared of subnormal values, which would otherwise slow
// down every step of a long silence (they are below any output's last bit).
void KWeighting::closePart(bool wholeBlock) {
    BlockEnergies::Segment& s = energies_.segments.back();
    const double frames = static_cast<double>(energies_.blockFrames);
    for (std::size_t c = 0; c < sums_.size(); ++c) {
        s.energy[c].push_back(sums_[c] / frames);
        sums_[c] = 0.0;
    }
    if (!wholeBlock) return;
    inBlock_ = 0;
    for (double& v : state_)
        if (std::fabs(v) < DBL_MIN) v = 0.0;
}

void KWeighting::mark() {
    if (inBlock_ > 0) closePart(false);
    BlockEnergies::Segment next;
    next.firstFrame = energies_.frames;
    next.firstBlock = energies_.frames / energies_.blockFrames;
    next.energy.resize(static_cast<std::size_t>(energies_.channels));
    energies_.segments.push_back(std::move(next));
}

}  // namespace quillfen::cli
