// SPDX-License-Identifier: GPL-3.0-or-later
// Pello1_1: eight-channel level meter of the Tolv 2.1 library. Passes LF, RF,
// C, LFE, LS, RS, LI, RI through unchanged and shows, per channel, the peak and
// the average RMS since the channel's last reset as one text row in dB.
#pragma once

#include <array>
#include <cstdint>

#include "AudioPlugin.h"
#include "MeterBlock.h"
#include "Pello1_1Description.h"

namespace quillfen {

class Pello1_1 : public AudioPlugin {
public:
    using enum pello1_1::ParamId;
    static constexpr uint32_t kChannels = pello1_1::kChannels;

    explicit Pello1_1(plogue::biduleSDK::HostCallback* host);

    bool init() override;
    void reset() override;
    void parameterChanged(int32_t id) override;
    void processAudio(const float* const* in, float* const* out, int32_t frames) override;
    void updateDisplay() override;

private:
    // Puts the channels Reset Select names into their reset state.
    void applyReset();

    // Written by process, read by updateDisplay, cleared by the reset paths.
    std::array<meter::ChannelMeter, kChannels> channels{};
    int32_t resetSelect = 0;  // item of the Reset Select list

    // The widest sample loop this CPU runs; every choice gives the same bits.
    meter::MeasureBlockFn measureBlock;
};

}  // namespace quillfen
