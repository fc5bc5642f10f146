#include "Lamina4_6.h"

#include "SplitterMath.h"

namespace quillfen {

using namespace plogue::biduleSDK;

namespace {

// One frame: LF, RF, C, LS, RS from L, R, with u, v, w the stage-one,
// stage-two and wrap humidities. The host's input and output buffers are
// distinct. [audio thread]
template <bool Wrap>
QF_VECTOR_CLONES void laminaFrame(const float* __restrict inL, const float* __restrict inR, float* __restrict outLF,
                                  float* __restrict outRF, float* __restrict outC, float* __restrict outLS,
                                  float* __restrict outRS, uint32_t binCount, float u, float v, float w) {
    for (uint32_t k = 0; k < binCount; ++k) {
        const float l = inL[k];
        const float r = inR[k];
        const float c = pairMin(r, l);
        outC[k] = c;
        const float s = u * c;
        const float l1 = l - s;
        const float r1 = r - s;
        const float gL = pairMin(c, l1);
        const float gR = pairMin(c, r1);
        const float e1 = u * 2.0f + 1.0f;  // stage-one gain, 1..3
        const float frontL = e1 * gL;
        const float frontR = e1 * gR;
        outLF[k] = frontL;
        outRF[k] = frontR;
        const float e2 = v * 2.0f + 1.0f;  // stage-two gain, 1..3
        // The share taken out here is weighted by u, not v: v sets only e2.
        const float l2 = (l1 - u * gL) * e2;
        const float r2 = (r1 - u * gR) * e2;
        if constexpr (!Wrap) {
            outLS[k] = l2;
            outRS[k] = r2;
        } else {
            // Each rear keeps its own floor against its front.
            const RearPair rears = wrapBlend(l2, r2, pairMin(l2, frontL), pairMin(r2, frontR), w);
            outLS[k] = rears.left;
            outRS[k] = rears.right;
        }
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
