// SPDX-License-Identifier: GPL-3.0-or-later
// Concurrency rows: one thread runs process block after block while one or
// two others change parameters, texts, ask for display updates and resets;
// the dispatcher runs one instance's control calls one at a time, and a call
// the host makes from inside process never waits for them. Run under
// AddressSanitizer and in the plain build (where a crash is the verdict), and
// under ThreadSanitizer with the frame and the leveller instrumented (see
// scripts/sanitize.sh and tests/reliability/tsan.supp).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <functional>

#include "Suite.h"

namespace {

using namespace qftest;

class EveryPluginConcurrently : public ::testing::TestWithParam<PluginCase> {};

// An instance in its busiest state, every text it sends checked.
std::unique_ptr<Instance> busyInstance(const PluginCase& plugin, TextLimitCheck& textCheck) {
    auto instance = libraryOf(plugin).create(plugin.uniqueId, hostInfoFor(128, 48000.0, 1024, 4));
    textCheck.attach(*instance);
    makeBusy(*instance, traitsOf(plugin.className));
    return instance;
}

// After the threads: every block fully written, every text within its limit.
void expectIntact(const Instance& instance, const std::string& fault, const TextLimitCheck& textCheck) {
    EXPECT_EQ(fault, "");
    EXPECT_EQ(textCheck.violations(), 0) << "parameter " << textCheck.firstBadId();
    // Every text the host keeps is within its limit.
    for (int32_t id : instance.parameterOrder())
        EXPECT_LE(instance.text(id).size(), plogue::biduleSDK::kMaxParamTextLength);
}

// One block of normal input with full-scale samples now and then (plug-ins
// that report overloads call the host from process, concurrently with the
// control threads); the first fault found is kept in `fault`.
void processBlock(Instance& instance, GuardedBuffers& buffers, NormalSignal& signal, std::string& fault) {
    buffers.fillInputs([&](PortKind kind, uint32_t port, std::size_t i) {
        const float x = signal(kind, port, i);
        return kind == PortKind::Audio && i % 61 == 0 ? 1.0f : x;
    });
    buffers.prefillOutputs();
    buffers.process(instance);
    if (fault.empty()) fault = buffers.checkWritten();
}

TEST_P(EveryPluginConcurrently, ProcessWhileAnotherThreadChangesParametersResetsAndRedraws) {
    const PluginCase& plugin = GetParam();
    const Traits& traits = traitsOf(plugin.className);
    TextLimitCheck textCheck;
    auto instance = busyInstance(plugin, textCheck);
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
        processBlock(*instance, buffers, signal, fault);
        ++blocks;
    }
    control.join();
    expectIntact(*instance, fault, textCheck);
}

// Two control threads and the audio thread for a fixed time, with fixed
// seeds: parameter values of every kind (texts included), display updates,
// resets, and now and then the slow parameter (a gain computation).
TEST_P(EveryPluginConcurrently, TwoControlThreadsAndProcessForTwoSeconds) {
    using Clock = std::chrono::steady_clock;
    const PluginCase& plugin = GetParam();
    const Traits& traits = traitsOf(plugin.className);
    TextLimitCheck textCheck;
    auto instance = busyInstance(plugin, textCheck);
    const std::vector<int32_t> ids = randomisableIds(*instance, traits);
    // Every other turn a text the plug-in reads back: strings are what two
    // threads tear apart first.
    std::vector<int32_t> texts;
    for (int32_t id : ids) {
        if (instance->parameter(id).info.type != plogue::biduleSDK::Text) continue;
        instance->setLogging(true);
        instance->parameterChanged(id);
        instance->setLogging(false);
        for (const auto& call : instance->takeLog())
            if (call.opcode == plogue::biduleSDK::GetParamText && call.id == id) {
                texts.push_back(id);
                break;
            }
    }
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(2000);

    auto control = [&](uint32_t seed, int redrawEvery, int resetEvery) {
        std::mt19937 rng(seed);
        for (int i = 0; Clock::now() < until; ++i) {
            // Both threads take the texts in the same order, so that they
            // often change the same one at the same moment.
            if (i % 2 == 0 && !texts.empty())
                setRandomValue(*instance, texts[(i / 2) % texts.size()], ValueKind::Interior, rng);
            else if (!ids.empty())
                setRandomValue(*instance, ids[rng() % ids.size()], static_cast<ValueKind>(i % 3), rng);
            if (i % redrawEvery == 0) instance->updateDisplay();
            if (i % resetEvery == 0) instance->reset();
            if (traits.slowId >= 0 && i % 101 == 50) {
                instance->setInt(traits.slowId, static_cast<int32_t>(rng() % 3));
                for (const auto& [id, value] : traits.busyInts) instance->setInt(id, value);
            }
        }
    };
    std::thread first(control, 11u, 3, 7);
    std::thread second(control, 12u, 5, 13);
    GuardedBuffers buffers(*instance);
    NormalSignal signal(instance->hostInfo(), 4);
    std::string fault;
    while (Clock::now() < until) processBlock(*instance, buffers, signal, fault);
    first.join();
    second.join();
    expectIntact(*instance, fault, textCheck);
}

// A host whose answer blocks one chosen thread inside the plug-in's first
// host call until released, and notes every call it sees from another.
class GateHost {
public:
    explicit GateHost(Instance& instance) : instance_(instance), hook_{&GateHost::answer, this} {}
    void install() { instance_.setAnswerHook(&hook_); }
    void uninstall() { instance_.setAnswerHook(nullptr); }

