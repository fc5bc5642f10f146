// SPDX-License-Identifier: GPL-3.0-or-later
// The frame as the host sees it: the four exports, the handle, the dispatcher
// and the host-access wrappers, driven through dlopen on the probe library.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BufferAliasing.h"
#include "TestSupport.h"

using namespace plogue::biduleSDK;
using quillfen::spectralBuffersShared;
using quillfen::host::Library;

namespace {

constexpr unsigned char kGuard = 0x5A;

// A host callback whose answers a test scripts, keeping every call.
struct ScriptedHost {
    HostCallback base{&ScriptedHost::entry};
    std::function<void(int32_t opcode, int32_t id, void* data)> answer;
    struct Call {
        int32_t opcode, id;
        std::string text;              // SetParamText: the text as it arrived
        std::size_t textBufferLength;  // SetParamText: strnlen over the whole buffer
        int32_t integer;
    };
    std::vector<Call> calls;

    static int32_t entry(HostCallback* host, int32_t opcode, int32_t id, void* data) {
        auto* self = reinterpret_cast<ScriptedHost*>(host);
        Call call{opcode, id, {}, 0, 0};
        if (opcode == SetParamText) {
            const char* text = static_cast<const char*>(data);
            call.textBufferLength = strnlen(text, kParamTextSize);
            call.text.assign(text, call.textBufferLength);
        }
        if (opcode == SetParamInt || opcode == SetParamEnabled) call.integer = *static_cast<int32_t*>(data);
        self->calls.push_back(call);
        if (self->answer) self->answer(opcode, id, data);
        return 0;
    }
};

class Frame : public ::testing::Test {
protected:
    Library library{qftest::kProbeBundle};
    const quillfen::host::LibraryExports& x = library.exports();
    ScriptedHost host;

    PluginHandle* make(const char* id) { return x.newInstance(id, &host.base); }
    static void dispatch(PluginHandle* h, int32_t opcode, void* data, int32_t* value) {
        h->dispatch(h, opcode, data, value);
    }
};

const char* kFrameProbe = "com.quillfen.test.FrameProbe";
const char* kPlainProbe = "com.quillfen.test.PlainProbe";

TEST_F(Frame, FillBiduleInfoWritesOnlyValidRowsAndOnlyTextBytes) {
    const int32_t count = x.getNumBidules();
    ASSERT_EQ(count, 2);
    for (int32_t index : {-1, count, count + 1, -1000}) {
        BiduleInfo info;
        std::memset(&info, kGuard, sizeof info);
        EXPECT_EQ(x.fillBiduleInfo(index, &info), 1) << index;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
        for (std::size_t i = 0; i < sizeof info; ++i) ASSERT_EQ(bytes[i], kGuard) << "index " << index << " byte " << i;
    }
    BiduleInfo info;
    std::memset(&info, kGuard, sizeof info);
    ASSERT_EQ(x.fillBiduleInfo(count - 1, &info), 0);
    EXPECT_STREQ(info.uniqueId, kPlainProbe);
    EXPECT_STREQ(info.registryName, "Plain Probe");
    EXPECT_STREQ(info.menuPath, "Test\tSub\tPlain Probe");
    // Past each text's NUL the host's bytes stay.
    EXPECT_EQ(static_cast<unsigned char>(info.uniqueId[std::strlen(kPlainProbe) + 1]), kGuard);
    EXPECT_EQ(static_cast<unsigned char>(info.registryName[12]), kGuard);
    EXPECT_EQ(static_cast<unsigned char>(info.menuPath[511]), kGuard);
}

TEST_F(Frame, NewInstanceMatchesOnlyTheWholeIdentifier) {
    for (const char* wrong : {"com.quillfen.test.FrameProb", "com.quillfen.test.frameprobe",
                              "COM.QUILLFEN.TEST.FRAMEPROBE", "com.quillfen.test.FrameProbe ", "FrameProbe", ""}) {
        EXPECT_EQ(make(wrong), nullptr) << '"' << wrong << '"';
    }
    // Trailing bytes after a NUL are not part of the identifier.
    const char withTail[] = "com.quillfen.test.FrameProbe\0tail";
    PluginHandle* h = make(withTail);
    ASSERT_NE(h, nullptr);
    x.deleteInstance(h);
}

TEST_F(Frame, HandlesAreIndependentAndDeleteIsSafe) {
    PluginHandle* a = make(kPlainProbe);
    PluginHandle* b = make(kPlainProbe);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->version, 1000);
    EXPECT_NE(a->owner, nullptr);
    EXPECT_NE(a->owner, b->owner);
    x.deleteInstance(a);
    int32_t value = -1;
    dispatch(b, GetAudioInCount, nullptr, &value);
    EXPECT_EQ(value, 6);
    x.deleteInstance(b);

