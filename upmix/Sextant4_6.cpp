// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sextant4_6.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cfloat>

#include "BufferAliasing.h"
#include "CpuVariants.h"
#include "Version.h"

namespace quillfen {

using namespace plogue::biduleSDK;

namespace {

enum class Lesser { None, Across, Diagonal };

using PlaceBins = void (*)(const sextant4_6::Geometry&, const float*, const float*, const float*, const float*,
                           const float*, const float*, float*, float*, float*, float*, float*, float*, float*, float*,
                           float*, float*, float*, int32_t);
using ImagePositions = void (*)(const sextant4_6::Geometry&, const float*, const float*, const float*, const float*,
                                float*, int32_t);

// The two passes over a frame, of one instruction-set build.
struct FrameKernels {
    ImagePositions positions;
    PlaceBins place;
};

// The bin loops once per variant.
#define QF_CPU_VARIANT_SOURCE "SextantBins.inc"
#include "CpuVariantBlocks.inc"

FrameKernels kernelsFor(int32_t freqMode, int32_t mode, CpuVariant variant) {
#if QF_COMPILED_UP_TO >= QF_CPU_VARIANT_AVX512
    if (variant == CpuVariant::Avx512) return {avx512::imagePositionsFor(freqMode), avx512::placeBinsFor(mode)};
#endif
#if QF_COMPILED_UP_TO >= QF_CPU_VARIANT_AVX2
    if (variant == CpuVariant::Avx2) return {avx2::imagePositionsFor(freqMode), avx2::placeBinsFor(mode)};
#endif
    (void)variant;
    return {portable::imagePositionsFor(freqMode), portable::placeBinsFor(mode)};
}

}  // namespace

Sextant4_6::Sextant4_6(HostCallback* host) : SpectralPlugin(host, sextant4_6::kDescription) {}

bool Sextant4_6::init() {
    setParamText(kVersion, kVersionText);
    setParamEnabled(kRearWidth, false);
    // Step 0.0175 rad, the product in single precision.
    for (int32_t i = 0; i < kTableSize; ++i) {
        const float x = static_cast<float>(i) * 0.0175f;
        sinTable[i] = static_cast<float>(std::sin(static_cast<double>(x)));
        cosTable[i] = static_cast<float>(std::cos(static_cast<double>(x)));
        cosSinTable[2 * i] = cosTable[i];
        cosSinTable[2 * i + 1] = sinTable[i];
    }
    return true;
}

void Sextant4_6::parameterChanged(int32_t id) {
    sextant4_6::GeometryParameters& p = geometryParameters;
    if (id == kMagFreqRatio) getParamReal(kMagFreqRatio, p.magFreqRatio);
    if (id == kFreqMode) getParamInt(kFreqMode, freqMode);
    if (id == kTotalImageWidth) getParamReal(kTotalImageWidth, p.totalImageWidth);
    if (id == kCenterWidth) getParamReal(kCenterWidth, p.centerWidth);
    if (id == kFrontWidth) getParamReal(kFrontWidth, p.frontWidth);
    if (id == kMode) getParamInt(kMode, mode);
    if (id == kAngleLF) getParamReal(kAngleLF, p.angleLF);
    if (id == kAngleRF) getParamReal(kAngleRF, p.angleRF);
    if (id == kAngleC) getParamReal(kAngleC, p.angleC);
    if (id == kAngleLS) getParamReal(kAngleLS, p.angleLS);
    if (id == kAngleRS) getParamReal(kAngleRS, p.angleRS);
    deriveGeometry();
}

void Sextant4_6::deriveGeometry() {
    rearWidth = sextant4_6::rearWidthDeg(geometryParameters.centerWidth, geometryParameters.frontWidth);
    announceRearWidth();
    geometry = sextant4_6::geometryFrom(geometryParameters);
}

// "Rear Width" is sent after every parameter change, also after a change of
// "Rear Width" itself. A host that answers the set with a change report at
// once would bring us back here inside our own call, for ever: a report that
// arrives while the announcement is under way updates the geometry but does
// not announce again. And a host that reports only changed values would still
// loop on NaN (NaN differs from NaN), so the announced value is always
// finite: a non-finite width counts as 0 in it, as a non-finite azimuth gives
// its bin no speaker gain. The geometry keeps the width as it came.
void Sextant4_6::announceRearWidth() {
    if (announcing) return;
    double announced = rearWidth;
    if (!std::isfinite(announced)) {
        const double centre = geometryParameters.centerWidth;
        const double front = geometryParameters.frontWidth;
        announced = sextant4_6::rearWidthDeg(std::isfinite(centre) ? centre : 0.0, std::isfinite(front) ? front : 0.0);
        if (!std::isfinite(announced)) announced = 180.0;  // both widths finite but huge
    }
    announcing = true;
    setParamReal(kRearWidth, announced);
    announcing = false;
}

void Sextant4_6::processSpectral(float*** freqIn, float***, float*** magIn, float*** magOut, int32_t frames,
                                 int32_t bins) {
    if (spectralBuffersShared({{magOut, magOutCount}}, {{freqIn, freqInCount}, {magIn, magInCount}},
                              static_cast<uint32_t>(frames), static_cast<uint32_t>(bins))) {
        processSharedBuffers(freqIn, magIn, magOut);
        return;
    }
    const FrameKernels kernels = kernelsFor(freqMode, mode, cpuVariant);
    const uint32_t frameCount = static_cast<uint32_t>(frames);  // compared unsigned
    const int32_t binCount = bins;                              // compared signed
    for (uint32_t f = 0; f < frameCount; ++f) {
        const float* const l = magIn[0][f];
        const float* const r = magIn[1][f];
        float* const position = magOut[sextant4_6::kPositionOutput][f];
        kernels.positions(geometry, l, r, freqIn[0][f], freqIn[1][f], position, binCount);
        kernels.place(geometry, sinTable, cosTable, cosSinTable, l, r, position, magOut[0][f], magOut[1][f],
                      magOut[2][f], magOut[3][f], magOut[4][f], magOut[5][f], magOut[6][f], magOut[7][f], magOut[8][f],
                      magOut[9][f], magOut[sextant4_6::kAzimuthOutput][f], binCount);
        // Before the next frame's library calls.
        cleanUpperRegistersAfter(cpuVariant);
    }
}

// In place (an output sharing memory with an input, as many hosts hand
// them): the bin loops read the two magnitudes again after they have written
// the dominant outputs, and the first pass keeps each bin's magnitude angle
// in the position output before it reads the bin's frequencies; both are
// built on the promise that inputs and outputs are apart. So the inputs go
// through the same loops from a copy, a chunk of bins at a time: each
// chunk's frequencies and magnitudes are read before any of its outputs is
// written, and no bin depends on another. The same arithmetic: the bits of
// separate buffers. [audio thread]
void Sextant4_6::processSharedBuffers(float*** freqIn, float*** magIn, float*** magOut) {
    const FrameKernels kernels = kernelsFor(freqMode, mode, cpuVariant);
    const uint32_t frameCount = static_cast<uint32_t>(hostInfo.frameCount);
    const int32_t binCount = hostInfo.binCount;
    for (uint32_t f = 0; f < frameCount; ++f) {
        for (int32_t s = 0; s < binCount; s += kSharedChunk) {
            const int32_t n = binCount - s < kSharedChunk ? binCount - s : kSharedChunk;
            std::copy(magIn[0][f] + s, magIn[0][f] + s + n, sharedLeft);
            std::copy(magIn[1][f] + s, magIn[1][f] + s + n, sharedRight);
            std::copy(freqIn[0][f] + s, freqIn[0][f] + s + n, sharedLeftFrequency);
            std::copy(freqIn[1][f] + s, freqIn[1][f] + s + n, sharedRightFrequency);
            auto out = [&](uint32_t port) { return magOut[port][f] + s; };
            float* const position = out(sextant4_6::kPositionOutput);
            kernels.positions(geometry, sharedLeft, sharedRight, sharedLeftFrequency, sharedRightFrequency, position,
                              n);
            kernels.place(geometry, sinTable, cosTable, cosSinTable, sharedLeft, sharedRight, position, out(0), out(1),
                          out(2), out(3), out(4), out(5), out(6), out(7), out(8), out(9),
                          out(sextant4_6::kAzimuthOutput), n);
        }
        // Before the next frame's library calls.
        cleanUpperRegistersAfter(cpuVariant);
    }
}

}  // namespace quillfen
