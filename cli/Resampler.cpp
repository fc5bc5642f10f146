// SPDX-License-Identifier: GPL-3.0-or-later
#include "Resampler.h"

#include <soxr.h>

#include <cmath>
#include <string>

#include "Errors.h"

namespace quillfen::cli {

Resampler::Resampler(int channels, double fromRate, double toRate) {
    // Samples are interleaved floats on both sides, so one soxr instance serves all channels and
    // counts are in frames: 100 stereo frames are 200 floats.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(fromRate, toRate, static_cast<unsigned>(channels), &error, &io, &quality, &runtime);
    if (error != nullptr || soxr_ == nullptr)
        throw ProcessingError("cannot resample " + std::to_string(static_cast<long long>(fromRate)) + " Hz to " +
                              std::to_string(static_cast<long long>(toRate)) +
                              " Hz: " + (error != nullptr ? error : "libsoxr failed"));
}

Resampler::~Resampler() { soxr_delete(soxr_); }

// `used` may be less than `frames`; the caller must offer the rest again. A null `in` tells soxr
// the input has ended, and further such calls drain what it still holds until they return 0.
std::size_t Resampler::process(const float* in, std::size_t frames, std::size_t& used, float* out, std::size_t room) {
    std::size_t made = 0;
    used = 0;
    const soxr_error_t error = soxr_process(soxr_, in, in != nullptr ? frames : 0, &used, out, room, &made);
    if (error != nullptr) throw ProcessingError(std::string("resampling failed: ") + error);
    return made;
}

// Drops the signal held inside but keeps the rates and settings, ready for a new stream.
void Resampler::clear() { soxr_clear(soxr_); }

int64_t Resampler::lengthOf(int64_t frames, double fromRate, double toRate) {
    // Rounds to the nearest frame: 1000 frames from 44100 to 48000 Hz are 1088.4, so 1088.
    return std::llround(static_cast<double>(frames) * toRate / fromRate);
}

}  // namespace quillfen::cli