    x.deleteInstance(nullptr);
    PluginHandle orphan{1000, nullptr, nullptr, nullptr};
    x.deleteInstance(&orphan);  // null owner: nothing happens
}

TEST_F(Frame, PortCountsAndNamesFollowTheConcatenationRule) {
    PluginHandle* h = make(kFrameProbe);
    const std::array<std::pair<int32_t, int32_t>, 8> counts{{{GetAudioInCount, 0},
                                                             {GetAudioOutCount, 2},
                                                             {GetMidiInCount, 0},
                                                             {GetMidiOutCount, 0},
                                                             {GetFreqInCount, 1},
                                                             {GetFreqOutCount, 0},
                                                             {GetMagInCount, 2},
                                                             {GetMagOutCount, 1}}};
    for (auto [opcode, expected] : counts) {
        int32_t value = -1;
        dispatch(h, opcode, nullptr, &value);
        EXPECT_EQ(value, expected) << "opcode " << opcode;
    }
    int32_t total = -1;
    dispatch(h, GetInputNames, nullptr, &total);
    EXPECT_EQ(total, 3);

    // Audio count 0 but the audio list names "L" and "R": they come first.
    std::vector<char> slots(kNameSlotSize * 4, static_cast<char>(kGuard));
    int32_t wanted = 3;
    dispatch(h, GetInputNames, slots.data(), &wanted);
    EXPECT_EQ(wanted, 3);
    EXPECT_STREQ(&slots[0], "L");
    EXPECT_STREQ(&slots[128], "R");
    EXPECT_STREQ(&slots[256], "F");
    EXPECT_EQ(static_cast<unsigned char>(slots[384]), kGuard);
    EXPECT_EQ(static_cast<unsigned char>(slots[2]), kGuard);  // only text and NUL written

    // A name longer than a slot is cut to 127 bytes.
    std::vector<char> outs(kNameSlotSize * 3, static_cast<char>(kGuard));
    wanted = 3;
    dispatch(h, GetOutputNames, outs.data(), &wanted);
    EXPECT_STREQ(&outs[0], "Out one");
    EXPECT_EQ(std::string(&outs[128]), std::string(127, 'n'));
    EXPECT_STREQ(&outs[256], "Sum");
    x.deleteInstance(h);
}

TEST_F(Frame, BaseNameOperationsGiveEmptyNamesAndRespectTheRequestedCount) {
    PluginHandle* h = make(kPlainProbe);
    int32_t total = -1;
    dispatch(h, GetInputNames, nullptr, &total);
    EXPECT_EQ(total, 6);
    for (int32_t wanted : {6, 2, 0}) {
        std::vector<char> slots(kNameSlotSize * 7, static_cast<char>(kGuard));
        int32_t value = wanted;
        dispatch(h, GetInputNames, slots.data(), &value);
        EXPECT_EQ(value, wanted);
        for (int32_t i = 0; i < 7; ++i) {
            if (i < wanted) {
                EXPECT_EQ(slots[kNameSlotSize * i], '\0') << i;
                EXPECT_EQ(static_cast<unsigned char>(slots[kNameSlotSize * i + 1]), kGuard) << i;
            } else {
                EXPECT_EQ(static_cast<unsigned char>(slots[kNameSlotSize * i]), kGuard)
                    << "slot " << i << " of " << wanted;
            }
        }
    }
    // Asking for more names than exist writes only the existing ones.
    std::vector<char> slots(kNameSlotSize * 8, static_cast<char>(kGuard));
    int32_t value = 8;
    dispatch(h, GetInputNames, slots.data(), &value);
    EXPECT_EQ(static_cast<unsigned char>(slots[kNameSlotSize * 6]), kGuard);
    x.deleteInstance(h);
}

