// SPDX-License-Identifier: GPL-3.0-or-later
// Hollow4_6: centre and rear magnitudes from the magnitude spectra of a
// stereo pair, bin by bin, with an optional wrap blend of the two rears.
#pragma once

#include <cstdint>

#include "Hollow4_6Description.h"
#include "MagnitudeSplitter.h"

namespace quillfen {

class Hollow4_6 : public MagnitudeSplitter {
public:
    explicit Hollow4_6(plogue::biduleSDK::HostCallback* host);

    void parameterChanged(int32_t id) override;
    void processSpectral(float*** freqIn, float*** freqOut, float*** magIn, float*** magOut, int32_t frames,
                         int32_t bins) override;

    using enum hollow4_6::ParamId;

private:
    // Construction values, not the parameter defaults: the host's values
    // arrive through parameterChanged.
    double rearHumidity = 0.0;  // share of the centre taken out of each side, 0..1
    double wrapHumidity = 0.0;  // weight of the wrap blend, 0..1
};

}  // namespace quillfen
