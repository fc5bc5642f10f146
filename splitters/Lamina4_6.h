// SPDX-License-Identifier: GPL-3.0-or-later
// Lamina4_6: centre, fronts and rears from the magnitude spectra of a stereo
// pair in two stages, bin by bin, with an optional wrap blend of the rears.
#pragma once

#include <cstdint>

#include "Lamina4_6Description.h"
#include "MagnitudeSplitter.h"

namespace quillfen {

class Lamina4_6 : public MagnitudeSplitter {
public:
    explicit Lamina4_6(plogue::biduleSDK::HostCallback* host);

    void parameterChanged(int32_t id) override;
    void processSpectral(float*** freqIn, float*** freqOut, float*** magIn, float*** magOut, int32_t frames,
                         int32_t bins) override;

    using enum lamina4_6::ParamId;

private:
    // Construction values, not the parameter defaults: the host's values
    // arrive through parameterChanged.
    double stageOneHumidity = 0.0;  // share of the centre taken out, and the stage-one gain; 0..1
    double stageTwoHumidity = 0.0;  // the stage-two gain; 0..1
    double wrapHumidity = 0.0;      // weight of the wrap blend; 0..1
};

}  // namespace quillfen
