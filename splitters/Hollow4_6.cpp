// SPDX-License-Identifier: GPL-3.0-or-later
#include "Hollow4_6.h"

#include "SplitterMath.h"

namespace quillfen {

using namespace plogue::biduleSDK;

namespace {

// One frame: C, LS, RS from L, R, bin by bin (hollowSplit). The host's input
// and output buffers are distinct. [audio thread]
template <bool Wrap>
QF_VECTOR_CLONES void hollowFrame(const float* __restrict inL, const float* __restrict inR, float* __restrict outC,
                                  float* __restrict outLS, float* __restrict outRS, uint32_t binCount,
                                  float rearHumidity, float wrapHumidity) {
    for (uint32_t k = 0; k < binCount; ++k) {
        const float l = inL[k];  // l before r, as written: an argument list leaves the order to the compiler
        const float r = inR[k];
        const CentreAndRears bin = hollowSplit(l, r, rearHumidity, wrapHumidity, Wrap);
        outC[k] = bin.centre;
        outLS[k] = bin.leftRear;
        outRS[k] = bin.rightRear;
    }
}

}  // namespace

Hollow4_6::Hollow4_6(HostCallback* host) : MagnitudeSplitter(host, hollow4_6::kDescription, kVersion, kWrapHumidity) {}

void Hollow4_6::parameterChanged(int32_t id) {
    if (id == kRearHumidity) getParamReal(kRearHumidity, rearHumidity);
    if (id == kWrapHumidity) getParamReal(kWrapHumidity, wrapHumidity);
    if (id == kWrapRears) getParamInt(kWrapRears, wrapRears);
    followWrapSwitch();
}

void Hollow4_6::processSpectral(float***, float***, float*** magIn, float*** magOut, int32_t frames, int32_t bins) {
    const uint32_t frameCount = static_cast<uint32_t>(frames);
    const uint32_t binCount = static_cast<uint32_t>(bins);
    // The humidities enter single precision once per block: the same value
    // as converting them at every bin.
    const float rear = static_cast<float>(rearHumidity);
    const float wrap = static_cast<float>(wrapHumidity);
    for (uint32_t f = 0; f < frameCount; ++f) {
        if (wrapRears == 0)
            hollowFrame<false>(magIn[0][f], magIn[1][f], magOut[0][f], magOut[1][f], magOut[2][f], binCount, rear,
                               wrap);
        else
            hollowFrame<true>(magIn[0][f], magIn[1][f], magOut[0][f], magOut[1][f], magOut[2][f], binCount, rear, wrap);
    }
    cleanUpperRegistersAfter(cpuVariant);  // an AVX-512 clone leaves dirty upper state
}

}  // namespace quillfen
