// SPDX-License-Identifier: GPL-3.0-or-later
// A test-only plug-in library whose process allocates and locks: the
// real-time test proves with it that its counting sees what a plug-in does
// inside its own module.
#include <array>
#include <mutex>
#include <vector>

#include "BidulePlugin.h"
#include "ProbePlugin.h"
#include "Registry.h"

namespace qftest {

using namespace plogue::biduleSDK;
using quillfen::makePlugin;
using quillfen::RegistryRow;

class AllocatingProbe : public AudioOnlyProbe {
public:
    explicit AllocatingProbe(HostCallback* host) : AudioOnlyProbe(host, 1, 1) {}
    void processAudio(const float* const* in, float* const* out, int32_t frames) override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<float> scratch(in[0], in[0] + frames);
        for (int32_t i = 0; i < frames; ++i) out[0][i] = scratch[static_cast<std::size_t>(i)];
    }

private:
    std::mutex mutex_;
};

constexpr std::array kRows{
    RegistryRow{QUILLFEN_UNIQUE_ID("test.AllocatingProbe"), "Allocating Probe", "Test\tAllocating Probe",
                &makePlugin<AllocatingProbe>},
};

}  // namespace qftest

BIDULE_DEFINE_EXPORTS(qftest::kRows)
