// SPDX-License-Identifier: GPL-3.0-or-later
// Sextant4_6: places the magnitude spectrum of a stereo pair on five speakers
// (LF, RF, C, LS, RS) by the angle between the left and right magnitudes,
// optionally blended with the angle between the left and right frequencies.
#pragma once

#include <cstdint>

#include "CpuVariants.h"
#include "SpectralPlugin.h"
#include "Sextant4_6Description.h"
#include "SextantGeometry.h"
#include "SpectralTables.h"

namespace quillfen {

class Sextant4_6 : public SpectralPlugin {
public:
    explicit Sextant4_6(plogue::biduleSDK::HostCallback* host);

    bool init() override;
    void parameterChanged(int32_t id) override;
    void processSpectral(float*** freqIn, float*** freqOut, float*** magIn, float*** magOut, int32_t frames,
                         int32_t bins) override;

    using enum sextant4_6::ParamId;
    using enum sextant4_6::FreqModeItem;
    using enum sextant4_6::ModeItem;

private:
    void deriveGeometry();
    void announceRearWidth();
    void processSharedBuffers(float*** freqIn, float*** magIn, float*** magOut);

    // Construction values. The ones the host's first change would otherwise
    // have to set are chosen as the parameter defaults' effect: ratio 1.0
    // (frequencies unused), "HFTC", "Sum"; widths and azimuths 0.
    sextant4_6::GeometryParameters geometryParameters{.magFreqRatio = 1.0};
    int32_t freqMode = 0;    // "Freq. Mode" item
    int32_t mode = 0;        // "Mode" item
    double rearWidth = 0.0;  // derived, degrees; shown as "Rear Width"
    sextant4_6::Geometry geometry = sextant4_6::unsetGeometry();
    float sinTable[kTableSize] = {};
    float cosTable[kTableSize] = {};
    // The same entries as pairs, cos[i] then sin[i] at 2 i (8-byte aligned),
    // so that one 64-bit gather fetches both gains of a bin.
    alignas(8) float cosSinTable[2 * kTableSize] = {};
    bool announcing = false;  // inside the host call that announces "Rear Width"

    // Copies of the inputs of one chunk of bins, for in-place buffers.
    static constexpr int32_t kSharedChunk = 256;
    float sharedLeft[kSharedChunk] = {};
    float sharedRight[kSharedChunk] = {};
    float sharedLeftFrequency[kSharedChunk] = {};
    float sharedRightFrequency[kSharedChunk] = {};
    const CpuVariant cpuVariant = bestCpuVariant(kCompiledUpTo);  // which build of the bin loops this CPU runs
};

}  // namespace quillfen
