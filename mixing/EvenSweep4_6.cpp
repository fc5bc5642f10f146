// SPDX-License-Identifier: GPL-3.0-or-later
#include "EvenSweep4_6.h"

#include <cstddef>
#include <cstring>

#include "Version.h"

namespace quillfen {

using namespace plogue::biduleSDK;

namespace {

// Every Real row of `description` has exactly one slot and every slot is a
// Real row.
template <typename Slot, std::size_t N>
constexpr bool oneSlotPerRealRow(const Description& description, const Slot (&slots)[N]) {
    std::size_t reals = 0;
    for (const Parameter& row : description.parameters) {
        if (row.type != Real) continue;
        ++reals;
        std::size_t matches = 0;
        for (const Slot& slot : slots)
            if (slot.id == row.id) ++matches;
        if (matches != 1) return false;
    }
    return reals == N;
}

}  // namespace

EvenSweep4_6::EvenSweep4_6(HostCallback* hostRecord)
    : AudioPlugin(hostRecord, evensweep4_6::kDescription), panBlock(mixing::pickPanBlock()) {}

bool EvenSweep4_6::init() {
    setParamText(kVersion, kVersionText);
    return true;
}

void EvenSweep4_6::parameterChanged(int32_t id) {
    // A Real parameter added to the description is read, or the build says
    // that it has no place yet.
    static_assert(oneSlotPerRealRow(evensweep4_6::kDescription, kRealSlots),
                  "each Real parameter of EvenSweep4_6 needs one row in kRealSlots");
    for (const RealSlot& slot : kRealSlots)
        if (slot.id == id) getParamReal(id, this->*slot.value);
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