TEST_F(Frame, ExchangeParameterInfosInTwoSteps) {
    PluginHandle* h = make(kFrameProbe);
    int32_t count = -1;
    dispatch(h, ExchangeParameterInfos, nullptr, &count);
    ASSERT_EQ(count, 5);

    std::vector<ParameterInfo> infos(6);
    for (int32_t wrong : {4, 6, 0, -1}) {
        std::memset(infos.data(), kGuard, infos.size() * sizeof(ParameterInfo));
        int32_t value = wrong;
        dispatch(h, ExchangeParameterInfos, infos.data(), &value);
        EXPECT_EQ(value, wrong);
        const auto* bytes = reinterpret_cast<const unsigned char*>(infos.data());
        for (std::size_t i = 0; i < infos.size() * sizeof(ParameterInfo); ++i)
            ASSERT_EQ(bytes[i], kGuard) << "count " << wrong << " byte " << i;
    }

    std::memset(infos.data(), kGuard, infos.size() * sizeof(ParameterInfo));
    dispatch(h, ExchangeParameterInfos, infos.data(), &count);
    EXPECT_EQ(count, 5);
    const ParameterInfo& gain = infos[0];
    EXPECT_EQ(gain.id, 3);
    EXPECT_STREQ(gain.name, "Gain\n(dB)");
    EXPECT_EQ(gain.type, Real);
    EXPECT_EQ(gain.defaultValue, -6.0);
    EXPECT_STREQ(gain.units, "dB");
    EXPECT_EQ(gain.minValue, -20.0);
    EXPECT_EQ(gain.maxValue, 6.0);
    EXPECT_EQ(gain.realReserved, 0);
    EXPECT_EQ(gain.padding0, static_cast<int32_t>(0x5A5A5A5A));  // padding is never written

    // A List record carries its default index and item count where a Real
    // carries its default.
    const ParameterInfo& choice = infos[1];
    EXPECT_EQ(choice.type, List);
    int32_t pair[2];
    std::memcpy(pair, reinterpret_cast<const char*>(&choice) + 152, sizeof pair);
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(pair[1], 3);

    // A Text record has nothing written beyond its flags.
    const auto* note = reinterpret_cast<const unsigned char*>(&infos[2]);
    for (std::size_t i = offsetof(ParameterInfo, padding0); i < sizeof(ParameterInfo); ++i)
        ASSERT_EQ(note[i], kGuard) << "byte " << i;
    // The sixth record was not part of the exchange.
    const auto* extra = reinterpret_cast<const unsigned char*>(&infos[5]);
    for (std::size_t i = 0; i < sizeof(ParameterInfo); ++i) ASSERT_EQ(extra[i], kGuard);
    x.deleteInstance(h);
}

TEST_F(Frame, HasCapabilitiesAndListItems) {
    PluginHandle* h = make(kFrameProbe);
    for (auto [mask, expected] : std::array<std::pair<int32_t, int32_t>, 4>{{{0, 1}, {1, 0}, {-1, 0}, {0x100, 0}}}) {
        int32_t answer = -7;
        int32_t value = mask;
        dispatch(h, HasCapabilities, &answer, &value);
        EXPECT_EQ(answer, expected) << "mask " << mask;
    }
    std::vector<char> slots(kNameSlotSize * 4, static_cast<char>(kGuard));
    int32_t id = 0;
    dispatch(h, GetListItems, slots.data(), &id);
    EXPECT_STREQ(&slots[0], "First");
    EXPECT_EQ(slots[128], '\0');
    EXPECT_EQ(static_cast<unsigned char>(slots[129]), kGuard);
    EXPECT_STREQ(&slots[256], "Third");
    EXPECT_EQ(static_cast<unsigned char>(slots[384]), kGuard);

    for (int32_t other : {1, 2, 3, 4, 99, -1}) {
        std::vector<char> none(kNameSlotSize * 2, static_cast<char>(kGuard));
        int32_t value = other;
        dispatch(h, GetListItems, none.data(), &value);
        for (char c : none) ASSERT_EQ(static_cast<unsigned char>(c), kGuard) << "id " << other;
    }
    x.deleteInstance(h);
}

TEST_F(Frame, OpcodesOutsideTheTableTouchNothing) {
    PluginHandle* h = make(kFrameProbe);
    host.calls.clear();
    for (int32_t opcode : {17, 18, 21, 22, -1, 1000000, -2147483647 - 1}) {
        std::vector<unsigned char> data(4096, kGuard);
        int32_t value = 0x5A5A5A5A;
        dispatch(h, opcode, data.data(), &value);
        EXPECT_EQ(value, 0x5A5A5A5A) << opcode;
        for (unsigned char c : data) ASSERT_EQ(c, kGuard) << "opcode " << opcode;
    }
    EXPECT_TRUE(host.calls.empty());
    x.deleteInstance(h);
}

