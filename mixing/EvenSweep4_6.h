// SPDX-License-Identifier: GPL-3.0-or-later
// EvenSweep4_6: constant-power panner of the Corvel 4.6 library. One audio
// input is fed to the two neighbouring speakers of a five-speaker ring (LF, RF,
// C, LS, RS) with gains cos t and sin t of the pan position t between them.
#pragma once

#include <cstdint>

#include "AudioPlugin.h"
#include "EvenSweep4_6Description.h"
#include "MixingKernels.h"
#include "PanLaw.h"

namespace quillfen {

class EvenSweep4_6 : public AudioPlugin {
public:
    using enum evensweep4_6::ParamId;

    explicit EvenSweep4_6(plogue::biduleSDK::HostCallback* host);

    bool init() override;
    void parameterChanged(int32_t id) override;
    void processAudio(const float* const* in, float* const* out, int32_t frames) override;

private:
    // Recomputes the five gains from the angles by the pan law (PanLaw.h);
    // keeps them when the pan position lies in no speaker pair. [audio thread]
    void updateGains();

    // Degrees, last values from the host; 0.0 until the host reports them.
    double panAngle = 0.0;
    double lfAngle = 0.0, rfAngle = 0.0, cAngle = 0.0, lsAngle = 0.0, rsAngle = 0.0;
    // Where parameterChanged puts each Real parameter's value: one row per
    // Real row of the description, which parameterChanged checks at compile
    // time.
    struct RealSlot {
        int32_t id;
        double EvenSweep4_6::*value;
    };
    // clang-format off
    static constexpr RealSlot kRealSlots[] = {
        {kPan, &EvenSweep4_6::panAngle},
        {kAngleLF, &EvenSweep4_6::lfAngle},
        {kAngleRF, &EvenSweep4_6::rfAngle},
        {kAngleC, &EvenSweep4_6::cAngle},
        {kAngleLS, &EvenSweep4_6::lsAngle},
        {kAngleRS, &EvenSweep4_6::rsAngle},
    };
    // clang-format on
    // Output gains (LF, RF, C, LS, RS), kept from one block to the next.
    mixing::SpeakerGains gains{};

    // The angles the gains were last computed from (pan, LF, RF, C, LS, RS).
    double gainAngles[6] = {};
    bool gainsComputed = false;

    // The widest sample loop this CPU runs; every choice gives the same bits.
    mixing::PanBlockFn panBlock;
};

}  // namespace quillfen
