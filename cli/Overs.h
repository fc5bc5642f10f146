// SPDX-License-Identifier: GPL-3.0-or-later
// The peak and the count of samples over full scale of each channel of
// interleaved frames, in one pass over them (one strided pass per channel
// cost a sixth of a render's writing).
#pragma once

#include <cstdint>

namespace quillfen::cli {

// For each channel c of `count` frames of `channels` interleaved samples:
// peak[c] becomes the largest |sample| if that is larger (NaN never is), and
// over[c] grows by the samples with |sample| > 1. The figures are exact:
// the same as a pass per channel in any order.
void addPeaksAndOvers(const float* interleaved, int64_t count, int channels, float* peak, int64_t* over);

}  // namespace quillfen::cli
