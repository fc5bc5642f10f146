// SPDX-License-Identifier: GPL-3.0-or-later
// The gain of frame k is the mean, over the attack_ frames up to k, of the
// released minimum r[j]; r[j] is at most the lowest gain required over the
// window from j - hold_ to j + attack_ + latency + hold_. Every r[j] that is
// averaged into frame k therefore already holds every peak that frame k
// takes part in (its own sample and the interpolated points within hold_ of
// it), so the mean holds them too: the ceiling is kept without overshoot,
// and the attack is a ramp of attack_ frames.
#include "Limiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillfen::cli {

namespace {

constexpr int64_t kChunk = 1024;  // frames the detector sees at a time

// A released gain this close to 1 is 1: the float gain would round to 1.0f
// anyway, and an exact 1 lets the samples pass bit for bit.
constexpr double kUnitySnap = 1e-7;

}  // namespace

Limiter::Limiter(int channels, double sampleRate, double ceiling, double lookahead, double release, int limited)
    : channels_(channels),
      limited_(limited > 0 && limited < channels ? limited : channels),
      // A millionth under the ceiling (9e-6 dB), so that the float product
      // of a sample and its gain cannot round over it.
      ceiling_(ceiling * (1.0 - 1e-6)),
      attack_(std::max(1, static_cast<int>(std::lround(lookahead * sampleRate)))),
      detector_(channels, sampleRate) {
    // The interpolating filter reaches about half its length either side of
    // a point (12 taps at 4x): hold the gain over that much, plus a frame.
    hold_ = detector_.latency() + 2;
    delay_ = attack_ + detector_.latency() + hold_;
    window_ = attack_ + detector_.latency() + 2 * static_cast<int64_t>(hold_) + 1;
    releaseCoef_ = std::exp(-1.0 / (release * sampleRate));
    const auto ch = static_cast<std::size_t>(channels);
    peaks_.assign(static_cast<std::size_t>(kChunk) * ch, 0.0f);
    zeros_.assign(static_cast<std::size_t>(kChunk) * ch, 0.0f);
    line_.assign(static_cast<std::size_t>(delay_ + 1) * ch, 0.0f);
    minFrame_.assign(static_cast<std::size_t>(window_), 0);
    minGain_.assign(static_cast<std::size_t>(window_), 1.0);
    box_.assign(static_cast<std::size_t>(attack_), 0.0);
}

void Limiter::step(const float* frame, float peak, float* out) {
    const auto ch = static_cast<std::size_t>(channels_);
    const int64_t n = in_++;
    std::memcpy(&line_[static_cast<std::size_t>(n % (delay_ + 1)) * ch], frame, ch * sizeof(float));
    // The lowest required gain over the window, by a monotonic queue.
    const double required = peak > ceiling_ ? ceiling_ / static_cast<double>(peak) : 1.0;
    // The frames that leave the window go first, so that the ring (window_
    // entries) always has room for the new one.
    const auto cap = static_cast<std::size_t>(window_);
    while (minSize_ > 0 && minFrame_[minHead_] <= n - window_) {
        minHead_ = (minHead_ + 1) % cap;
        --minSize_;
    }
    while (minSize_ > 0 && minGain_[(minHead_ + minSize_ - 1) % cap] >= required) --minSize_;
    minFrame_[(minHead_ + minSize_) % cap] = n;
    minGain_[(minHead_ + minSize_) % cap] = required;
    ++minSize_;
    // Release towards 1, never above the held minimum.
    released_ = std::min(minGain_[minHead_], 1.0 - (1.0 - released_) * releaseCoef_);
    if (1.0 - released_ < kUnitySnap) released_ = 1.0;
    // The moving average of the reduction; exactly 0 when the window holds none.
    const double reduction = 1.0 - released_;
    const double leaving = box_[boxAt_];
    boxNonZero_ += (reduction != 0.0) - (leaving != 0.0);
    boxSum_ += reduction - leaving;
    box_[boxAt_] = reduction;
    boxAt_ = (boxAt_ + 1) % box_.size();
    if (boxNonZero_ == 0) boxSum_ = 0.0;
    const double gain = boxNonZero_ == 0 ? 1.0 : 1.0 - std::max(0.0, boxSum_) / attack_;

    const int64_t j = n - delay_;  // the frame that leaves the line
    if (j < 0 || j >= taken_) return;
    const float* delayed = &line_[static_cast<std::size_t>(j % (delay_ + 1)) * ch];
    if (gain == 1.0) {
        std::memcpy(out, delayed, ch * sizeof(float));
    } else {
        const auto g = static_cast<float>(gain);
        const auto limited = static_cast<std::size_t>(limited_);
        for (std::size_t c = 0; c < limited; ++c) out[c] = delayed[c] * g;
        for (std::size_t c = limited; c < ch; ++c) out[c] = delayed[c];
        ++stats_.limitedFrames;
        stats_.deepestDb = std::min(stats_.deepestDb, 20.0 * std::log10(gain));
    }
    ++out_;
}

int64_t Limiter::process(const float* in, int64_t frames, float* out) {
    const auto ch = static_cast<std::size_t>(channels_);
    taken_ += frames;
    const int64_t before = out_;
    for (int64_t at = 0; at < frames; at += kChunk) {
        const int64_t m = std::min(kChunk, frames - at);
        const float* chunk = in + static_cast<std::size_t>(at) * ch;
        detector_.peaks(chunk, m, peaks_.data());
        for (int64_t f = 0; f < m; ++f) {
            const float* p = &peaks_[static_cast<std::size_t>(f) * ch];
            const float peak = *std::max_element(p, p + limited_);
            step(chunk + static_cast<std::size_t>(f) * ch, peak, out + static_cast<std::size_t>(out_ - before) * ch);
        }
    }
    return out_ - before;
}

int64_t Limiter::flush(float* out) {
    const auto ch = static_cast<std::size_t>(channels_);
    const int64_t before = out_;
    for (int64_t left = delay_; left > 0 && out_ < taken_;) {
        const int64_t m = std::min(kChunk, left);
        detector_.peaks(zeros_.data(), m, peaks_.data());
        for (int64_t f = 0; f < m; ++f) {
            const float* p = &peaks_[static_cast<std::size_t>(f) * ch];
            step(zeros_.data(), *std::max_element(p, p + limited_), out + static_cast<std::size_t>(out_ - before) * ch);
        }
        left -= m;
    }
    return out_ - before;
}

}  // namespace quillfen::cli
