// SPDX-License-Identifier: GPL-3.0-or-later
// The gain each channel of a track was scaled by, read off its samples: the
// output over the input where the input is largest. The leveller scales a
// track's channel by one single-precision factor (y = x * g in float), so
// this is g within the rounding of that product (2^-24 relative). Used to
// predict the figures of the levelled track from the ones measured before
// (LoudnessPrediction.h) instead of measuring what is written.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quillfen::cli {

class AppliedGains {
public:
    explicit AppliedGains(int channels)
        : channels_(channels), in_(static_cast<std::size_t>(channels), 0.0f), out_(in_) {}

    // `frames` interleaved frames before and after the gain, both of the
    // constructor's channels. Each channel keeps the first of its largest
    // inputs: the block's largest magnitude first (a pass the compiler
    // vectorises), and only where it beats the one kept, the first frame
    // that has it.
    void add(const float* before, const float* after, int64_t frames) {
        switch (channels_) {
            case 6: addFixed<6>(before, after, frames); return;
            case 8: addFixed<8>(before, after, frames); return;
            default: addAny(before, after, frames); return;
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
    template <int N>
    void addFixed(const float* before, const float* after, int64_t frames) {
        float largest[N] = {};
        for (int64_t i = 0; i < frames; ++i)
            for (int c = 0; c < N; ++c) largest[c] = std::max(largest[c], std::fabs(before[i * N + c]));
        for (int c = 0; c < N; ++c) {
            const std::size_t k = static_cast<std::size_t>(c);
            if (!(largest[c] > std::fabs(in_[k]))) continue;
            for (int64_t i = 0; i < frames; ++i)
                if (std::fabs(before[i * N + c]) == largest[c]) {
                    in_[k] = before[i * N + c];
                    out_[k] = after[i * N + c];
                    break;
                }
        }
    }

    void addAny(const float* before, const float* after, int64_t frames) {
        const std::size_t n = static_cast<std::size_t>(channels_);
        for (int64_t i = 0; i < frames; ++i, before += n, after += n)
            for (std::size_t c = 0; c < n; ++c)
                if (std::fabs(before[c]) > std::fabs(in_[c])) {
                    in_[c] = before[c];
                    out_[c] = after[c];
                }
    }

    int channels_;
    std::vector<float> in_, out_;  // per channel, the largest input so far and its output
};

}  // namespace quillfen::cli
