// SPDX-License-Identifier: GPL-3.0-or-later
// A true-peak limiter for delivery: it holds the true peak of its output
// (the samples and the points between them, 4x oversampled below 96 kHz, as
// TruePeakDetector sees them) at or under a ceiling.
//
// One gain for all channels (linked), from the highest peak of any channel.
// The gain looks ahead: it reaches the reduction a peak needs by the time
// the peak plays, ramping down over the look-ahead (a moving average of the
// held minimum, so the attack has no step), and recovers exponentially
// (release). Where no peak passes the ceiling the gain is exactly 1 and the
// samples pass bit for bit.
//
// The output is delayed by delay() frames inside; process() and flush()
// drop that delay, so that the frames that come out are time-aligned with
// those that went in and as many: process() returns fewer frames until the
// delay line has filled, flush() the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "TruePeak.h"

namespace quillfen::cli {

struct LimiterStats {
    int64_t limitedFrames = 0;  // output frames with a gain under 1
    double deepestDb = 0.0;     // the lowest gain, dB (0: never limited)
};

class Limiter {
public:
    // `ceiling`: linear full-scale amplitude, above 0. Look-ahead and
    // attack in seconds (1.5 ms), release time constant (100 ms).
    // `limited`: the first channels that are detected and gained (all when
    // 0); the others are only delayed with them (the leveller's LI RI).
    // Allocates here only. [main thread]
    Limiter(int channels, double sampleRate, double ceiling, double lookahead = 0.0015, double release = 0.1,
            int limited = 0);

    int channels() const { return channels_; }
    int64_t delay() const { return delay_; }  // frames held inside

    // Takes `frames` interleaved frames and writes the frames that leave the
    // delay line, time-aligned with the input, to `out` (room for `frames`
    // frames); returns their count. Allocates nothing. [any one thread]
    int64_t process(const float* in, int64_t frames, float* out);
    // The last frames still inside: writes up to delay() frames to `out`,
    // returns their count; afterwards the output has as many frames as the
    // input had. [any one thread]
    int64_t flush(float* out);

    const LimiterStats& stats() const { return stats_; }

private:
    void step(const float* frame, float peak, float* out);

    int channels_;
    int limited_;  // channels detected and gained
    double ceiling_;
    int attack_;     // frames of the look-ahead ramp
    int hold_;       // frames either side of a point that its interpolation reaches
    int64_t delay_;  // attack + detector latency + hold
    double releaseCoef_;
    TruePeakDetector detector_;
    std::vector<float> peaks_;  // a chunk's per-frame peaks
    std::vector<float> zeros_;  // a chunk of silence, for flush()
    // The input delay line: delay_ + 1 frames, interleaved.
    std::vector<float> line_;
    int64_t in_ = 0, out_ = 0;  // frames taken and given so far
    int64_t taken_ = 0;         // frames taken before flush()
    // The sliding minimum of the required gain over the window: a monotonic
    // queue of (frame, gain) in a ring.
    std::vector<int64_t> minFrame_;
    std::vector<double> minGain_;
    std::size_t minHead_ = 0, minSize_ = 0;
    int64_t window_ = 0;
    double released_ = 1.0;  // the held minimum after release
    // The moving average of the reduction (1 - gain) over attack_ frames.
    std::vector<double> box_;
    std::size_t boxAt_ = 0;
    double boxSum_ = 0.0;
    int64_t boxNonZero_ = 0;
    LimiterStats stats_;
};

}  // namespace quillfen::cli
