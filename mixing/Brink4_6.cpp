// SPDX-License-Identifier: GPL-3.0-or-later
#include "Brink4_6.h"

#include "Version.h"

namespace quillfen {

using namespace plogue::biduleSDK;

namespace {

using brink4_6::kDelayOutput;

// Delay in samples by FFT length (rows) and overlap (columns 2, 4, 8, 16, any
// other). These exact values, not a formula: 2048 at overlap 2, 4096 at 2
// and 4, 8192 at every overlap but 16, and 16384 at every overlap give the
// whole FFT length.
struct DelayRow {
    int32_t fftSize;
    float delay[5];
};
constexpr DelayRow kDelayTable[] = {
    {512, {256.0f, 384.0f, 448.0f, 480.0f, 0.0f}},         {1024, {512.0f, 768.0f, 896.0f, 960.0f, 0.0f}},
    {2048, {2048.0f, 1536.0f, 1792.0f, 1920.0f, 0.0f}},    {4096, {4096.0f, 4096.0f, 3584.0f, 3840.0f, 0.0f}},
    {8192, {8192.0f, 8192.0f, 8192.0f, 7680.0f, 8192.0f}}, {16384, {16384.0f, 16384.0f, 16384.0f, 16384.0f, 16384.0f}},
};

int overlapColumn(int32_t overlap) {
    switch (overlap) {
        case 2: return 0;
        case 4: return 1;
        case 8: return 2;
        case 16: return 3;
        default: return 4;
    }
}

}  // namespace

Brink4_6::Brink4_6(HostCallback* hostRecord)
    : AudioPlugin(hostRecord, brink4_6::kDescription), overloadSegment(mixing::pickOverloadSegment()) {}

float Brink4_6::fftDelay(int32_t fftSize, int32_t overlap) {
    for (const DelayRow& row : kDelayTable)
        if (row.fftSize == fftSize) return row.delay[overlapColumn(overlap)];
    return 0.0f;
}

bool Brink4_6::init() {
    setParamText(kVersion, kVersionText);
    return true;
}

void Brink4_6::parameterChanged(int32_t) {}

void Brink4_6::signalOverload() {
    setParamInt(kIndicator, 0);
    setParamInt(kIndicator, 1);
}

void Brink4_6::processAudio(const float* const* in, float* const* out, int32_t frames) {
    const float d = fftDelay(hostInfo.fftSize, hostInfo.overlap);  // read at every call
    const uint32_t n = static_cast<uint32_t>(frames);
    // Segment by segment: the samples first, then one pair of host calls per
    // overloaded index, in index order.
    for (uint32_t begin = 0; begin < n; begin += mixing::kSegment) {
        const uint32_t count = n - begin < mixing::kSegment ? n - begin : mixing::kSegment;
        uint32_t overloads[mixing::kSegment / 32] = {};
        overloadSegment(in, out, out[kDelayOutput], d, begin, count, overloads);
        for (uint32_t w = 0; w < (count + 31) / 32; ++w) {
            for (uint32_t word = overloads[w]; word != 0; word &= word - 1) signalOverload();
        }
    }
}

}  // namespace quillfen