    // The next host call from `thread` blocks until release() (5 s at most).
    void holdNextCallOf(std::thread::id thread) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = thread;
    }
    bool waitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return holding_; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Calls seen from other threads while the held thread was inside its call.
    int callsWhileHeld() const { return callsWhileHeld_.load(); }
    bool timedOut() const { return timedOut_.load(); }
    void onOtherCall(std::function<void(int32_t opcode, int32_t index)> f) { other_ = std::move(f); }

private:
    static bool answer(void* context, int32_t opcode, int32_t index, void*) {
        auto* self = static_cast<GateHost*>(context);
        std::unique_lock<std::mutex> lock(self->mutex_);
        if (std::this_thread::get_id() == self->held_ && !self->holding_ && !self->released_) {
            self->holding_ = true;
            self->changed_.notify_all();
            if (!self->changed_.wait_for(lock, std::chrono::seconds(5), [&] { return self->released_; }))
                self->timedOut_ = true;
            self->holding_ = false;
            return false;
        }
        if (self->holding_) ++self->callsWhileHeld_;
        lock.unlock();
        if (std::this_thread::get_id() != self->held_ && self->other_) self->other_(opcode, index);
        return false;
    }

    Instance& instance_;
    quillfen::host::AnswerHook hook_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread::id held_;
    bool holding_ = false, released_ = false;
    std::atomic<int> callsWhileHeld_{0};
    std::atomic<bool> timedOut_{false};
    std::function<void(int32_t, int32_t)> other_;
};

// While one thread is inside a control call (held inside the host call its
// init makes), a second thread's control call does not reach the plug-in.
TEST_P(EveryPluginConcurrently, ControlCallsOfOneInstanceRunOneAtATime) {
    const PluginCase& plugin = GetParam();
    auto instance = libraryOf(plugin).create(plugin.uniqueId, hostInfoFor(128, 48000.0, 1024, 4));
    instance->setLogging(true);
    instance->dispatch(plogue::biduleSDK::Init);
    if (instance->takeLog().empty()) GTEST_SKIP() << "init makes no host call to hold a thread in";
    instance->setLogging(false);

    GateHost gate(*instance);
    gate.install();
    std::thread first([&] {
        gate.holdNextCallOf(std::this_thread::get_id());
        instance->dispatch(plogue::biduleSDK::Init);
    });
    ASSERT_TRUE(gate.waitUntilHeld());
    std::thread second([&] {
        instance->dispatch(plogue::biduleSDK::Init);
        instance->updateDisplay();
        instance->reset();
    });
    // Long enough for the second thread to get in if nothing kept it out.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int whileHeld = gate.callsWhileHeld();
    gate.release();
    first.join();
    second.join();
    gate.uninstall();
    EXPECT_FALSE(gate.timedOut());
    EXPECT_EQ(whileHeld, 0) << "a second control call ran inside the first";
}

// The host answers a value that process sends with a change report at once,
// on the audio thread, while a control thread is held inside a control call:
// the report must neither wait for that thread nor deadlock.
TEST_P(EveryPluginConcurrently, AnEchoFromInsideProcessNeitherWaitsNorDeadlocks) {
    const PluginCase& plugin = GetParam();
    const Traits& traits = traitsOf(plugin.className);
    if (traits.callsHostFromProcess == nullptr) GTEST_SKIP() << "process makes no host call to echo";
    // 512-sample blocks: the leveller's 1024-sample tracks end every second block.
    auto instance = libraryOf(plugin).create(plugin.uniqueId, hostInfoFor(512, 48000.0, 1024, 4));
    makeBusy(*instance, traits);
    instance->setLogging(true);
    instance->dispatch(plogue::biduleSDK::Init);
    if (instance->takeLog().empty()) GTEST_SKIP() << "init makes no host call to hold a thread in";
    instance->setLogging(false);
    makeBusy(*instance, traits);

    GateHost gate(*instance);
    std::atomic<int> echoes{0};
    std::atomic<bool> inProcess{false};
    gate.onOtherCall([&](int32_t opcode, int32_t index) {
        using namespace plogue::biduleSDK;
        if (!inProcess || (opcode != SetParamReal && opcode != SetParamInt && opcode != SetParamText)) return;
        ++echoes;
        instance->parameterChanged(index);
    });
    gate.install();
    std::thread control([&] {
        gate.holdNextCallOf(std::this_thread::get_id());
        instance->dispatch(plogue::biduleSDK::Init);
    });
    ASSERT_TRUE(gate.waitUntilHeld());
    GuardedBuffers buffers(*instance);
    NormalSignal signal(instance->hostInfo(), 9);
    std::string fault;
    for (int block = 0; block < 8 && echoes == 0; ++block) {
        inProcess = true;
        processBlock(*instance, buffers, signal, fault);
        inProcess = false;
    }
    EXPECT_EQ(fault, "");
    // Still held: every echo returned while the control thread was inside.
    const bool stillHeld = !gate.timedOut();
    gate.release();
    control.join();
    gate.uninstall();
    EXPECT_GT(echoes.load(), 0) << "process made no host call, though " << traits.callsHostFromProcess;
    EXPECT_TRUE(stillHeld) << "process waited for the control thread";
    EXPECT_FALSE(gate.timedOut());
}

INSTANTIATE_TEST_SUITE_P(Registry, EveryPluginConcurrently, ::testing::ValuesIn(allPlugins()),
                         [](const ::testing::TestParamInfo<PluginCase>& info) { return caseName(info.param); });

}  // namespace
