// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time safety row: while process runs, the plug-in allocates nothing,
// frees nothing and locks no mutex. The host's answers from inside process
// come from a preallocated hook that does neither, so that whatever is
// counted is the plug-in's own.
#include <gtest/gtest.h>

#include <cstring>

#include "Interpose.h"
#include "Suite.h"

namespace {

using namespace qftest;
using namespace plogue::biduleSDK;

// What the host answers while process runs: values written by the plug-in
// are kept in fixed arrays; reads get 0 (no plug-in reads from process).
class RealTimeHost {
public:
    static constexpr int32_t kIds = 64;

    RealTimeHost() : hook_{&RealTimeHost::answer, this}, texts_(static_cast<std::size_t>(kIds) * kParamTextSize) {}
    const quillfen::host::AnswerHook* hook() const { return &hook_; }
    int calls() const { return calls_; }
    int reads() const { return reads_; }
    // Answers every value set with a change report at once, through the
    // handle's dispatcher, as an echoing host does (also from inside process).
    void echoTo(PluginHandle* handle) { echo_ = handle; }

private:
    static bool answer(void* context, int32_t opcode, int32_t index, void* data) {
        auto* self = static_cast<RealTimeHost*>(context);
        ++self->calls_;
        if (data == nullptr) return true;
        if (self->echo_ != nullptr && (opcode == SetParamReal || opcode == SetParamText || opcode == SetParamInt)) {
            int32_t id = index;
            self->echo_->dispatch(self->echo_, ParameterChanged, nullptr, &id);
        }
        const std::size_t slot = static_cast<std::size_t>(index >= 0 && index < kIds ? index : 0);
        switch (opcode) {
            case GetParamReal:
            case GetParamText:
            case GetParamInt: ++self->reads_; break;
            case SetParamReal: self->reals_[slot] = *static_cast<const double*>(data); break;
            case SetParamInt:
            case SetParamEnabled: self->ints_[slot] = *static_cast<const int32_t*>(data); break;
            case SetParamText: {
                char* out = &self->texts_[slot * kParamTextSize];
                const char* in = static_cast<const char*>(data);
                std::size_t n = 0;
                while (n < kMaxParamTextLength && in[n] != '\0') ++n;
                std::memcpy(out, in, n);
                out[n] = '\0';
                break;
            }
            default: break;
        }
        return true;
    }

    quillfen::host::AnswerHook hook_;
    double reals_[kIds] = {};
    int32_t ints_[kIds] = {};
    std::vector<char> texts_;
    int calls_ = 0;
    int reads_ = 0;
    PluginHandle* echo_ = nullptr;
};

// Processes `blocks` blocks with counting on around each process call only.
// Every third block carries full-scale samples (overload indicators call
// the host from process).
qftest::Counts countWhileProcessing(Instance& instance, int blocks, RealTimeHost& host) {
    GuardedBuffers buffers(instance);
    NormalSignal signal(instance.hostInfo(), 11);
    qftest::Counts total;
    for (int block = 0; block < blocks; ++block) {
        buffers.fillInputs([&](PortKind kind, uint32_t port, std::size_t i) {
            const float x = signal(kind, port, i);
            return block % 3 == 2 && kind == PortKind::Audio && i % 100 == 0 ? 1.0f : x;
        });
        buffers.prefillOutputs();
        instance.setAnswerHook(host.hook());
        qftest::beginCounting();
        buffers.process(instance);
        const qftest::Counts c = qftest::endCounting();
        instance.setAnswerHook(nullptr);
        total.allocations += c.allocations;
        total.frees += c.frees;
        total.locks += c.locks;
        EXPECT_EQ(buffers.checkWritten(), "");
    }
    return total;
}

TEST(RealTimeCounting, SeesAllocationsAndLocksInsideAPlugInLibrary) {
    // Without this the zeros below would prove nothing.
    Library library(QF_ALLOCATING_PROBE_BUNDLE);
    auto instance = library.create(library.registry().at(0).uniqueId, hostInfoFor(64, 48000.0, 1024, 4));
    RealTimeHost host;
    const qftest::Counts c = countWhileProcessing(*instance, 2, host);
    EXPECT_EQ(c.allocations, 2u);
    EXPECT_EQ(c.frees, 2u);
    EXPECT_EQ(c.locks, 2u);
}

class EveryPluginInRealTime : public ::testing::TestWithParam<PluginCase> {};

TEST_P(EveryPluginInRealTime, ProcessAllocatesNothingAndLocksNothing) {
    const PluginCase& plugin = GetParam();
    const Traits& traits = traitsOf(plugin.className);
    // 512-sample blocks: with the leveller's 1024-sample tracks every second
    // block ends a track, so boundaries are among the counted calls.
    auto instance = libraryOf(plugin).create(plugin.uniqueId, hostInfoFor(512, 48000.0, 1024, 4));
    std::mt19937 rng(3);
    for (int32_t id : randomisableIds(*instance, traits)) {
        if (instance->parameter(id).info.type != Text) setRandomValue(*instance, id, ValueKind::Interior, rng);
    }
    makeBusy(*instance, traits);
    RealTimeHost host;
    qftest::Counts c = countWhileProcessing(*instance, 12, host);
    EXPECT_EQ(c.allocations, 0u);
    EXPECT_EQ(c.frees, 0u);
    EXPECT_EQ(c.locks, 0u);
    EXPECT_EQ(host.reads(), 0) << "process read a parameter from the host";
    if (traits.callsHostFromProcess != nullptr) {
        EXPECT_GT(host.calls(), 0) << "the counted blocks made no host call, though " << traits.callsHostFromProcess;
    }

    // A host that echoes what process sends: the echo runs inside process,
    // on the audio thread, and takes no lock either.
    if (traits.callsHostFromProcess != nullptr) {
        RealTimeHost echoing;
        echoing.echoTo(instance->handle());
        instance->reset();  // back to the first track: the boundaries come again
        c = countWhileProcessing(*instance, 12, echoing);
        EXPECT_EQ(c.allocations, 0u) << "with an echoing host";
        EXPECT_EQ(c.frees, 0u) << "with an echoing host";
        EXPECT_EQ(c.locks, 0u) << "with an echoing host";
        EXPECT_GT(echoing.calls(), 0);
    }

    if (traits.slowId >= 0) {
        // The gain mode as well (one gain computation), its tracks switched
        // from inside process.
        instance->setInt(traits.slowId, 1);
        for (const auto& [id, value] : traits.busyInts) instance->setInt(id, value);
        c = countWhileProcessing(*instance, 12, host);
        EXPECT_EQ(c.allocations, 0u) << "in the gain mode";
        EXPECT_EQ(c.frees, 0u) << "in the gain mode";
        EXPECT_EQ(c.locks, 0u) << "in the gain mode";
    }
}

INSTANTIATE_TEST_SUITE_P(Registry, EveryPluginInRealTime, ::testing::ValuesIn(allPlugins()),
                         [](const ::testing::TestParamInfo<PluginCase>& info) { return caseName(info.param); });

}  // namespace
