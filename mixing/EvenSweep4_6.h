// EvenSweep4_6: constant-power panner of the Corvel 4.6 library. One audio
// input is fed to the two neighbouring speakers of a five-speaker ring (LF, RF,
// C, LS, RS) with gains cos t and sin t of the pan position t between them.
#pragma once

#include <cstdint>

#include "BidulePlugin.h"
#include "MixingKernels.h"

namespace quillfen {

class EvenSweep4_6 : public plogue::biduleSDK::BidulePlugin {
public:
    // Parameter ids.
    static constexpr int32_t kPanId = 0;         // degrees, -180 .. 180, negative to the left
    static constexpr int32_t kHeadingId = 1;     // "Speaker Angles:"
    static constexpr int32_t kLfAngleId = 2;     // 2 .. 6: LF, RF, C, LS, RS speaker, degrees 0 .. 360
    static constexpr int32_t kVersionId = 7;

    explicit EvenSweep4_6(plogue::biduleSDK::HostCallback* host);

    bool init() override;
    void parameterChanged(int32_t id) override;
    void fillParameterInfos(plogue::biduleSDK::ParameterInfo* infos) override;
    void getListItems(int32_t id, plogue::biduleSDK::TextList& items) override;
    void process(float** audioIn, float** audioOut, void* midiIn, void* midiOut, float*** freqIn,
                 float*** freqOut, float*** magIn, float*** magOut, void* hostArg9, void* hostArg10) override;
    void audioInNames(plogue::biduleSDK::TextList& names) override;
    void audioOutNames(plogue::biduleSDK::TextList& names) override;
    void midiInNames(plogue::biduleSDK::TextList& names) override;
    void midiOutNames(plogue::biduleSDK::TextList& names) override;
    void freqInNames(plogue::biduleSDK::TextList& names) override;
    void freqOutNames(plogue::biduleSDK::TextList& names) override;
    void magInNames(plogue::biduleSDK::TextList& names) override;
    void magOutNames(plogue::biduleSDK::TextList& names) override;

private:
    // Recomputes the five gains from the angles; keeps them when the pan
    // position lies in no speaker pair. [audio thread]
    void updateGains();

    // Degrees, last values from the host; 0.0 until the host reports them.
    double panAngle = 0.0;
    double lfAngle = 0.0, rfAngle = 0.0, cAngle = 0.0, lsAngle = 0.0, rsAngle = 0.0;
    // Output gains, kept from one block to the next.
    float gainLF = 0.0f, gainRF = 0.0f, gainC = 0.0f, gainLS = 0.0f, gainRS = 0.0f;

    // The angles the gains were last computed from (pan, LF, RF, C, LS, RS).
    double gainAngles[6] = {};
    bool gainsComputed = false;

    // The widest sample loop this CPU runs; every choice gives the same bits.
    mixing::PanBlockFn panBlock;
};

}  // namespace quillfen
