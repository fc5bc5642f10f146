// SPDX-License-Identifier: GPL-3.0-or-later
// The bypass of an LV2 instance (its `lv2:enabled` control): while bypassed
// each audio output carries the input of the same channel, delayed by the
// latency the instance reports, or silence; the plug-in keeps processing, so
// its state follows the input and enabling it again resumes its own output.
// A switch fades linearly between the plug-in's output and the bypassed one
// over kFadeSeconds; enabled and not fading, nothing touches the output.
#pragma once

#include <cstdint>
#include <vector>

#include "Plan.h"

namespace quillfen::lv2 {

inline constexpr double kFadeSeconds = 0.010;

// For each audio output (in port order) the audio input (its position among
// the audio inputs) it carries while bypassed, or -1 for silence. As many
// inputs as outputs: the k-th input to the k-th output. Otherwise by channel
// designation: an output takes the first unused input of its designation
// (stereo L R to LF RF of five channels, mono to C), the others are silent.
std::vector<int> bypassSources(const Plan& plan);

class Bypass {
public:
    // A fade of kFadeSeconds at `sampleRate`, at least one sample.
    void setUp(double sampleRate);
    // A new stream: the next set() takes its value without a fade.
    void restart() { started_ = false; }
    // The control's value at the start of a run.
    void set(bool enabled);
    // Enabled and no fade under way: the outputs are the plug-in's own.
    bool idle() const { return position_ == fade_ && target_ == fade_; }
    // Mixes `n` samples of the plug-in's output `out` with `dry` (null:
    // silence), from where the fade stands; advance() moves it on.
    void mix(float* out, const float* dry, uint32_t n) const;
    void advance(uint32_t n);
    uint32_t fadeLength() const { return fade_; }

private:
    // The fade's position in samples, 0 (bypassed) to fade_ (enabled): the
    // plug-in's output is weighted position / fade_.
    uint32_t positionAfter(uint32_t n) const;

    uint32_t fade_ = 1, position_ = 1, target_ = 1;
    bool started_ = false;
};

}  // namespace quillfen::lv2
