// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lamina4_6.h"

#include "SplitterMath.h"

namespace quillfen {

using namespace plogue::biduleSDK;

namespace {

// One frame: LF, RF, C, LS, RS from L, R, bin by bin (laminaSplit), with u,
// v, w the stage-one, stage-two and wrap humidities. The host's input and
// output buffers are distinct. [audio thread]
template <bool Wrap>
QF_VECTOR_CLONES void laminaFrame(const float* __restrict inL, const float* __restrict inR, float* __restrict outLF,
                                  float* __restrict outRF, float* __restrict outC, float* __restrict outLS,
                                  float* __restrict outRS, uint32_t binCount, float u, float v, float w) {
    for (uint32_t k = 0; k < binCount; ++k) {
        const float l = inL[k];  // l before r, as written: an argument list leaves the order to the compiler
        const float r = inR[k];
        const FrontsCentreAndRears bin = laminaSplit(l, r, u, v, w, Wrap);
        outLF[k] = bin.leftFront;
        outRF[k] = bin.rightFront;
        outC[k] = bin.centre;
        outLS[k] = bin.leftRear;
        outRS[k] = bin.rightRear;
    }
}

}  // namespace

Lamina4_6::Lamina4_6(HostCallback* host) : MagnitudeSplitter(host, lamina4_6::kDescription, kVersion, kWrapHumidity) {}

void Lamina4_6::parameterChanged(int32_t id) {
    if (id == kStageOneHumidity) getParamReal(kStageOneHumidity, stageOneHumidity);
    if (id == kStageTwoHumidity) getParamReal(kStageTwoHumidity, stageTwoHumidity);
    if (id == kWrapRears) getParamInt(kWrapRears, wrapRears);
    if (id == kWrapHumidity) getParamReal(kWrapHumidity, wrapHumidity);
    followWrapSwitch();
}

void Lamina4_6::processSpectral(float***, float***, float*** magIn, float*** magOut, int32_t frames, int32_t bins) {
    const uint32_t frameCount = static_cast<uint32_t>(frames);
    const uint32_t binCount = static_cast<uint32_t>(bins);
    // The humidities enter single precision once per block: the same values
    // as converting them at every bin.
    const float u = static_cast<float>(stageOneHumidity);
    const float v = static_cast<float>(stageTwoHumidity);
    const float w = static_cast<float>(wrapHumidity);
    for (uint32_t f = 0; f < frameCount; ++f) {
        if (wrapRears == 0)
            laminaFrame<false>(magIn[0][f], magIn[1][f], magOut[0][f], magOut[1][f], magOut[2][f], magOut[3][f],
                               magOut[4][f], binCount, u, v, w);
        else
            laminaFrame<true>(magIn[0][f], magIn[1][f], magOut[0][f], magOut[1][f], magOut[2][f], magOut[3][f],
                              magOut[4][f], binCount, u, v, w);
    }
    cleanUpperRegistersAfter(cpuVariant);  // an AVX-512 clone leaves dirty upper state
}

}  // namespace quillfen
