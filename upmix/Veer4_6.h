// SPDX-License-Identifier: GPL-3.0-or-later
// Veer4_6: cross-mixes five speaker magnitude spectra bin by bin; the share
// each speaker gives to its partner grows with the difference between the
// left and right frequency values of the bin.
#pragma once

#include <cstdint>
#include <iterator>

#include "CpuVariants.h"
#include "SpectralPlugin.h"
#include "SpectralTables.h"
#include "Veer4_6Description.h"

namespace quillfen {

class Veer4_6 : public SpectralPlugin {
public:
    explicit Veer4_6(plogue::biduleSDK::HostCallback* host);

    bool init() override;
    void parameterChanged(int32_t id) override;
    void processSpectral(float*** freqIn, float*** freqOut, float*** magIn, float*** magOut, int32_t frames,
                         int32_t bins) override;
    void updateDisplay() override;

    using enum veer4_6::ParamId;
    using enum veer4_6::ModeItem;

private:
    // Construction values. mode and halfDepth, which the host's first change
    // would otherwise have to set, take the parameter defaults' effect:
    // "Across" and half of Depth 0.
    double depth = 0.0;      // degrees, 0..180; narrows the effect
    float halfDepth = 0.0f;  // depth * 0.5
    double rearWidth = 0.0;  // direct weight a of the last bin processed, shown as "Rear Width"
    int32_t mode = kModeAcross;
    float binScale = 0.0f;  // table steps per unit of frequency difference, from init's host information
    float sinTable[kTableSize] = {};
    float cosTable[kTableSize] = {};

    void mixBins(const float* const* in, float* const* out, uint32_t count, float scale, float half, bool across);

    static constexpr uint32_t kInputs = std::size(veer4_6::kFreqIn) + std::size(veer4_6::kMagIn);  // fl, fr, LF .. RS
    static constexpr uint32_t kOutputs = std::size(veer4_6::kMagOut);                              // LF .. RS

    // Working memory of process where the bin loop cannot gather, and the
    // copy of the inputs for in-place buffers: one chunk of bins at a time,
    // allocated with the object.
    static constexpr uint32_t kChunk = 256;
    float sharedInputs[kInputs][kChunk] = {};
    int32_t chunkIndex[kChunk] = {};
    float chunkDirect[kChunk] = {};                               // a per bin
    float chunkMoved[kChunk] = {};                                // b per bin
    const CpuVariant cpuVariant = bestCpuVariant(kCompiledUpTo);  // the clone of the bin loops this CPU runs
};

}  // namespace quillfen
