#include "EvenSweep4_6.h"

#include <cmath>
#include <cstring>

#include "Version.h"

namespace quillfen {

using namespace plogue::biduleSDK;

namespace {

// The odd constants below are the panner's law; its results are fixed bit
// for bit, so none of them is replaced by its "exact" value.
// Each operation with one of them is done in double and rounded to single.
constexpr double kPanTop = 359.99;       // pan 0 maps just below 360, not onto 0
constexpr double kDegToRad = 0.0174532;  // not pi/180
constexpr double kFullTurn = 6.283;      // not 2 pi
constexpr double kQuarterTurn = 1.571;   // slightly above pi/2

float radians(float degrees) { return static_cast<float>(static_cast<double>(degrees) * kDegToRad); }

}  // namespace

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

    const float p = static_cast<float>(panAngle);
    const float q = p >= 0.0f ? static_cast<float>(kPanTop - static_cast<double>(p)) : -p;
    const float qR = radians(q);
    const float lfR = radians(static_cast<float>(lfAngle));
    const float rfR = radians(static_cast<float>(rfAngle));
    const float cR = radians(static_cast<float>(cAngle));
    const float lsR = radians(static_cast<float>(lsAngle));
    const float rsR = radians(static_cast<float>(rsAngle));
    const float cW = static_cast<float>(static_cast<double>(cR) + kFullTurn);

    // The five pairs in test order; every match sets all five gains, so the
    // last match wins. Pair 1 has no upper bound.
    struct Pair {
        bool match;
        float lo, hi;
        float* cosGain;
        float* sinGain;
    };
    const Pair pairs[] = {
        {qR >= rfR, rfR, cW, &gainRF, &gainC},
        {cR <= qR && qR < lfR, cR, lfR, &gainC, &gainLF},
        {lfR <= qR && qR < lsR, lfR, lsR, &gainLF, &gainLS},
        {lsR <= qR && qR < rsR, lsR, rsR, &gainLS, &gainRS},
        {rsR <= qR && qR < rfR, rsR, rfR, &gainRS, &gainRF},
    };
    for (const Pair& pair : pairs) {
        if (!pair.match) continue;
        const float t = static_cast<float>(static_cast<double>((qR - pair.lo) / (pair.hi - pair.lo)) * kQuarterTurn);
        gainLF = gainRF = gainC = gainLS = gainRS = 0.0f;
        *pair.cosGain = static_cast<float>(std::cos(static_cast<double>(t)));
        *pair.sinGain = static_cast<float>(std::sin(static_cast<double>(t)));
    }
}

void EvenSweep4_6::processAudio(const float* const* in, float* const* out, int32_t frames) {
    updateGains();
    const float gains[5] = {gainLF, gainRF, gainC, gainLS, gainRS};  // output order
    panBlock(in[0], out, gains, static_cast<uint32_t>(frames));
}

}  // namespace quillfen
