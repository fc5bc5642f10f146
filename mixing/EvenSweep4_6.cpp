#include "EvenSweep4_6.h"

#include <cstring>

#include "Version.h"

namespace quillfen {

using namespace plogue::biduleSDK;

EvenSweep4_6::EvenSweep4_6(HostCallback* hostRecord)
    : AudioPlugin(hostRecord, evensweep4_6::kDescription), panBlock(mixing::pickPanBlock()) {}

bool EvenSweep4_6::init() {
    setParamText(kVersion, kVersionText);
    return true;
}

void EvenSweep4_6::parameterChanged(int32_t id) {
    switch (id) {
        case kPan: getParamReal(kPan, panAngle); break;
        case kAngleLF: getParamReal(kAngleLF, lfAngle); break;
        case kAngleRF: getParamReal(kAngleRF, rfAngle); break;
        case kAngleC: getParamReal(kAngleC, cAngle); break;
        case kAngleLS: getParamReal(kAngleLS, lsAngle); break;
        case kAngleRS: getParamReal(kAngleRS, rsAngle); break;
        default: break;
    }
}

void EvenSweep4_6::updateGains() {
    // The gains depend only on the six angles (and on the gains before, when no
    // pair matches): with the angles of the previous block they come out as
    // they are, so the trigonometry is skipped. Compared as bits, so that a
    // NaN angle does not defeat the test and no two different values meet.
    const double angles[6] = {panAngle, lfAngle, rfAngle, cAngle, lsAngle, rsAngle};
    if (gainsComputed && std::memcmp(angles, gainAngles, sizeof angles) == 0) return;
    std::memcpy(gainAngles, angles, sizeof angles);
    gainsComputed = true;
    // A pan in no speaker pair keeps the gains of the last match.
    if (const auto law = mixing::speakerGains(panAngle, {lfAngle, rfAngle, cAngle, lsAngle, rsAngle})) gains = *law;
}

void EvenSweep4_6::processAudio(const float* const* in, float* const* out, int32_t frames) {
    updateGains();
    panBlock(in[0], out, gains.data(), static_cast<uint32_t>(frames));
}

}  // namespace quillfen
