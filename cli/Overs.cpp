// SPDX-License-Identifier: GPL-3.0-or-later
#include "Overs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quillfen::cli {

namespace {

constexpr int kMaxChannels = 64;     // more take the strided passes
constexpr std::size_t kFrames = 16;  // frames side by side in the slots

// Element j of `x` into slot j: a loop the compiler vectorises (-O3).
void intoSlots(const float* x, std::size_t n, float* peak, int32_t* over) {
    for (std::size_t j = 0; j < n; ++j) {
        const float a = std::fabs(x[j]);
        peak[j] = a > peak[j] ? a : peak[j];
        over[j] += a > 1.0f ? 1 : 0;
    }
}

void stridedPasses(const float* x, int64_t count, std::size_t ch, float* peak, int64_t* over) {
    for (std::size_t c = 0; c < ch; ++c) {
        for (int64_t i = 0; i < count; ++i) {
            const float a = std::fabs(x[static_cast<std::size_t>(i) * ch + c]);
            peak[c] = a > peak[c] ? a : peak[c];
            over[c] += a > 1.0f ? 1 : 0;
        }
    }
}

}  // namespace

void addPeaksAndOvers(const float* interleaved, int64_t count, int channels, float* peak, int64_t* over) {
    const auto ch = static_cast<std::size_t>(channels);
    if (channels > kMaxChannels) {
        stridedPasses(interleaved, count, ch, peak, over);
        return;
    }
    // kFrames frames at a time, each sample in a slot of its own; slot j
    // belongs to channel j % ch. Peaks start at 0, below every magnitude.
    // Only the slots in use are cleared: the caller may give a few frames of
    // one channel at a time.
    float slotPeak[kMaxChannels * kFrames];
    int32_t slotOver[kMaxChannels * kFrames];
    const std::size_t width = ch * kFrames, n = static_cast<std::size_t>(count) * ch;
    std::fill_n(slotPeak, width, 0.0f);
    std::fill_n(slotOver, width, 0);
    std::size_t i = 0;
    for (; i + width <= n; i += width) intoSlots(interleaved + i, width, slotPeak, slotOver);
    intoSlots(interleaved + i, n - i, slotPeak, slotOver);
    for (std::size_t j = 0; j < width; ++j) {
        const std::size_t c = j % ch;
        peak[c] = slotPeak[j] > peak[c] ? slotPeak[j] : peak[c];
        over[c] += slotOver[j];
    }
}

}  // namespace quillfen::cli
