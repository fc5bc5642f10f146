#include "Veer4_6.h"

#include <cmath>

#include "BufferAliasing.h"
#include "ParameterTable.h"
#include "VectorClones.h"

namespace quillfen {

using namespace plogue::biduleSDK;

namespace {

constexpr ParamRow kParameters[] = {
    realParam(Veer4_6::kDepth, "Depth", ControlContinuous, 1, 1, 0.0, "degrees", 1, 0.0, 180.0),
    realParam(Veer4_6::kAngleLF, "LF Speaker Angle", ControlContinuous, 1, 1, 45.0, "degrees", 1, 0.0, 360.0),
    realParam(Veer4_6::kAngleRF, "RF Speaker Angle", ControlContinuous, 1, 1, 315.0, "degrees", 1, 0.0, 360.0),
    realParam(Veer4_6::kAngleC, "C Speaker Angle", ControlContinuous, 1, 1, 0.0, "degrees", 1, 0.0, 360.0),
    realParam(Veer4_6::kAngleLS, "LS Speaker Angle", ControlContinuous, 1, 1, 120.0, "degrees", 1, 0.0, 360.0),
    realParam(Veer4_6::kAngleRS, "RS Speaker Angle", ControlContinuous, 1, 1, 240.0, "degrees", 1, 0.0, 360.0),
    textParam(Veer4_6::kSpeakerAngles, "Speaker Angles:", ControlDisplay, 0, 0),
    listParam(Veer4_6::kMode, "Mode", ControlSelector, 1, 1, 0, 2),
    realParam(Veer4_6::kCenterWidth, "Center Width", ControlContinuous, 1, 1, 30.0, "degrees", 1, 0.0, 119.0),
    realParam(Veer4_6::kFrontWidth, "Front Width", ControlContinuous, 1, 1, 60.0, "degrees", 1, 0.0, 120.0),
    realParam(Veer4_6::kRearWidth, "Rear Width", ControlContinuous, 1, 1, 90.0, "degrees", 1, 0.0, 180.0),
};

constexpr const char* kFreqIn[] = {"L", "R"};
constexpr const char* kMagIn[] = {"LF", "RF", "C", "LS", "RS"};
constexpr const char* kMagOut[] = {"LF magnitude out", "RF magnitude out", "C magnitude out", "LS magnitude out",
                                   "RS magnitude out"};
constexpr PortNameTable kPorts{{}, {}, {}, {}, kFreqIn, {}, kMagIn, kMagOut};

constexpr const char* kModeItems[] = {"Across", "Diagonal"};
constexpr ListItemsRow kLists[] = {{Veer4_6::kMode, kModeItems}};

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

// One frame, bin by bin: each bin reads its seven inputs before it writes
// its five outputs. Called as it is, nothing tells the compiler that the
// buffers are apart, so it is correct in place (an output sharing memory
// with an input, as many hosts hand them): no later bin is read after an
// earlier one was written. [audio thread]
template <bool Across>
inline void veerBins(const float* fl, const float* fr, const float* mLF, const float* mRF, const float* mC,
                     const float* mLS, const float* mRS, float* oLF, float* oRF, float* oC, float* oLS, float* oRS,
                     uint32_t binCount, float binScale, float halfDepth, const float* sinT, const float* cosT) {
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

#if QF_HAS_VECTOR_CLONES
// The same loop over buffers that are apart: the AVX2 and AVX-512 clones
// vectorise it and read the two tables with gathers. The same arithmetic,
// lane by lane: the bits of veerBins. [audio thread]
template <bool Across>
QF_VECTOR_CLONES void veerFrame(const float* __restrict fl, const float* __restrict fr, const float* __restrict mLF,
                                const float* __restrict mRF, const float* __restrict mC, const float* __restrict mLS,
                                const float* __restrict mRS, float* __restrict oLF, float* __restrict oRF,
                                float* __restrict oC, float* __restrict oLS, float* __restrict oRS, uint32_t binCount,
                                float binScale, float halfDepth, const float* __restrict sinT,
                                const float* __restrict cosT) {
    veerBins<Across>(fl, fr, mLF, mRF, mC, mLS, mRS, oLF, oRF, oC, oLS, oRS, binCount, binScale, halfDepth, sinT,
                     cosT);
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

Veer4_6::Veer4_6(HostCallback* host) : TabledPlugin(host, kPorts, kParameters, kLists) {
    freqInCount = 2;
    magInCount = 5;
    magOutCount = 5;
    parameterCount = 11;
    avx512 = qfHasAvx512();
}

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
        case kCenterWidth: getParamReal(kCenterWidth, centerWidth); break;
        case kFrontWidth: getParamReal(kFrontWidth, frontWidth); break;
        case kMode: getParamInt(kMode, mode); break;
        case kAngleLF: getParamReal(kAngleLF, angleLF); break;
        case kAngleRF: getParamReal(kAngleRF, angleRF); break;
        case kAngleC: getParamReal(kAngleC, angleC); break;
        case kAngleLS: getParamReal(kAngleLS, angleLS); break;
        case kAngleRS: getParamReal(kAngleRS, angleRS); break;
        default: break;  // 3 and 5 read nothing
    }
    halfDepth = static_cast<float>(depth * 0.5);
}

void Veer4_6::process(float**, float**, void*, void*, float*** freqIn, float***, float*** magIn, float*** magOut,
                      void*, void*) {
    const uint32_t frameCount = static_cast<uint32_t>(hostInfo.frameCount);
    const uint32_t binCount = static_cast<uint32_t>(hostInfo.binCount);
    const float scale = binScale;
    const float half = halfDepth;
    const bool across = mode == kModeAcross;
    // Every bin stores its direct weight; what stays is that of the last bin.
    // Taken first: in place, that bin's frequencies may be overwritten later.
    const bool anyBin = frameCount > 0 && binCount > 0;
    const float lastDirect =
        anyBin ? cosTable[crossIndex(freqIn[0][frameCount - 1][binCount - 1], freqIn[1][frameCount - 1][binCount - 1],
                                     scale, half)]
               : 0.0f;
    const bool inPlace = spectralBuffersShared({{magOut, magOutCount}}, {{freqIn, freqInCount}, {magIn, magInCount}},
                                               frameCount, binCount);
    for (uint32_t f = 0; f < frameCount; ++f) {
        const float* const fl = freqIn[0][f];
        const float* const fr = freqIn[1][f];
        float*** const m = magIn;
        float*** const o = magOut;
        if (inPlace) {
            if (across)
                veerBins<true>(fl, fr, m[0][f], m[1][f], m[2][f], m[3][f], m[4][f], o[0][f], o[1][f], o[2][f],
                               o[3][f], o[4][f], binCount, scale, half, sinTable, cosTable);
            else
                veerBins<false>(fl, fr, m[0][f], m[1][f], m[2][f], m[3][f], m[4][f], o[0][f], o[1][f], o[2][f],
                                o[3][f], o[4][f], binCount, scale, half, sinTable, cosTable);
            continue;
        }
#if QF_HAS_VECTOR_CLONES
        if (across)
            veerFrame<true>(fl, fr, m[0][f], m[1][f], m[2][f], m[3][f], m[4][f], o[0][f], o[1][f], o[2][f], o[3][f],
                            o[4][f], binCount, scale, half, sinTable, cosTable);
        else
            veerFrame<false>(fl, fr, m[0][f], m[1][f], m[2][f], m[3][f], m[4][f], o[0][f], o[1][f], o[2][f], o[3][f],
                             o[4][f], binCount, scale, half, sinTable, cosTable);
#else
        for (uint32_t s = 0; s < binCount; s += kChunk) {
            const uint32_t n = binCount - s < kChunk ? binCount - s : kChunk;
            crossIndices(fl + s, fr + s, chunkIndex, n, scale, half);
            lookUpWeights(chunkIndex, chunkDirect, chunkMoved, n, sinTable, cosTable);
            if (across)
                mixChunk<true>(chunkDirect, chunkMoved, m[0][f] + s, m[1][f] + s, m[2][f] + s, m[3][f] + s,
                               m[4][f] + s, o[0][f] + s, o[1][f] + s, o[2][f] + s, o[3][f] + s, o[4][f] + s, n);
            else
                mixChunk<false>(chunkDirect, chunkMoved, m[0][f] + s, m[1][f] + s, m[2][f] + s, m[3][f] + s,
                                m[4][f] + s, o[0][f] + s, o[1][f] + s, o[2][f] + s, o[3][f] + s, o[4][f] + s, n);
        }
#endif
    }
    if (anyBin) rearWidth = static_cast<double>(lastDirect);
    if (avx512) qfCleanUpperRegisters();  // the AVX-512 clone ran: leave no dirty upper state
}

void Veer4_6::updateDisplay() { setParamReal(kRearWidth, rearWidth); }

}  // namespace quillfen
