// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dither.h"

#include <cmath>

namespace quillfen::cli {

namespace {

constexpr double kSteps = 32768.0;  // 16-bit steps per unit of full scale

// The steps of a 16-bit sample, clipped to what the file holds.
double clipSteps(double steps) { return steps < -kSteps ? -kSteps : steps > kSteps - 1.0 ? kSteps - 1.0 : steps; }

// True when every sample of channel `c` of the block is a whole number of
// steps.
bool exact(const float* in, int64_t count, std::size_t stride, std::size_t c) {
    for (int64_t i = 0; i < count; ++i) {
        const double steps = static_cast<double>(in[static_cast<std::size_t>(i) * stride + c]) * kSteps;
        if (steps != std::nearbyint(steps)) return false;
    }
    return true;
}

}  // namespace

Dither::Dither(int channels, int firstChannel, bool noise) : noise_(noise) {
    for (int c = 0; c < channels; ++c)
        state_.push_back(0x5eed0000d17e4000ull + static_cast<uint64_t>(firstChannel + c) * 0x9e3779b97f4a7c15ull);
}

// splitmix64: one 64-bit value gives both uniform values, 24 bits each.
double Dither::next(std::size_t channel) {
    uint64_t z = (state_[channel] += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    constexpr double kUnit = 1.0 / 16777216.0;  // 2^-24
    const double a = static_cast<double>(z >> 40) * kUnit, b = static_cast<double>((z >> 8) & 0xffffffu) * kUnit;
    return a - b;
}

void Dither::apply(const float* in, int64_t count, std::vector<float>& out) {
    const std::size_t stride = state_.size();
    out.resize(static_cast<std::size_t>(count) * stride);
    for (std::size_t c = 0; c < stride; ++c) {
        const bool keep = !noise_ || exact(in, count, stride, c);
        for (int64_t i = 0; i < count; ++i) {
            const std::size_t at = static_cast<std::size_t>(i) * stride + c;
            double steps = static_cast<double>(in[at]) * kSteps;
            steps = std::nearbyint(keep ? steps : steps + next(c));
            out[at] = static_cast<float>(clipSteps(steps) / kSteps);
        }
    }
}

}  // namespace quillfen::cli
