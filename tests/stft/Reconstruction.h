// SPDX-License-Identifier: GPL-3.0-or-later
// What the STFT tests share to compare a resynthesised stream with the input
// it should give back.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace qftest {

// Drops the samples by which the stream trails its input and cuts it to the
// input's length.
inline void alignWithInput(std::vector<float>& y, std::size_t latency, std::size_t length) {
    y.erase(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(latency));
    y.resize(length);
}

// The error of y against x relative to x, in dB.
inline double errorDb(const std::vector<float>& x, const std::vector<float>& y) {
    double signal = 0.0, error = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        signal += static_cast<double>(x[i]) * x[i];
        error += (static_cast<double>(y[i]) - x[i]) * (static_cast<double>(y[i]) - x[i]);
    }
    return 10.0 * std::log10(error / signal);
}

}  // namespace qftest
