#include "EvenSweep4_6.h"

#include <cmath>
#include <cstring>

#include "ParameterTable.h"
#include "Version.h"

namespace quillfen {

using namespace plogue::biduleSDK;

namespace {

// Record order is not id order: the heading (id 1) follows the five speakers.
constexpr ParamRow kParameters[] = {
    realParam(0, "Pan Angle", ControlContinuous, 1, 1, 0.0, "degrees", 2, -180.0, 180.0),
    realParam(2, "LF Speaker Angle", ControlContinuous, 1, 1, 45.0, "degrees", 2, 0.0, 360.0),
    realParam(3, "RF Speaker Angle", ControlContinuous, 1, 1, 315.0, "degrees", 2, 0.0, 360.0),
    realParam(4, "C Speaker Angle", ControlContinuous, 1, 1, 0.0, "degrees", 2, 0.0, 360.0),
    realParam(5, "LS Speaker Angle", ControlContinuous, 1, 1, 120.0, "degrees", 2, 0.0, 360.0),
    realParam(6, "RS Speaker Angle", ControlContinuous, 1, 1, 240.0, "degrees", 2, 0.0, 360.0),
    textParam(1, "Speaker Angles:", ControlDisplay, 0, 0),
    textParam(7, "\nVersion:", ControlDisplay, 0, 0),
};

// The odd constants below are the panner's law; its results are fixed bit
// for bit, so none of them is replaced by its "exact" value.
// Each operation with one of them is done in double and rounded to single.
constexpr double kPanTop = 359.99;        // pan 0 maps just below 360, not onto 0
constexpr double kDegToRad = 0.0174532;   // not pi/180
constexpr double kFullTurn = 6.283;       // not 2 pi
constexpr double kQuarterTurn = 1.571;    // slightly above pi/2

float radians(float degrees) { return static_cast<float>(static_cast<double>(degrees) * kDegToRad); }

}  // namespace

EvenSweep4_6::EvenSweep4_6(HostCallback* hostRecord)
    : BidulePlugin(hostRecord), panBlock(mixing::pickPanBlock()) {
    audioInCount = 1;
    audioOutCount = 5;
    parameterCount = static_cast<int32_t>(std::size(kParameters));
}

bool EvenSweep4_6::init() {
    setParamText(kVersionId, kVersionText);
    return true;
}

void EvenSweep4_6::parameterChanged(int32_t id) {
    switch (id) {
        case 0: getParamReal(0, panAngle); break;
        case 2: getParamReal(2, lfAngle); break;
        case 3: getParamReal(3, rfAngle); break;
        case 4: getParamReal(4, cAngle); break;
        case 5: getParamReal(5, lsAngle); break;
        case 6: getParamReal(6, rsAngle); break;
        default: break;
    }
}

void EvenSweep4_6::fillParameterInfos(ParameterInfo* infos) { fillParameterRecords(infos, kParameters); }

void EvenSweep4_6::getListItems(int32_t, TextList&) {}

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

void EvenSweep4_6::process(float** audioIn, float** audioOut, void*, void*, float***, float***, float***, float***,
                           void*, void*) {
    updateGains();
    const float gains[5] = {gainLF, gainRF, gainC, gainLS, gainRS};  // output order
    panBlock(audioIn[0], audioOut, gains, static_cast<uint32_t>(hostInfo.blockSize));
}

void EvenSweep4_6::audioInNames(TextList& names) { appendTexts(names, {"audio in"}); }
void EvenSweep4_6::audioOutNames(TextList& names) { appendTexts(names, {"LF", "RF", "C", "LS", "RS"}); }

// No ports of the other kinds, so no names.
void EvenSweep4_6::midiInNames(TextList&) {}
void EvenSweep4_6::midiOutNames(TextList&) {}
void EvenSweep4_6::freqInNames(TextList&) {}
void EvenSweep4_6::freqOutNames(TextList&) {}
void EvenSweep4_6::magInNames(TextList&) {}
void EvenSweep4_6::magOutNames(TextList&) {}

}  // namespace quillfen
