// SPDX-License-Identifier: GPL-3.0-or-later
#include "Bypass.h"

#include <algorithm>
#include <cmath>

namespace quillfen::lv2 {

// Picks the input each output falls back to and cross-fades towards it one sample at a time. set()
// only moves the target, and mix() works out each sample's weight from the stored position without
// changing it. Several channels can thus be mixed from the same point before a single advance()
// moves on.
std::vector<int> bypassSources(const Plan& plan) {
    std::vector<const Port*> ins, outs;
    for (const Port& p : plan.ports) {
        if (p.type == PortType::AudioIn) ins.push_back(&p);
        if (p.type == PortType::AudioOut) outs.push_back(&p);
    }
    std::vector<int> sources(outs.size(), -1);
    if (ins.size() == outs.size()) {
        for (std::size_t o = 0; o < outs.size(); ++o) sources[o] = static_cast<int>(o);
        return sources;
    }
    std::vector<bool> used(ins.size(), false);
    for (std::size_t o = 0; o < outs.size(); ++o) {
        for (std::size_t c = 0; c < ins.size() && !outs[o]->designation.empty(); ++c) {
            if (!used[c] && ins[c]->designation == outs[o]->designation) {
                used[c] = true;
                sources[o] = static_cast<int>(c);
                break;
            }
        }
    }
    return sources;
}

void Bypass::setUp(double sampleRate) {
    // At 48000 Hz this gives 480 samples; the minimum of 1 keeps mix() from dividing by zero.
    fade_ = static_cast<uint32_t>(std::max(std::lround(kFadeSeconds * sampleRate), 1L));
    position_ = target_ = fade_;
    started_ = false;
}

void Bypass::set(bool enabled) {
    target_ = enabled ? fade_ : 0;
    // Later calls leave the position alone, so a switch during a fade turns back from where it
    // stands.
    if (!started_) position_ = target_;
    started_ = true;
}

uint32_t Bypass::positionAfter(uint32_t n) const {
    // The min() stops exactly at the target and keeps the unsigned arithmetic from wrapping: from
    // 100 towards 0, n = 512 gives 0.
    return target_ > position_ ? position_ + std::min(n, target_ - position_)
                               : position_ - std::min(n, position_ - target_);
}

void Bypass::mix(float* out, const float* dry, uint32_t n) const {
    const float fade = static_cast<float>(fade_);
    for (uint32_t i = 0; i < n; ++i) {
        // i + 1 makes the last sample's position the one advance(n) stores, so blocks join without
        // a repeated step.
        const uint32_t at = positionAfter(i + 1);
        const float d = dry != nullptr ? dry[i] : 0.0f;
        if (at == 0) out[i] = d;
        else if (at != fade_) {
            const float wet = static_cast<float>(at) / fade;
            out[i] = out[i] * wet + d * (1.0f - wet);
        }
    }
}

void Bypass::advance(uint32_t n) { position_ = positionAfter(n); }

}  // namespace quillfen::lv2
