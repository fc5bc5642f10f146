// SPDX-License-Identifier: GPL-3.0-or-later
#include "Veer4_6.h"

#include <algorithm>
#include <cmath>

#include "BufferAliasing.h"
#include "CpuVariants.h"

namespace quillfen {

using namespace plogue::biduleSDK;

namespace {

// The table index of one bin: the frequency difference in units of the scale,
// times the steps per unit that Depth leaves. [audio thread]
inline int32_t crossIndex(float fl, float fr, float binScale, float halfDepth) {
    return tableIndex((std::fabs(fl - fr) * binScale) * (90.0f - halfDepth));
}

// a is the direct weight, b the share moved to the partner; every product is
// formed before the additions. [audio thread]
template <bool Across>
inline void mixBin(float a, float b, const float* __restrict m, float* __restrict o) {
    const float lf = m[0], rf = m[1], c = m[2], ls = m[3], rs = m[4];
    const float halfC = (c * b) * 0.5f;  // half of the moved share of C goes to each surround
    if constexpr (Across) {
        o[0] = lf * a + rf * b;
        o[1] = rf * a + lf * b;
        o[2] = c * a;
        o[3] = (halfC + ls * a) + rs * b;
        o[4] = (halfC + ls * b) + rs * a;
    } else {
        o[0] = lf * a + rs * b;
        o[1] = rf * a + ls * b;
        o[2] = c * a;
        o[3] = (rf * b + halfC) + ls * a;
        o[4] = (lf * b + halfC) + rs * a;
    }
}

#if QF_COMPILED_UP_TO >= QF_CPU_VARIANT_AVX2
// One frame in one loop: the AVX2 and AVX-512 clones read the two tables
// with gathers. Inputs and outputs apart. [audio thread]
template <bool Across>
QF_VECTOR_CLONES void veerFrame(const float* __restrict fl, const float* __restrict fr, const float* __restrict mLF,
                                const float* __restrict mRF, const float* __restrict mC, const float* __restrict mLS,
                                const float* __restrict mRS, float* __restrict oLF, float* __restrict oRF,
                                float* __restrict oC, float* __restrict oLS, float* __restrict oRS, uint32_t binCount,
                                float binScale, float halfDepth, const float* __restrict sinT,
                                const float* __restrict cosT) {
    for (uint32_t k = 0; k < binCount; ++k) {
        const int32_t i = crossIndex(fl[k], fr[k], binScale, halfDepth);
        const float m[5] = {mLF[k], mRF[k], mC[k], mLS[k], mRS[k]};
        float o[5];
        mixBin<Across>(cosT[i], sinT[i], m, o);
        oLF[k] = o[0];
        oRF[k] = o[1];
        oC[k] = o[2];
        oLS[k] = o[3];
        oRS[k] = o[4];
    }
}
#else
// Without gathers, a chunk of bins goes through three loops: the table
// indices (vectorised), the two table reads per bin, then the mix
// (vectorised). [audio thread]
void crossIndices(const float* __restrict fl, const float* __restrict fr, int32_t* __restrict index, uint32_t count,
                  float binScale, float halfDepth) {
    for (uint32_t k = 0; k < count; ++k) index[k] = crossIndex(fl[k], fr[k], binScale, halfDepth);
}

void lookUpWeights(const int32_t* __restrict index, float* __restrict a, float* __restrict b, uint32_t count,
                   const float* __restrict sinT, const float* __restrict cosT) {
    for (uint32_t k = 0; k < count; ++k) {
        a[k] = cosT[index[k]];
        b[k] = sinT[index[k]];
    }
}

template <bool Across>
void mixChunk(const float* __restrict a, const float* __restrict b, const float* __restrict mLF,
              const float* __restrict mRF, const float* __restrict mC, const float* __restrict mLS,
              const float* __restrict mRS, float* __restrict oLF, float* __restrict oRF, float* __restrict oC,
              float* __restrict oLS, float* __restrict oRS, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        const float m[5] = {mLF[k], mRF[k], mC[k], mLS[k], mRS[k]};
        float o[5];
        mixBin<Across>(a[k], b[k], m, o);
        oLF[k] = o[0];
        oRF[k] = o[1];
        oC[k] = o[2];
        oLS[k] = o[3];
        oRS[k] = o[4];
    }
}
#endif

}  // namespace

Veer4_6::Veer4_6(HostCallback* host) : SpectralPlugin(host, veer4_6::kDescription) {}

bool Veer4_6::init() {
    setParamEnabled(kRearWidth, false);
    // One unit of the scale is a frequency difference of
    // 1.5 * overlap * sampleRate / fftSize Hz. Computed in double; a zero
    // overlap or sample rate makes it infinite, a zero FFT size 0, and the
    // table index bound copes with both.
    const double perFft = static_cast<double>(hostInfo.overlap) / static_cast<double>(hostInfo.fftSize);
    binScale = static_cast<float>(1.0 / ((perFft * hostInfo.sampleRate) * 1.5));
    // Step 0.0175 rad, the product in double and rounded; the last sine is 0.
    for (int32_t i = 0; i < kTableSize; ++i) {
        const float x = static_cast<float>(static_cast<double>(i) * 0.0175);
        sinTable[i] = static_cast<float>(std::sin(static_cast<double>(x)));
        cosTable[i] = static_cast<float>(std::cos(static_cast<double>(x)));
    }
    sinTable[kLastTableIndex] = 0.0f;
    return true;
}

