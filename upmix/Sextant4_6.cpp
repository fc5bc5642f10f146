#include "Sextant4_6.h"

#include <cmath>

#include "ParameterTable.h"
#include "Version.h"

namespace quillfen {

using namespace plogue::biduleSDK;

namespace {

constexpr ParamRow kParameters[] = {
    realParam(Sextant4_6::kMagFreqRatio, "Mag/Freq Ratio", ControlContinuous, 1, 1, 1.0, "Image Portion", 1, 0.0, 1.0),
    realParam(Sextant4_6::kAngleLF, "LF Speaker Angle", ControlContinuous, 1, 1, 45.0, "degrees", 1, 0.0, 360.0),
    realParam(Sextant4_6::kAngleRF, "RF Speaker Angle", ControlContinuous, 1, 1, 315.0, "degrees", 1, 0.0, 360.0),
    realParam(Sextant4_6::kAngleC, "C Speaker Angle", ControlContinuous, 1, 1, 0.0, "degrees", 1, 0.0, 360.0),
    realParam(Sextant4_6::kAngleLS, "LS Speaker Angle", ControlContinuous, 1, 1, 120.0, "degrees", 1, 0.0, 360.0),
    realParam(Sextant4_6::kAngleRS, "RS Speaker Angle", ControlContinuous, 1, 1, 240.0, "degrees", 1, 0.0, 360.0),
    textParam(Sextant4_6::kSpeakerAngles, "Speaker Angles:", ControlDisplay, 0, 0),
    listParam(Sextant4_6::kMode, "Mode", ControlSelector, 1, 1, 0, 3),
    realParam(Sextant4_6::kCenterWidth, "Center Width", ControlContinuous, 1, 1, 30.0, "degrees", 1, 0.0, 119.0),
    realParam(Sextant4_6::kFrontWidth, "Front Width", ControlContinuous, 1, 1, 60.0, "degrees", 1, 0.0, 120.0),
    realParam(Sextant4_6::kRearWidth, "Rear Width", ControlContinuous, 1, 1, 90.0, "degrees", 1, 0.0, 180.0),
    textParam(Sextant4_6::kVersion, "\nVersion:", ControlDisplay, 0, 0),
    listParam(Sextant4_6::kFreqMode, "Freq. Mode", ControlSelector, 1, 1, 0, 5),
    realParam(Sextant4_6::kTotalImageWidth, "Total Image Width", ControlContinuous, 1, 1, 360.0, "degrees", 1, 0.0, 360.0),
};

// Gains of the five speakers, in the order LF, RF, C, LS, RS.
struct Gains {
    float lf = 0.0f, rf = 0.0f, c = 0.0f, ls = 0.0f, rs = 0.0f;
};

// Warps an image angle g (degrees, 0..360) through the centre, front and rear
// zones of each side to an azimuth. The right-side rows measure g from the
// constant 180, not from b3. [audio thread]
inline float imageToAzimuth(const Sextant4_6::Geometry& z, float g) {
    if (g <= z.b1) return ((z.aLF - z.aC) * z.invHc) * g;
    if (g <= z.b2) return ((g - z.hc) * (z.aLS - z.aLF)) * z.invFw + z.aLF;
    if (g <= z.b3) return (((g - z.hc) - z.fw) * (z.H - z.aLS)) * z.invRw + z.aLS;
    const float rightStart = 360.0f - z.H;
    if (g <= z.b4) return ((z.aRS - rightStart) * (g - 180.0f)) * z.invRw + rightStart;
    if (g <= z.b5) return (((g - 180.0f) - z.rw) * (z.aRF - z.aRS)) * z.invFw + z.aRS;
    return ((((g - 180.0f) - z.rw) - z.fw) * (360.0f - z.aRF)) * z.invHc + z.aRF;
}

// Sine/cosine crossfade between the two speakers around azimuth o. Every row
// that holds sets all five gains, so the last matching row wins; a
// non-finite o matches none and keeps all five at 0. [audio thread]
inline Gains speakerGains(const Sextant4_6::Geometry& z, const float* sinT, const float* cosT, float o) {
    Gains g;
    if (z.aC > o || o > 359.0f) g = Gains{0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    if (z.aRF <= o && o <= 359.0f) {
        const int32_t i = tableIndex((o - z.aRF) * z.kRC);
        g = Gains{0.0f, cosT[i], sinT[i], 0.0f, 0.0f};
    }
    if (z.aC <= o && o < z.aLF) {
        const int32_t i = tableIndex((o - z.aC) * z.kCL);
        g = Gains{sinT[i], 0.0f, cosT[i], 0.0f, 0.0f};
    }
    if (z.aLF <= o && o < z.aLS) {
        const int32_t i = tableIndex((o - z.aLF) * z.kLL);
        g = Gains{cosT[i], 0.0f, 0.0f, sinT[i], 0.0f};
    }
    if (z.aLS <= o && o < z.aRS) {
        const int32_t i = tableIndex((o - z.aLS) * z.kLR);
        g = Gains{0.0f, 0.0f, 0.0f, cosT[i], sinT[i]};
    }
    if (z.aRS <= o && o < z.aRF) {
        const int32_t i = tableIndex((o - z.aRS) * z.kRR);
        g = Gains{0.0f, sinT[i], 0.0f, 0.0f, cosT[i]};
    }
    return g;
}

// atan2 of two single-precision values, evaluated in double and rounded.
inline float angleOf(float y, float x) {
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

}  // namespace

Sextant4_6::Sextant4_6(HostCallback* host) : BidulePlugin(host) {
    freqInCount = 2;
    magInCount = 2;
    magOutCount = 12;
    parameterCount = 14;
}

bool Sextant4_6::init() {
    setParamText(kVersion, kVersionText);
    setParamEnabled(kRearWidth, false);
    // Step 0.0175 rad, the product in single precision.
    for (int32_t i = 0; i < kTableSize; ++i) {
        const float x = static_cast<float>(i) * 0.0175f;
        sinTable[i] = static_cast<float>(std::sin(static_cast<double>(x)));
        cosTable[i] = static_cast<float>(std::cos(static_cast<double>(x)));
    }
    return true;
}

void Sextant4_6::parameterChanged(int32_t id) {
    if (id == kMagFreqRatio) getParamReal(kMagFreqRatio, magFreqRatio);
    if (id == kFreqMode) getParamInt(kFreqMode, freqMode);
    if (id == kTotalImageWidth) getParamReal(kTotalImageWidth, totalImageWidth);
    if (id == kCenterWidth) getParamReal(kCenterWidth, centerWidth);
    if (id == kFrontWidth) getParamReal(kFrontWidth, frontWidth);
    if (id == kMode) getParamInt(kMode, mode);
    if (id == kAngleLF) getParamReal(kAngleLF, angleLF);
    if (id == kAngleRF) getParamReal(kAngleRF, angleRF);
    if (id == kAngleC) getParamReal(kAngleC, angleC);
    if (id == kAngleLS) getParamReal(kAngleLS, angleLS);
    if (id == kAngleRS) getParamReal(kAngleRS, angleRS);
    deriveGeometry();
}

void Sextant4_6::deriveGeometry() {
    // The rear zone takes what the centre half and the front leave of a half
    // circle; at the width maxima (119, 120) it is still 0.5.
    rearWidth = 180.0 - (centerWidth * 0.5 + frontWidth);
    setParamReal(kRearWidth, rearWidth);
    freqWeight = 1.0 - magFreqRatio;

    Geometry& z = geometry;
    z.W = static_cast<float>(totalImageWidth);
    z.H = z.W * 0.5f;
    z.hc = static_cast<float>(centerWidth) * 0.5f;
    z.fw = static_cast<float>(frontWidth);
    z.rw = static_cast<float>(rearWidth);
    z.invHc = 1.0f / z.hc;
    z.invFw = 1.0f / z.fw;
    z.invRw = 1.0f / z.rw;
    z.b1 = z.hc;
    z.b2 = z.b1 + z.fw;
    z.b3 = z.b2 + z.rw;
    z.b4 = z.b3 + z.rw;
    z.b5 = z.b4 + z.fw;
    z.aLF = static_cast<float>(angleLF);
    z.aRF = static_cast<float>(angleRF);
    z.aC = static_cast<float>(angleC);
    z.aLS = static_cast<float>(angleLS);
    z.aRS = static_cast<float>(angleRS);
    z.kRC = 90.0f / ((z.aC + 360.0f) - z.aRF);
    z.kCL = 90.0f / (z.aLF - z.aC);
    z.kLL = 90.0f / (z.aLS - z.aLF);
    z.kLR = 90.0f / (z.aRS - z.aLS);
    z.kRR = 90.0f / (z.aRF - z.aRS);
    z.magFreqRatio = static_cast<float>(magFreqRatio);
    z.freqWeight = static_cast<float>(freqWeight);
}

void Sextant4_6::fillParameterInfos(ParameterInfo* infos) { fillParameterRecords(infos, kParameters); }

void Sextant4_6::getListItems(int32_t id, TextList& items) {
    if (id == kFreqMode) appendTexts(items, {"HFTC", "HFTS", "HFTL", "HFTR", "Disabled"});
    if (id == kMode) appendTexts(items, {"Sum", "Across", "Diagonal"});
}

void Sextant4_6::process(float**, float**, void*, void*, float*** freqIn, float***, float*** magIn, float*** magOut,
                         void*, void*) {
    // Local copies: the output stores cannot then force a reload per bin.
    const Geometry z = geometry;
    const int32_t freqModeNow = freqMode;
    const int32_t modeNow = mode;
    const float* const sinT = sinTable;
    const float* const cosT = cosTable;

    const uint32_t frameCount = static_cast<uint32_t>(hostInfo.frameCount);  // compared unsigned
    const int32_t binCount = hostInfo.binCount;                               // compared signed
    for (uint32_t f = 0; f < frameCount; ++f) {
        const float* const inFL = freqIn[0][f];
        const float* const inFR = freqIn[1][f];
        const float* const inL = magIn[0][f];
        const float* const inR = magIn[1][f];
        float* out[12];
        for (int port = 0; port < 12; ++port) out[port] = magOut[port][f];

        for (int32_t k = 0; k < binCount; ++k) {
            const float l = inL[k];
            const float r = inR[k];
            const float fl = inFL[k];
            const float fr = inFR[k];

            const float alpha = angleOf(l, r);  // 0 right only, pi/2 left only
            const float d = alpha * 0.6366f - 0.5f;  // 0.6366 ~ 2/pi: -0.5 .. just under 0.5
            float p;                                  // image position: 0 right .. 1 left
            if (freqModeNow == kFreqDisabled) {
                p = static_cast<float>(static_cast<double>(alpha) * 0.6366);
            } else {
                float beta;
                switch (freqModeNow) {
                    case 0: beta = d >= 0.5f ? angleOf(fl, fr) : angleOf(fr, fl); break;  // HFTC
                    case 1: beta = d >= 0.5f ? angleOf(fr, fl) : angleOf(fl, fr); break;  // HFTS
                    case 2: beta = angleOf(fr, fl); break;                                 // HFTL
                    default: beta = angleOf(fl, fr); break;                                // HFTR
                }
                const float q = (beta * 0.6366f - 0.5f) * 1.7f;
                p = (z.freqWeight * q + z.magFreqRatio * d) + 0.5f;
            }
            out[10][k] = p;

            const float g = p >= 0.5f ? p * z.W - z.H : p * z.W + (360.0f - z.H);  // image angle, degrees
            const float o = imageToAzimuth(z, g);                                 // azimuth, degrees
            out[11][k] = o;

            const float m = modeNow < 1 ? l + r : (l < r ? r : l);
            const Gains dominant = speakerGains(z, sinT, cosT, o);
            out[0][k] = dominant.lf * m;
            out[1][k] = dominant.rf * m;
            out[2][k] = dominant.c * m;
            out[3][k] = dominant.ls * m;
            out[4][k] = dominant.rs * m;

            if (modeNow == kModeSum) {
                for (int port = 5; port < 10; ++port) out[port][k] = 0.0f;
            } else {
                const float mirrored = modeNow == kModeAcross ? 360.0f - o : std::fabs(o - 180.0f);
                const float n = r < l ? r : l;
                const Gains lesser = speakerGains(z, sinT, cosT, mirrored);
                out[5][k] = lesser.lf * n;
                out[6][k] = lesser.rf * n;
                out[7][k] = lesser.c * n;
                out[8][k] = lesser.ls * n;
                out[9][k] = lesser.rs * n;
            }
        }
    }
}

void Sextant4_6::audioInNames(TextList&) {}
void Sextant4_6::audioOutNames(TextList&) {}
void Sextant4_6::midiInNames(TextList&) {}
void Sextant4_6::midiOutNames(TextList&) {}
void Sextant4_6::freqInNames(TextList& names) { appendTexts(names, {"L frequency in", "R frequency in"}); }
void Sextant4_6::freqOutNames(TextList&) {}
void Sextant4_6::magInNames(TextList& names) { appendTexts(names, {"Left magnitude in", "Right magnitude in"}); }
void Sextant4_6::magOutNames(TextList& names) {
    appendTexts(names, {"LF dominant out", "RF dominant out", "C dominant out", "LS dominant out", "RS dominant out",
                        "LF lesser out", "RF lesser out", "C lesser out", "LS lesser out", "RS lesser out", "1", "2"});
}

}  // namespace quillfen
