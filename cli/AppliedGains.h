// SPDX-License-Identifier: GPL-3.0-or-later
// The gain each channel of a track was scaled by, read off its samples: the
// output over the input where the input is largest. The leveller scales a
// track's channel by one single-precision factor (y = x * g in float), so
// this is g within the rounding of that product (2^-24 relative). Used to
// predict the figures of the levelled track from the ones measured before
// (LoudnessPrediction.h) instead of measuring what is written.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace quillfen::cli {

class AppliedGains {
public:
    explicit AppliedGains(int channels)
        : channels_(channels), in_(static_cast<std::size_t>(channels), 0.0f), out_(in_) {}

    // `frames` interleaved frames before and after the gain, both of the
    // constructor's channels.
    void add(const float* before, const float* after, int64_t frames) {
        const std::size_t n = static_cast<std::size_t>(channels_);
        for (int64_t i = 0; i < frames; ++i, before += n, after += n)
            for (std::size_t c = 0; c < n; ++c)
                if (std::fabs(before[c]) > std::fabs(in_[c])) {
                    in_[c] = before[c];
                    out_[c] = after[c];
                }
    }

    // Per channel; 1 for a channel that was silent throughout (its gain
    // changes nothing).
    std::vector<double> gains() const {
        std::vector<double> g(in_.size(), 1.0);
        for (std::size_t c = 0; c < g.size(); ++c)
            if (in_[c] != 0.0f) g[c] = static_cast<double>(out_[c]) / static_cast<double>(in_[c]);
        return g;
    }

private:
    int channels_;
    std::vector<float> in_, out_;  // per channel, the largest input so far and its output
};

}  // namespace quillfen::cli
