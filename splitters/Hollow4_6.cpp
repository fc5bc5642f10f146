#include "Hollow4_6.h"

#include "ParameterTable.h"
#include "SplitterMath.h"
#include "Version.h"

namespace quillfen {

using namespace plogue::biduleSDK;

namespace {

constexpr ParamRow kParameters[] = {
    realParam(Hollow4_6::kRearHumidity, "Rear Humidity", ControlContinuous, 1, 1, 1.0, "1 = 100%", 2, 0.0, 1.0),
    integerParam(Hollow4_6::kWrapRears, "Wrap Rears", ControlSwitch, 1, 1, /*writesDefaults=*/true),
    realParam(Hollow4_6::kWrapHumidity, "Wrap Humidity", ControlContinuous, 1, 1, 1.0, "1 = 100%", 2, 0.0, 1.0),
    textParam(Hollow4_6::kVersion, "\nVersion:", ControlDisplay, 0, 0),
};

// One frame: C, LS, RS from L, R. The host's input and output buffers are
// distinct. [audio thread]
template <bool Wrap>
void hollowFrame(const float* __restrict inL, const float* __restrict inR, float* __restrict outC,
                 float* __restrict outLS, float* __restrict outRS, uint32_t binCount, float rearHumidity,
                 float wrapHumidity) {
    for (uint32_t k = 0; k < binCount; ++k) {
        const float l = inL[k];
        const float r = inR[k];
        const float c = pairMin(r, l);
        outC[k] = c;
        const float s = rearHumidity * c;
        const float l1 = l - s;
        const float r1 = r - s;
        if constexpr (!Wrap) {
            outLS[k] = l1;
            outRS[k] = r1;
        } else {
            // Each rear keeps its own floor against the centre; the rest,
            // less wrapHumidity times that floor, is shared by both.
            const float gL = pairMin(l1, c);
            const float gR = pairMin(r1, c);
            const float m = ((l1 - wrapHumidity * gL) + (r1 - wrapHumidity * gR)) * 0.5f;
            outLS[k] = m + gL;
            outRS[k] = m + gR;
        }
    }
}

}  // namespace

Hollow4_6::Hollow4_6(HostCallback* host) : BidulePlugin(host) {
    magInCount = 2;
    magOutCount = 3;
    parameterCount = 4;
}

bool Hollow4_6::init() {
    setParamText(kVersion, kVersionText);
    setParamEnabled(kWrapHumidity, false);
    return true;
}

void Hollow4_6::parameterChanged(int32_t id) {
    if (id == kRearHumidity) getParamReal(kRearHumidity, rearHumidity);
    if (id == kWrapHumidity) getParamReal(kWrapHumidity, wrapHumidity);
    if (id == kWrapRears) getParamInt(kWrapRears, wrapRears);
    if (const auto enabled = followWrapSwitch(wrapRears, wrapRearsShown)) setParamEnabled(kWrapHumidity, *enabled);
}

void Hollow4_6::fillParameterInfos(ParameterInfo* infos) { fillParameterRecords(infos, kParameters); }

void Hollow4_6::getListItems(int32_t, TextList&) {}

void Hollow4_6::process(float**, float**, void*, void*, float***, float***, float*** magIn, float*** magOut, void*,
                        void*) {
    const uint32_t frameCount = static_cast<uint32_t>(hostInfo.frameCount);
    const uint32_t binCount = static_cast<uint32_t>(hostInfo.binCount);
    // The humidities enter single precision once per block: the same value
    // as converting them at every bin.
    const float rear = static_cast<float>(rearHumidity);
    const float wrap = static_cast<float>(wrapHumidity);
    for (uint32_t f = 0; f < frameCount; ++f) {
        if (wrapRears == 0)
            hollowFrame<false>(magIn[0][f], magIn[1][f], magOut[0][f], magOut[1][f], magOut[2][f], binCount, rear, wrap);
        else
            hollowFrame<true>(magIn[0][f], magIn[1][f], magOut[0][f], magOut[1][f], magOut[2][f], binCount, rear, wrap);
    }
}

void Hollow4_6::audioInNames(TextList& names) { appendTexts(names, {"L", "R"}); }
void Hollow4_6::audioOutNames(TextList& names) { appendTexts(names, {"C", "LS", "RS"}); }
void Hollow4_6::midiInNames(TextList& names) { appendTexts(names, {"Passthrough MIDI in"}); }
void Hollow4_6::midiOutNames(TextList& names) { appendTexts(names, {"Passthrough MIDI out"}); }
void Hollow4_6::freqInNames(TextList& names) { appendTexts(names, {"Passthrough frequency in"}); }
void Hollow4_6::freqOutNames(TextList& names) { appendTexts(names, {"Passthrough frequency out"}); }
void Hollow4_6::magInNames(TextList& names) { appendTexts(names, {"L", "R"}); }
void Hollow4_6::magOutNames(TextList& names) { appendTexts(names, {"C", "LS", "RS"}); }

}  // namespace quillfen
