// Concurrency row: one thread runs process block after block while another
// changes parameters, asks for display updates and resets, for a fixed number
// of iterations. Run under AddressSanitizer for the plug-ins and under
// ThreadSanitizer for the host layer (the plug-ins share members between
// process and the dispatcher without locks by design, so the thread
// sanitizer build leaves them uninstrumented and watches the host side).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Suite.h"

namespace {

using namespace qfsuite;

class EveryPluginConcurrently : public ::testing::TestWithParam<PluginCase> {};

TEST_P(EveryPluginConcurrently, ProcessWhileAnotherThreadChangesParametersResetsAndRedraws) {
    const PluginCase& plugin = GetParam();
    const Traits& traits = traitsOf(plugin.className);
    auto instance = libraryOf(plugin).create(plugin.uniqueId, hostInfoFor(128, 48000.0, 1024, 4));
    TextLimitCheck textCheck;
    textCheck.attach(*instance);
    makeBusy(*instance, traits);
    const std::vector<int32_t> ids = randomisableIds(*instance, traits);

    constexpr int kControlIterations = 400;
    std::atomic<bool> done{false};
    std::thread control([&] {
        std::mt19937 rng(5);
        for (int i = 0; i < kControlIterations; ++i) {
            if (!ids.empty()) setRandomValue(*instance, ids[rng() % ids.size()], static_cast<ValueKind>(i % 2), rng);
            if (i % 5 == 0) instance->updateDisplay();
            if (i % 17 == 0) instance->reset();
        }
        done = true;
    });
    GuardedBuffers buffers(*instance);
    NormalSignal signal(instance->hostInfo(), 3);
    int blocks = 0;
    std::string fault;
    while (!done || blocks < 50) {
        // Full-scale samples now and then: plug-ins that report overloads
        // call the host from process, concurrently with the control thread.
        buffers.fillInputs([&](PortKind kind, uint32_t port, std::size_t i) {
            const float x = signal(kind, port, i);
            return kind == PortKind::Audio && i % 61 == 0 ? 1.0f : x;
        });
        buffers.prefillOutputs();
        buffers.process(*instance);
        if (fault.empty()) fault = buffers.checkWritten();
        ++blocks;
    }
    control.join();
    EXPECT_EQ(fault, "");
    EXPECT_EQ(textCheck.violations(), 0) << "parameter " << textCheck.firstBadId();
    // Every text the host keeps is within its limit.
    for (int32_t id : instance->parameterOrder())
        EXPECT_LE(instance->text(id).size(), plogue::biduleSDK::kMaxParamTextLength);
}

INSTANTIATE_TEST_SUITE_P(Registry, EveryPluginConcurrently, ::testing::ValuesIn(allPlugins()),
                         [](const ::testing::TestParamInfo<PluginCase>& info) { return caseName(info.param); });

}  // namespace
