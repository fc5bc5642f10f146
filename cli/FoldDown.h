// SPDX-License-Identifier: GPL-3.0-or-later
// The fold-down check of an upmix: the ITU-R BS.775 stereo fold-down of the
// 5.1 (Lo = LF + 0.707 C + 0.707 LS, Ro = RF + 0.707 C + 0.707 RS, the LFE
// left out; 0.707 is 1/sqrt 2, -3 dB) against the stereo it came from, side
// by side: the level difference and the normalised cross-correlation at the
// lag where it is highest.
//
// The correlation at lag k is sum(Lo[n] L[n - k]) / sqrt(sum Lo^2 sum L^2)
// over the whole file (k > 0: the fold-down trails the input). It is
// computed for every lag of the search at once, block by block, with FFTs
// (single precision within a block, sums in double), so that memory stays
// flat in the length of the file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillfen::cli {

struct FoldDownSide {
    double levelDb = 0.0;      // 10 log10(energy of the fold-down / energy of the input side), dB
    double correlation = 0.0;  // at the best lag, -1 to 1 (0 for silence)
    int64_t lag = 0;           // samples, the best lag
};

// 1/sqrt 2: C and the surround of a side, -3 dB, in the fold-down.
inline constexpr double kFoldDownGain = 0.70710678118654752;

class FoldDownCheck {
public:
    // Lags searched: -before ... +after samples.
    FoldDownCheck(int64_t before, int64_t after);
    ~FoldDownCheck();
    FoldDownCheck(const FoldDownCheck&) = delete;
    FoldDownCheck& operator=(const FoldDownCheck&) = delete;

    // `count` time-aligned frames: stereo[0..1] the input, out[LF RF C LFE LS RS]
    // the upmix.
    void add(const float* const* stereo, const float* const* out6, int64_t count);
    std::array<FoldDownSide, 2> finish();

private:
    struct Side;
    void flushBlock(Side& side);
    int64_t before_, after_;
    int fftSize_ = 0, block_ = 0;
    std::vector<std::unique_ptr<Side>> sides_;
};

}  // namespace quillfen::cli
