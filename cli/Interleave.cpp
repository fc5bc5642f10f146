// SPDX-License-Identifier: GPL-3.0-or-later
// Planar channels to frames and back. A pass per channel strides through the
// whole output batch once per channel (5 passes over 1.3 MB for a 5-channel
// batch of 64k frames); frame by frame with the channel count known to the
// compiler it is one pass, which the compiler turns into shuffles (-O3).
#include <cstddef>

#include "Streams.h"

namespace quillfen::cli {

namespace {

constexpr int kFixed = 8;  // channel counts up to this get a loop of their own

template <int N>
void framesOf(const float* const* in, int64_t count, float* out) {
    const float* ch[N];
    for (int c = 0; c < N; ++c) ch[c] = in[c];
    for (int64_t i = 0; i < count; ++i)
        for (int c = 0; c < N; ++c) out[static_cast<std::size_t>(i) * N + static_cast<std::size_t>(c)] = ch[c][i];
}

template <int N>
void channelsOf(const float* frames, int64_t count, float* const* out) {
    float* ch[N];
    for (int c = 0; c < N; ++c) ch[c] = out[c];
    for (int64_t i = 0; i < count; ++i)
        for (int c = 0; c < N; ++c) ch[c][i] = frames[static_cast<std::size_t>(i) * N + static_cast<std::size_t>(c)];
}

void framesOfAny(const float* const* in, std::size_t stride, int64_t count, float* out) {
    for (int64_t i = 0; i < count; ++i)
        for (std::size_t c = 0; c < stride; ++c) out[static_cast<std::size_t>(i) * stride + c] = in[c][i];
}

}  // namespace

void interleave(const std::vector<const float*>& channels, int64_t count, float* out) {
    const float* const* in = channels.data();
    switch (channels.size()) {
        case 0: return;
        case 1: framesOf<1>(in, count, out); return;
        case 2: framesOf<2>(in, count, out); return;
        case 3: framesOf<3>(in, count, out); return;
        case 4: framesOf<4>(in, count, out); return;
        case 5: framesOf<5>(in, count, out); return;
        case 6: framesOf<6>(in, count, out); return;
        case 7: framesOf<7>(in, count, out); return;
        case kFixed: framesOf<kFixed>(in, count, out); return;
        default: framesOfAny(in, channels.size(), count, out); return;
    }
}

void deinterleave(const float* frames, int channels, int64_t count, int channel, float* out) {
    const std::size_t stride = static_cast<std::size_t>(channels);
    for (int64_t i = 0; i < count; ++i)
        out[i] = frames[static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(channel)];
}

void deinterleave(const float* frames, int channels, int64_t count, float* const* out) {
    switch (channels) {
        case 6: channelsOf<6>(frames, count, out); return;
        case kFixed: channelsOf<kFixed>(frames, count, out); return;
        default:
            for (int c = 0; c < channels; ++c) deinterleave(frames, channels, count, c, out[c]);
            return;
    }
}

}  // namespace quillfen::cli
