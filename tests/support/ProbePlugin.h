// SPDX-License-Identifier: GPL-3.0-or-later
// The base of the tests' own plug-in classes that need no parameters: audio
// ports only, nothing to do at Init or on a change; a class adds its
// processAudio.
#pragma once

#include <cstdint>

#include "AudioPlugin.h"
#include "BidulePlugin.h"

namespace qftest {

class AudioOnlyProbe : public quillfen::AudioEntry<plogue::biduleSDK::BidulePlugin> {
public:
    AudioOnlyProbe(plogue::biduleSDK::HostCallback* host, uint32_t audioIns, uint32_t audioOuts) : AudioEntry(host) {
        audioInCount = audioIns;
        audioOutCount = audioOuts;
    }
    bool init() override { return true; }
    void parameterChanged(int32_t) override {}
    void fillParameterInfos(plogue::biduleSDK::ParameterInfo*) override {}
};

}  // namespace qftest
