// SPDX-License-Identifier: GPL-3.0-or-later
// TPDF dither for 16-bit output: the samples are quantised here, before
// libsndfile's conversion, which then only scales them (exactly).
#pragma once

#include <cstdint>
#include <vector>

namespace quillfen::cli {

// Triangular-PDF dither of +-1 LSB at 16 bits (the difference of two uniform
// values of 1 LSB), added before rounding to the nearest step. Its noise is
// white; dither and rounding together leave an error of 1/4 LSB^2 variance
// (1/6 from the dither, 1/12 from the rounding), 0.5 LSB RMS: -96.3 dBFS
// against a full-scale square wave (-93.3 dB against a full-scale sine).
//
// A channel's samples in one block that are all exact at 16 bits (a 16-bit
// file passed through, digital silence) are written as they are: dither
// would only add noise to a signal that has no rounding error. The decision
// is made per channel and per block, so a file that fades to digital silence
// stays silent there.
//
// Each channel has its own generator with a fixed seed (from its index among
// the run's outputs), so that a render is reproducible bit for bit and the
// channels' noise is uncorrelated.
//
// With `noise` false (--no-dither) the samples are only rounded to the
// nearest step (libsndfile alone would truncate them, as its 16-bit writer
// drops the low bits of a 32-bit value).
class Dither {
public:
    Dither(int channels, int firstChannel, bool noise);
    // `count` interleaved frames into `out` as 16-bit values scaled to
    // [-1, 32767/32768]: beyond full scale they are clipped.
    void apply(const float* in, int64_t count, std::vector<float>& out);

private:
    double next(std::size_t channel);  // one TPDF value in (-1, 1) LSB
    std::vector<uint64_t> state_;      // one generator per channel
    bool noise_;
};

}  // namespace quillfen::cli
