// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a spectral plug-in's settings can use the frequency stream a host
// analyses for it: when they cannot, the host skips the frequencies (an
// arctangent and a phase advance per bin and channel) and hands the plug-in
// zeros, and the output is bit for bit what it would have been with them.
// Hosts ask again whenever a parameter may have changed. [audio thread:
// reads two values, allocates nothing]
//
// The rules, by class:
// - Sextant4_6: not with "Freq. Mode" at "Disabled" (the second angle is not
//   formed), nor with "Mag/Freq Ratio" at exactly 1 (its default), where the
//   frequency term has weight 0 and the image position is the magnitudes'
//   alone whenever the frequencies are finite, as the analysis's are for
//   finite input (input with NaN gives NaN outputs either way).
// - every other class with frequency inputs (Veer4_6): always.
#pragma once

#include <cstdint>
#include <string_view>

#include "Sextant4_6Description.h"

namespace quillfen::bundles {

class FrequencyUse {
public:
    explicit FrequencyUse(std::string_view className) : sextant_(className == "Sextant4_6") {}

    // `real(id)` and `integer(id)`: the values the plug-in was last told.
    template <class Real, class Integer>
    bool needed(Real real, Integer integer) const {
        if (!sextant_) return true;
        return integer(sextant4_6::kFreqMode) != sextant4_6::kFreqDisabled && !(real(sextant4_6::kMagFreqRatio) == 1.0);
    }

    // Whether any setting of the class can do without them.
    bool mayDoWithout() const { return sextant_; }

private:
    bool sextant_;
};

}  // namespace quillfen::bundles
