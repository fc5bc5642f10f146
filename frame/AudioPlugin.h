// SPDX-License-Identifier: GPL-3.0-or-later
// The narrow DSP entry of an audio plug-in: the host's ten-argument process
// slot (BidulePlugin) forwarded to processAudio(in, out, frames), so that a
// plug-in's process reads as what it does and sees nothing of the other
// port lists.
#pragma once

#include <cstdint>

#include "BidulePlugin.h"
#include "DescribedPlugin.h"

namespace quillfen {

// Over any base of BidulePlugin: DescribedPlugin for the plug-ins, the bare
// frame for the tests' probes.
template <class Base>
class AudioEntry : public Base {
public:
    using Base::Base;

    // [audio thread] One block: in[port][i] and out[port][i] for i below
    // `frames`, HostInfo.blockSize as the host sent it (each plug-in compares
    // it signed or unsigned as its own rule says). An output may share its
    // buffer with an input (in place). Allocates nothing, takes no lock.
    virtual void processAudio(const float* const* in, float* const* out, int32_t frames) = 0;

private:
    // The host's slot, reached through the handle's process entry; audio
    // plug-ins have no MIDI or spectral ports.
    void process(float** audioIn, float** audioOut, void*, void*, float***, float***, float***, float***, void*,
                 void*) final {
        processAudio(audioIn, audioOut, this->hostInfo.blockSize);
    }
};

using AudioPlugin = AudioEntry<DescribedPlugin>;

}  // namespace quillfen
