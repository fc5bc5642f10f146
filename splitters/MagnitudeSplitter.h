// SPDX-License-Identifier: GPL-3.0-or-later
// What the two magnitude splitters share: the version line, the "Wrap Rears"
// switch with the wrap-humidity control that follows it, and the choice of
// vector loops.
#pragma once

#include <cstdint>

#include "CpuVariants.h"
#include "SpectralPlugin.h"
#include "Version.h"

namespace quillfen {

class MagnitudeSplitter : public SpectralPlugin {
public:
    // Writes the version text and disables the wrap-humidity control: the
    // switch starts off.
    bool init() override {
        setParamText(versionId, kVersionText);
        setParamEnabled(wrapHumidityId, false);
        return true;
    }

protected:
    MagnitudeSplitter(plogue::biduleSDK::HostCallback* host, const Description& description, int32_t versionParameter,
                      int32_t wrapHumidityParameter)
        : SpectralPlugin(host, description), versionId(versionParameter), wrapHumidityId(wrapHumidityParameter) {}

    // After every change: tells the host the wrap-humidity control's state
    // when the switch changed to 0 (disabled) or 1 (enabled); any other value
    // announces nothing but is remembered. [main thread]
    void followWrapSwitch() {
        // Noted before the host is told: a host that answers with a change
        // report at once finds nothing left to tell.
        const int32_t shown = wrapRearsShown;
        wrapRearsShown = wrapRears;
        if (wrapRears != shown && (wrapRears == 0 || wrapRears == 1)) setParamEnabled(wrapHumidityId, wrapRears == 1);
    }

    const int32_t versionId;
    const int32_t wrapHumidityId;
    int32_t wrapRears = 0;       // "Wrap Rears": 0 off, otherwise on
    int32_t wrapRearsShown = 0;  // switch value the host was last told about (init: disabled)
    const CpuVariant cpuVariant = bestCpuVariant(kCompiledUpTo);  // the clone of the bin loops this CPU runs
};

}  // namespace quillfen
