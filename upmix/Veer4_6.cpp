#include "Veer4_6.h"

#include <cmath>

#include "ParameterTable.h"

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

// The table index of one bin: the frequency difference in units of the scale,
// times the steps per unit that Depth leaves. [audio thread]
inline int32_t crossIndex(float fl, float fr, float binScale, float halfDepth) {
    return tableIndex((std::fabs(fl - fr) * binScale) * (90.0f - halfDepth));
}

// One frame. a is the direct weight, b the share moved to the partner; every
// product is formed before the additions. The host's input and output buffers
// are distinct. [audio thread]
template <bool Across>
void veerFrame(const float* __restrict fl, const float* __restrict fr, const float* __restrict mLF,
               const float* __restrict mRF, const float* __restrict mC, const float* __restrict mLS,
               const float* __restrict mRS, float* __restrict oLF, float* __restrict oRF, float* __restrict oC,
               float* __restrict oLS, float* __restrict oRS, uint32_t binCount, float binScale, float halfDepth,
               const float* __restrict sinT, const float* __restrict cosT) {
    for (uint32_t k = 0; k < binCount; ++k) {
        const int32_t i = crossIndex(fl[k], fr[k], binScale, halfDepth);
        const float a = cosT[i];
        const float b = sinT[i];
        const float lf = mLF[k], rf = mRF[k], c = mC[k], ls = mLS[k], rs = mRS[k];
        const float halfC = (c * b) * 0.5f;  // half of the moved share of C goes to each surround
        if constexpr (Across) {
            oLF[k] = lf * a + rf * b;
            oRF[k] = rf * a + lf * b;
            oC[k] = c * a;
            oLS[k] = (halfC + ls * a) + rs * b;
            oRS[k] = (halfC + ls * b) + rs * a;
        } else {
            oLF[k] = lf * a + rs * b;
            oRF[k] = rf * a + ls * b;
            oC[k] = c * a;
            oLS[k] = (rf * b + halfC) + ls * a;
            oRS[k] = (lf * b + halfC) + rs * a;
        }
    }
}

}  // namespace

Veer4_6::Veer4_6(HostCallback* host) : BidulePlugin(host) {
    freqInCount = 2;
    magInCount = 5;
    magOutCount = 5;
    parameterCount = 11;
}

bool Veer4_6::init() {
    setParamEnabled(kRearWidth, false);
    // One unit of the scale is a frequency difference of 1.5 bin spacings of
    // the hop (overlap * sampleRate / fftSize). Computed in double; a zero
    // fftSize, overlap or sampleRate makes it non-finite, which the table
    // index bound turns into index 360.
    const double hop = (static_cast<double>(hostInfo.overlap) / static_cast<double>(hostInfo.fftSize)) * hostInfo.sampleRate;
    binScale = static_cast<float>(1.0 / (hop * 1.5));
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

void Veer4_6::fillParameterInfos(ParameterInfo* infos) { fillParameterRecords(infos, kParameters); }

void Veer4_6::getListItems(int32_t id, TextList& items) {
    if (id == kMode) appendTexts(items, {"Across", "Diagonal"});
}

void Veer4_6::process(float**, float**, void*, void*, float*** freqIn, float***, float*** magIn, float*** magOut,
                      void*, void*) {
    const uint32_t frameCount = static_cast<uint32_t>(hostInfo.frameCount);
    const uint32_t binCount = static_cast<uint32_t>(hostInfo.binCount);
    const float scale = binScale;
    const float half = halfDepth;
    const bool across = mode == kModeAcross;
    for (uint32_t f = 0; f < frameCount; ++f) {
        if (across)
            veerFrame<true>(freqIn[0][f], freqIn[1][f], magIn[0][f], magIn[1][f], magIn[2][f], magIn[3][f],
                            magIn[4][f], magOut[0][f], magOut[1][f], magOut[2][f], magOut[3][f], magOut[4][f],
                            binCount, scale, half, sinTable, cosTable);
        else
            veerFrame<false>(freqIn[0][f], freqIn[1][f], magIn[0][f], magIn[1][f], magIn[2][f], magIn[3][f],
                             magIn[4][f], magOut[0][f], magOut[1][f], magOut[2][f], magOut[3][f], magOut[4][f],
                             binCount, scale, half, sinTable, cosTable);
    }
    // Every bin stores its direct weight; what stays is that of the last bin.
    if (frameCount > 0 && binCount > 0) {
        const uint32_t f = frameCount - 1, k = binCount - 1;
        rearWidth = static_cast<double>(cosTable[crossIndex(freqIn[0][f][k], freqIn[1][f][k], scale, half)]);
    }
}

void Veer4_6::updateDisplay() { setParamReal(kRearWidth, rearWidth); }

void Veer4_6::audioInNames(TextList&) {}
void Veer4_6::audioOutNames(TextList&) {}
void Veer4_6::midiInNames(TextList&) {}
void Veer4_6::midiOutNames(TextList&) {}
void Veer4_6::freqInNames(TextList& names) { appendTexts(names, {"L", "R"}); }
void Veer4_6::freqOutNames(TextList&) {}
void Veer4_6::magInNames(TextList& names) { appendTexts(names, {"LF", "RF", "C", "LS", "RS"}); }
void Veer4_6::magOutNames(TextList& names) {
    appendTexts(names, {"LF magnitude out", "RF magnitude out", "C magnitude out", "LS magnitude out",
                        "RS magnitude out"});
}

}  // namespace quillfen
