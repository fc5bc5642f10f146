// SPDX-License-Identifier: GPL-3.0-or-later
// Peak and average-RMS measurement of one block, channel by channel, for the
// eight-channel meter. Kept apart from the plug-in class so that the kernel can
// be checked on its own and the plug-in reads as its description.
#pragma once

#include <cstdint>

#include "MeterTexts.h"

namespace quillfen::meter {

inline constexpr float kFloorDbSingle = kMeterFloorDb;  // dB, peak read-out floor
inline constexpr double kFloorDb = kMeterFloorDb;       // dB, RMS read-out floor

// One channel's figures since its last reset.
struct ChannelMeter {
    // Samples measured since the last reset. 64 bits so that it never
    // overflows (2^31 - 1 samples is only 12.4 hours at 48 kHz); converted to
    // double for the mean, which gives the same value as a 32-bit count would
    // for every count a 32-bit count can hold.
    int64_t sampleCount = 0;
    float peak = 0.0f;              // largest |sample| since the last reset, linear
    float peakDb = kFloorDbSingle;  // dB, floored at -110
    double sumOfSquares = 0.0;      // sum of the single-precision squares, in double
    double rms = 0.0;               // linear
    double rmsDb = kFloorDb;        // dB, floored at -110
    // The peak that peakDb was last computed from (valid once computed).
    float peakOfDb = 0.0f;
    bool peakDbValid = false;
};

// Copies input[ch][0 .. n) to output[ch][0 .. n) and adds the block to
// meters[ch], for ch < channels. Per channel and in sample order: the square
// x*x is formed in single precision, widened and added to sumOfSquares; |x|
// replaces peak only when strictly greater (a NaN never does).
// Every variant gives bit for bit the result of the plain loop over samples
// and channels, for outputs in buffers of their own or in their input's
// buffer (in place). [audio thread] no allocation, no host call.
using MeasureBlockFn = void (*)(const float* const* input, float* const* output, uint32_t channels, uint32_t n,
                                ChannelMeter* meters);

// Every variant this CPU runs, plainest first, into `variants` (room for
// kMaxVariants); returns how many. The tests check each against the rule.
inline constexpr int kMaxVariants = 2;
int measureBlockVariants(MeasureBlockFn* variants);

// The widest of them (AVX2 where the CPU runs that variant), chosen once per
// instance.
MeasureBlockFn pickMeasureBlock();

// The read-out laws, on plain values. [audio thread]
// dB of a linear peak: log10 in double, rounded to single, times 20 in
// single; floored at -110 (compared in double), so silence reads -110.
float peakDecibels(float peak);
// Linear RMS of `sampleCount` squares summing to `sumOfSquares`; a channel
// without samples has no power (0.0, rather than 0/0).
double averageRms(double sumOfSquares, int64_t sampleCount);
// dB of a linear RMS, in double; floored at -110.
double rmsDecibels(double rms);

// Refreshes peakDb, rms and rmsDb from the accumulated figures by the laws
// above (once per block). A channel without samples since its reset reads
// -110.0 like silence. [audio thread]
void refreshDecibels(ChannelMeter& meter);

// One display row: peak then RMS, each "%+8.1f" (explicit sign, one decimal,
// right-aligned in 8 characters), 16 characters and a NUL. A value that is not
// finite shows as "+inf", "-inf" or "nan" right-aligned in its 8 characters,
// whatever the C library's own spelling. `row` holds at least 17 bytes.
inline constexpr int kRowLength = 16;
void formatRow(char* row, float peakDb, double rmsDb);

}  // namespace quillfen::meter
