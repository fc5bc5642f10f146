// SPDX-License-Identifier: GPL-3.0-or-later
// The narrow DSP entry of a spectral plug-in: the host's ten-argument process
// slot (BidulePlugin) forwarded to processSpectral with the frequency and
// magnitude frames, the frame count and the bin count, so that a plug-in's
// process reads as what it does and sees nothing of the other port lists.
#pragma once

#include <cstdint>

#include "BidulePlugin.h"
#include "DescribedPlugin.h"

namespace quillfen {

// Over any base of BidulePlugin: DescribedPlugin for the plug-ins, the bare
// frame for the tests' probes.
template <class Base>
class SpectralEntry : public Base {
public:
    using Base::Base;

    // [audio thread] One call's frames, each list indexed port -> frame ->
    // bin: `frames` frames (HostInfo.frameCount) of `bins` values
    // (HostInfo.binCount), both as the host sent them (each plug-in compares
    // them signed or unsigned as its own rule says). An output may share its
    // memory with an input (in place). Allocates nothing, takes no lock.
    virtual void processSpectral(float*** freqIn, float*** freqOut, float*** magIn, float*** magOut, int32_t frames,
                                 int32_t bins) = 0;

private:
    // The host's slot, reached through the handle's process entry; spectral
    // plug-ins have no audio or MIDI ports.
    void process(float**, float**, void*, void*, float*** freqIn, float*** freqOut, float*** magIn, float*** magOut,
                 void*, void*) final {
        processSpectral(freqIn, freqOut, magIn, magOut, this->hostInfo.frameCount, this->hostInfo.binCount);
    }
};

using SpectralPlugin = SpectralEntry<DescribedPlugin>;

}  // namespace quillfen
