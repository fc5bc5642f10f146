// SPDX-License-Identifier: GPL-3.0-or-later
// An independent model of the eight-channel meter, written straight from its
// rules: plain loops, sample by sample and channel by channel.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace qftest {

struct Channel {
    int64_t count = 0;
    float peak = 0.0f;
    float peakDb = -110.0f;
    double sum = 0.0;
    double rms = 0.0;
    double rmsDb = -110.0;
};

// in[ch][i], n samples; a channel without samples reads -110.0.
inline void block(std::vector<Channel>& meters, const std::vector<std::vector<float>>& in, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        for (std::size_t ch = 0; ch < meters.size(); ++ch) {
            Channel& m = meters[ch];
            m.count += 1;
            const float x = in[ch][i];
            const float square = x * x;
            m.sum = m.sum + static_cast<double>(square);
            if (std::fabs(x) > m.peak) m.peak = std::fabs(x);
        }
    }
    for (Channel& m : meters) {
        const float logPeak = static_cast<float>(std::log10(static_cast<double>(m.peak)));
        m.peakDb = logPeak * 20.0f;
        m.rms = m.count == 0 ? 0.0 : std::sqrt(m.sum / static_cast<double>(m.count));
        m.rmsDb = std::log10(m.rms) * 20.0;
        if (-110.0 > m.peakDb) m.peakDb = -110.0f;
        if (-110.0 > m.rmsDb) m.rmsDb = -110.0;
    }
}

// The display row of finite figures.
inline std::string row(const Channel& m) {
    char text[64];
    std::snprintf(text, sizeof text, "%+8.1f%+8.1f", static_cast<double>(m.peakDb), m.rmsDb);
    return text;
}

// Samples over a wide range of magnitudes (2^-40 .. 2^6, exact zeros, a few
// denormals), so that adding the squares in any other order than one by one
// changes the low bits of the sums.
inline float wideSample(std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-40, 6);
    std::uniform_int_distribution<int> kind(0, 99);
    const int k = kind(rng);
    if (k == 0) return 0.0f;
    if (k == 1) return unit(rng) * 1e-39f;  // denormal
    return std::ldexp(unit(rng), exponent(rng));
}

}  // namespace qftest