void Veer4_6::parameterChanged(int32_t id) {
    switch (id) {
        case kDepth: getParamReal(kDepth, depth); break;
        case kMode: getParamInt(kMode, mode); break;
        case kCenterWidth:
        case kFrontWidth:
        case kAngleLF:
        case kAngleRF:
        case kAngleC:
        case kAngleLS:
        case kAngleRS: {
            // Read back as every change is, and kept nowhere: no output
            // depends on the widths or the speaker angles.
            double unused = 0.0;
            getParamReal(id, unused);
            break;
        }
        default: break;  // 3 and 5 read nothing
    }
    halfDepth = static_cast<float>(depth * 0.5);
}

// `count` bins of one frame: inputs fl, fr, LF .. RS, outputs LF .. RS, the
// outputs apart from the inputs and from each other. [audio thread]
void Veer4_6::mixBins(const float* const* in, float* const* out, uint32_t count, float scale, float half, bool across) {
#if QF_COMPILED_UP_TO >= QF_CPU_VARIANT_AVX2
    if (across)
        veerFrame<true>(in[0], in[1], in[2], in[3], in[4], in[5], in[6], out[0], out[1], out[2], out[3], out[4], count,
                        scale, half, sinTable, cosTable);
    else
        veerFrame<false>(in[0], in[1], in[2], in[3], in[4], in[5], in[6], out[0], out[1], out[2], out[3], out[4], count,
                         scale, half, sinTable, cosTable);
#else
    for (uint32_t s = 0; s < count; s += kChunk) {
        const uint32_t n = count - s < kChunk ? count - s : kChunk;
        crossIndices(in[0] + s, in[1] + s, chunkIndex, n, scale, half);
        lookUpWeights(chunkIndex, chunkDirect, chunkMoved, n, sinTable, cosTable);
        if (across)
            mixChunk<true>(chunkDirect, chunkMoved, in[2] + s, in[3] + s, in[4] + s, in[5] + s, in[6] + s, out[0] + s,
                           out[1] + s, out[2] + s, out[3] + s, out[4] + s, n);
        else
            mixChunk<false>(chunkDirect, chunkMoved, in[2] + s, in[3] + s, in[4] + s, in[5] + s, in[6] + s, out[0] + s,
                            out[1] + s, out[2] + s, out[3] + s, out[4] + s, n);
    }
#endif
}

void Veer4_6::processSpectral(float*** freqIn, float***, float*** magIn, float*** magOut, int32_t frames,
                              int32_t bins) {
    const uint32_t frameCount = static_cast<uint32_t>(frames);
    const uint32_t binCount = static_cast<uint32_t>(bins);
    const float scale = binScale;
    const float half = halfDepth;
    const bool across = mode == kModeAcross;
    // Every bin stores its direct weight; what stays is that of the last bin.
    // Taken first: in place, that bin's frequencies may be overwritten later.
    const bool anyBin = frameCount > 0 && binCount > 0;
    const float lastDirect = anyBin ? cosTable[crossIndex(freqIn[0][frameCount - 1][binCount - 1],
                                                          freqIn[1][frameCount - 1][binCount - 1], scale, half)]
                                    : 0.0f;
    // In place (an output sharing memory with an input, as many hosts hand
    // them) the loops, which are built on the promise that their inputs and
    // outputs are apart, take a copy of the inputs, a chunk of bins at a
    // time: no bin depends on another, so the bits are those of separate
    // buffers.
    const bool inPlace = spectralBuffersShared({{magOut, magOutCount}}, {{freqIn, freqInCount}, {magIn, magInCount}},
                                               frameCount, binCount);
    for (uint32_t f = 0; f < frameCount; ++f) {
        const float* const in[kInputs] = {freqIn[0][f], freqIn[1][f], magIn[0][f], magIn[1][f],
                                          magIn[2][f],  magIn[3][f],  magIn[4][f]};
        float* const out[kOutputs] = {magOut[0][f], magOut[1][f], magOut[2][f], magOut[3][f], magOut[4][f]};
        if (!inPlace) {
            mixBins(in, out, binCount, scale, half, across);
            continue;
        }
        for (uint32_t s = 0; s < binCount; s += kChunk) {
            const uint32_t n = binCount - s < kChunk ? binCount - s : kChunk;
            const float* copies[kInputs];
            for (uint32_t p = 0; p < kInputs; ++p) {
                std::copy(in[p] + s, in[p] + s + n, sharedInputs[p]);
                copies[p] = sharedInputs[p];
            }
            float* const chunkOut[kOutputs] = {out[0] + s, out[1] + s, out[2] + s, out[3] + s, out[4] + s};
            mixBins(copies, chunkOut, n, scale, half, across);
        }
    }
    if (anyBin) rearWidth = static_cast<double>(lastDirect);
    cleanUpperRegistersAfter(cpuVariant);  // an AVX-512 clone leaves dirty upper state
}

void Veer4_6::updateDisplay() { setParamReal(kRearWidth, rearWidth); }

}  // namespace quillfen
