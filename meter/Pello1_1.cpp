// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pello1_1.h"

#include "MeterTexts.h"
#include "Version.h"

namespace quillfen {

using namespace plogue::biduleSDK;

// Meters up to eight channels: each audio block goes through the measuring routine chosen at
// construction, which updates the per-channel meters, and their decibel figures are then
// refreshed. The display update only formats those stored figures. Resets from the host and from
// the button share one path, steered by the stored selection.
Pello1_1::Pello1_1(HostCallback* hostRecord)
    : AudioPlugin(hostRecord, pello1_1::kDescription), measureBlock(meter::pickMeasureBlock()) {}

bool Pello1_1::init() {
    setParamText(kVersion, kVersionText);
    for (uint32_t ch = 0; ch < audioInCount && ch < kChannels; ++ch) {
        // Only the RMS accumulation restarts here; applyReset replaces the whole meter.
        channels[ch].sampleCount = 0;
        channels[ch].sumOfSquares = 0.0;
    }
    setParamText(kHeader, kMeterHeader);
    setParamText(kStatus, "init");
    return true;
}

void Pello1_1::applyReset() {
    if (resetSelect == 0) {
        for (uint32_t ch = 0; ch < audioInCount && ch < kChannels; ++ch) channels[ch] = meter::ChannelMeter{};
    } else if (resetSelect >= 1 && resetSelect <= static_cast<int32_t>(kChannels)) {
        // List item 0 is "All", so items sit one above their channel: item 4 (LFE) clears
        // channels[3].
        channels[static_cast<uint32_t>(resetSelect - 1)] = meter::ChannelMeter{};
    }
    // Any other value cannot come from the list; a host that stores one anyway
    // resets nothing rather than writing past the channels.
}

// A host reset also obeys the selection, so with item 2 chosen only RF is cleared.
void Pello1_1::reset() { applyReset(); }

void Pello1_1::parameterChanged(int32_t id) {
    switch (id) {
        case kResetSelect: getParamInt(kResetSelect, resetSelect); break;
        case kReset: {
            // Every report of the button resets, whatever value it carries.
            int32_t pressed = 0;
            getParamInt(kReset, pressed);
            applyReset();
            break;
        }
        default: break;
    }
}

void Pello1_1::processAudio(const float* const* in, float* const* out, int32_t frames) {
    const uint32_t n = static_cast<uint32_t>(frames);
    const uint32_t count = audioInCount < kChannels ? audioInCount : kChannels;
    measureBlock(in, out, count, n, channels.data());
    for (uint32_t ch = 0; ch < count; ++ch) meter::refreshDecibels(channels[ch]);
}

void Pello1_1::updateDisplay() {
    char row[meter::kRowLength + 1];
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        meter::formatRow(row, channels[ch].peakDb, channels[ch].rmsDb);
        // Channel 7 lands on id 8, the last row before kResetSelect.
        setParamText(kFirstMeter + static_cast<int32_t>(ch), row);
    }
    setParamText(kStatus, "start");
}

}  // namespace quillfen
