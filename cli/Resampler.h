// SPDX-License-Identifier: GPL-3.0-or-later
// Sample-rate conversion of interleaved float frames with libsoxr at its
// very-high quality (SOXR_VHQ: linear phase, about 175 dB of stop-band
// rejection, pass band to 95% of Nyquist), streamed so that memory stays flat
// in the length of a file. One thread, so the output does not depend on the
// machine.
#pragma once

#include <cstddef>
#include <cstdint>

struct soxr;  // libsoxr's handle

namespace quillfen::cli {

class Resampler {
public:
    Resampler(int channels, double fromRate, double toRate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts frames from `in` (`frames` of them; nullptr once the input has
    // ended, to drain what is held) into `out`, which has room for `room`
    // frames. `used` is set to the input frames taken; returns the frames
    // written (0 once drained).
    std::size_t process(const float* in, std::size_t frames, std::size_t& used, float* out, std::size_t room);
    // Forgets everything held, for a new signal at the same rates.
    void clear();

    // The frames `frames` input frames become: round(frames * toRate / fromRate).
    static int64_t lengthOf(int64_t frames, double fromRate, double toRate);

private:
    soxr* soxr_ = nullptr;
};

}  // namespace quillfen::cli
