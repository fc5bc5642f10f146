// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the automatic gain leveller's text readers and what it does
// with what they read. An input is a flags byte and three NUL-separated
// texts: the track list, the measurements text and the gain table. The
// target hands them to TOLV2_1 through its parameters, computes gains from
// them in one of the gain modes for a quarter of the inputs (each
// computation waits 250 ms by design), plays a few blocks across track
// boundaries, stops (which publishes the measurements) and checks every
// output sample and every text the plug-in wrote.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "Suite.h"

namespace {

using namespace qftest;
using namespace plogue::biduleSDK;
using qftest::fail;
using qftest::FuzzInput;

const PluginCase* leveller() {
    for (const PluginCase& plugin : allPlugins())
        if (plugin.className == "TOLV2_1") return &plugin;
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (leveller() == nullptr) {
        // Nothing to fuzz, and libFuzzer would call a target that covers
        // nothing a failure.
        std::printf("tolv_texts: the Tolv library registers no TOLV2_1; nothing to fuzz\n");
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const PluginCase* plugin = leveller();
    FuzzInput in(data, size);
    const uint8_t flags = in.byte();
    const std::string trackList = in.text(kMaxParamTextLength);
    const std::string measurements = in.text(kMaxParamTextLength);
    const std::string gains = in.text(kMaxParamTextLength);

    auto instance = libraryOf(*plugin).create(plugin->uniqueId, hostInfoFor(512, 48000.0, 1024, 4));
    TextLimitCheck textCheck;
    textCheck.attach(*instance);
    const int32_t trackListId = instance->findParameter("Track Lengths in samples (;SV)");
    const int32_t modeId = instance->findParameter("TOLV Mode");
    const int32_t measurementsId = instance->findParameter("Measure-ments");
    const int32_t gainsId = instance->findParameter("Override Gains");
    const int32_t playId = instance->findParameter("Play Status");
    const int32_t resetSelectId = instance->findParameter("Reset Select");
    if (trackListId < 0 || modeId < 0 || measurementsId < 0 || gainsId < 0 || playId < 0 || resetSelectId < 0)
        fail("a parameter of the leveller is missing");

    instance->setText(trackListId, trackList);
    instance->setText(measurementsId, measurements);
    instance->setText(gainsId, gains);
    instance->setInt(resetSelectId, (flags >> 4) % 9);
    if ((flags & 3) == 3) instance->setInt(modeId, 1 + (flags >> 2) % 7);  // a gain computation

    GuardedBuffers buffers(*instance);
    NormalSignal signal(instance->hostInfo(), flags);
    for (int run = 0; run < 2; ++run) {
        instance->setInt(playId, 1);
        for (int block = 0; block < 5; ++block) {
            buffers.fillInputs(signal);
            buffers.prefillOutputs();
            buffers.process(*instance);
            if (std::string fault = buffers.checkWritten(); !fault.empty()) fail(fault);
        }
        instance->updateDisplay();
        instance->setInt(playId, 0);  // publishes what was measured
    }
    if (textCheck.violations() != 0)
        fail("a text without its NUL went to parameter " + std::to_string(textCheck.firstBadId()));
    for (int32_t id : instance->parameterOrder())
        if (instance->text(id).size() > kMaxParamTextLength)
            fail("text of parameter " + std::to_string(id) + " too long");
    return 0;
}