TEST_F(Frame, HostInfoIsCopiedWholeAndASecondOneTakesEffect) {
    PluginHandle* h = make(kPlainProbe);
    auto run = [&](HostInfo info, int32_t length) {
        dispatch(h, SetHostInfo, &info, nullptr);
        std::vector<float> in(64, 0.25f), out(64, qftest::unwrittenMarker());
        float* ins[6] = {in.data(), in.data(), in.data(), in.data(), in.data(), in.data()};
        float* outs[1] = {out.data()};
        h->process(h, ins, outs, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        for (int32_t i = 0; i < 64; ++i) {
            if (i < length) EXPECT_EQ(out[i], 0.25f) << i;
            else EXPECT_TRUE(qftest::isUnwritten(out[i])) << i;
        }
    };
    HostInfo info = quillfen::host::makeHostInfo(16);
    run(info, 16);
    info.blockSize = 40;
    run(info, 40);
    // Fields no plug-in reads may hold anything.
    info.hostInt1 = -5;
    info.hostReal1 = 1e300;
    info.hostReal2 = -0.0;
    info.hostReal4 = 12345.0;
    info.hostInt2 = 77;
    info.hostByte1 = 0xFF;
    info.hostByte5 = 0x80;
    run(info, 40);
    info.blockSize = 0;
    run(info, 0);
    x.deleteInstance(h);
}

TEST_F(Frame, TextsStayWithinTheirLimits) {
    PluginHandle* h = make(kFrameProbe);
    HostInfo info = quillfen::host::makeHostInfo(8);
    dispatch(h, SetHostInfo, &info, nullptr);
    host.calls.clear();

    // A host that fills the whole buffer with no NUL: the plug-in reads
    // 23 999 bytes and echoes exactly those.
    host.answer = [](int32_t opcode, int32_t, void* data) {
        if (opcode == GetParamText) std::memset(data, 'a', kParamTextSize);
        if (opcode == GetParamInt) *static_cast<int32_t*>(data) = 30000;
    };
    int32_t id = 2;
    dispatch(h, ParameterChanged, nullptr, &id);
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[1].opcode, SetParamText);
    EXPECT_EQ(host.calls[1].id, 4);
    EXPECT_EQ(host.calls[1].textBufferLength, kMaxParamTextLength);
    EXPECT_EQ(host.calls[1].text, std::string(kMaxParamTextLength, 'a'));

    // A text of 30 000 bytes leaves as its first 23 999 bytes and a NUL.
    host.calls.clear();
    id = 1;
    dispatch(h, ParameterChanged, nullptr, &id);
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[1].textBufferLength, kMaxParamTextLength);

    // A host that writes nothing yields an empty text; reads that are not
    // answered yield 0.
    host.answer = nullptr;
    host.calls.clear();
    id = 2;
    dispatch(h, ParameterChanged, nullptr, &id);
    EXPECT_EQ(host.calls[1].text, "");
    x.deleteInstance(h);
}

TEST_F(Frame, InitWritesThroughTheCallbackWithEnabledAsInt) {
    PluginHandle* h = make(kFrameProbe);
    dispatch(h, Init, nullptr, nullptr);
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].opcode, SetParamText);
    EXPECT_EQ(host.calls[0].text, "\nprobe.example");
    EXPECT_EQ(host.calls[1].opcode, SetParamEnabled);
    EXPECT_EQ(host.calls[1].id, 1);
    EXPECT_EQ(host.calls[1].integer, 0);
    x.deleteInstance(h);
}

// Several control threads on one instance, each change also echoed at once
// from inside the plug-in's host call on the same thread: no two threads are
// ever inside the instance together, an echo never waits for its own thread,
// and every waiting thread is let in again (a lost wake-up would hang here,
// so a watchdog turns a hang into a failure).
struct GateHost {
    HostCallback base{&GateHost::entry};
    PluginHandle* handle = nullptr;
    std::atomic<int> inside{0};    // threads inside a host call right now
    std::atomic<int> overlaps{0};  // times a thread found another one inside
    std::atomic<long> echoes{0};
    // Outermost host calls, a plain member on purpose: only the gate orders
    // the threads' increments (lost ones here, or a report from the thread
    // sanitizer, mean it does not).
    long outerCalls = 0;
    static thread_local int depth;  // this thread's nested host calls

