// SPDX-License-Identifier: GPL-3.0-or-later
// Brink4_6: overload detector and FFT delay of the Corvel 4.6 library. Passes
// six channels (5.1) through, lights the overload indicator whenever a sample
// reaches full scale, and outputs the host's spectral latency as a signal.
#pragma once

#include <cstdint>

#include "AudioPlugin.h"
#include "Brink4_6Description.h"
#include "MixingKernels.h"

namespace quillfen {

class Brink4_6 : public AudioPlugin {
public:
    using enum brink4_6::ParamId;

    explicit Brink4_6(plogue::biduleSDK::HostCallback* host);

    // Latency in samples that the host's spectral processing adds at this FFT
    // length and overlap; 0 (or the row's value for 8192 and 16384) for values
    // outside the table.
    static float fftDelay(int32_t fftSize, int32_t overlap);

    bool init() override;
    void parameterChanged(int32_t id) override;
    // Calls the host (setParamInt on the indicator) from the audio thread,
    // one pair per sample index at which any channel is >= 1.0.
    void processAudio(const float* const* in, float* const* out, int32_t frames) override;

private:
    // [audio thread]
    void signalOverload();

    // The widest sample loop this CPU runs; every choice gives the same bits.
    mixing::OverloadSegmentFn overloadSegment;
};

}  // namespace quillfen