    static int32_t entry(HostCallback* host, int32_t opcode, int32_t id, void*) {
        auto* self = reinterpret_cast<GateHost*>(host);
        if (depth++ == 0) {
            if (self->inside.fetch_add(1) != 0) ++self->overlaps;
            ++self->outerCalls;
        }
        std::this_thread::yield();  // widen the window for a second thread
        // "Gain" is read back on a change: echo a change of "Choice" from
        // inside that read, as a host answering at once does.
        if (opcode == GetParamReal && id == 3 && depth == 1) {
            ++self->echoes;
            int32_t choice = 0;
            self->handle->dispatch(self->handle, ParameterChanged, nullptr, &choice);
        }
        if (--depth == 0) self->inside.fetch_sub(1);
        return 0;
    }
};
thread_local int GateHost::depth = 0;

TEST_F(Frame, ControlCallsFromManyThreadsRunOneAtATimeAndEchoesGetStraightIn) {
    GateHost gate;
    gate.handle = x.newInstance(kFrameProbe, &gate.base);
    ASSERT_NE(gate.handle, nullptr);
    constexpr int kThreads = 4, kCalls = 3000;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                int32_t id = (i + t) % 4;  // Choice, Count, Note, Gain
                gate.handle->dispatch(gate.handle, ParameterChanged, nullptr, &id);
            }
            ++finished;
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (finished.load() < kThreads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (finished.load() < kThreads) {
        std::fprintf(stderr, "control threads still waiting after 60 s: a lost wake-up or a self-deadlock\n");
        std::abort();  // the stuck threads cannot be joined
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(gate.overlaps.load(), 0) << "two threads were inside the instance at once";
    // Per four changes: Choice reads 1 value, Count and Note read 1 and send
    // 1 text each, Gain reads 1 (the echo's read inside it is not outermost).
    EXPECT_EQ(gate.outerCalls, static_cast<long>(kThreads) * kCalls / 4 * 6);
    EXPECT_EQ(gate.echoes.load(), static_cast<long>(kThreads) * kCalls / 4);
    x.deleteInstance(gate.handle);
}

// Whether an output frame shares memory with an input frame: the same frame,
// one that starts inside another, one that starts where another ends (apart),
// a later frame of another port, and no frames or bins at all.
TEST(BufferAliasing, SharedWhenAnyOutputFrameOverlapsAnyInputFrame) {
    std::vector<float> memory(64);
    float* m = memory.data();
    struct Case {
        const char* what;
        float* in[2];   // one port, two frames
        float* out[2];  // one port, two frames
        uint32_t bins;
        bool shared;
    };
    const Case cases[] = {
        {"apart", {m, m + 8}, {m + 16, m + 24}, 8, false},
        {"the same frames", {m, m + 8}, {m, m + 8}, 8, true},
        {"output starts inside an input", {m, m + 8}, {m + 20, m + 12}, 8, true},
        {"output starts where an input ends", {m, m + 8}, {m + 16, m + 24}, 8, false},
        {"output frame 1 is input frame 0", {m, m + 8}, {m + 32, m}, 8, true},
        {"interleaved but apart", {m, m + 16}, {m + 8, m + 24}, 8, false},
        {"interleaved, one bin too many", {m, m + 16}, {m + 8, m + 24}, 9, true},
        {"no bins", {m, m + 8}, {m, m + 8}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float* inFrames[2] = {c.in[0], c.in[1]};
        float* outFrames[2] = {c.out[0], c.out[1]};
        float** inPorts[1] = {inFrames};
        float** outPorts[1] = {outFrames};
        EXPECT_EQ(spectralBuffersShared({{outPorts, 1}}, {{inPorts, 1}}, 2, c.bins), c.shared);
        EXPECT_EQ(spectralBuffersShared({{outPorts, 1}}, {{nullptr, 0}, {inPorts, 1}}, 2, c.bins), c.shared)
            << "with an empty port list first";
        EXPECT_FALSE(spectralBuffersShared({{outPorts, 1}}, {{inPorts, 1}}, 0, c.bins)) << "no frames";
    }
}

}  // namespace
