// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: a byte stream decoded into a call sequence for one plug-in of
// any of the libraries: host information within the host contract,
// dispatcher opcodes with valid arguments, parameter values in and out of
// range, change reports for any id, texts, resets, display updates, and
// process calls with buffers sized as announced and inputs from normal audio
// to NaN. A fault is a crash, a sanitizer report, an output left unwritten,
// a write past a buffer, a written input, or a text without its NUL.
//
// The leveller's gain modes wait a quarter of a second per change, far too
// slow for this target; the leveller's texts and gain computation have
// their own target.
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "FuzzInput.h"
#include "Suite.h"

namespace {

using namespace qftest;
using namespace plogue::biduleSDK;
using qftest::fail;
using qftest::FuzzInput;

HostInfo shapeFrom(FuzzInput& in) {
    static const int32_t kBlocks[] = {0, 1, 17, 64, 512, 2027, 4096};
    static const double kRates[] = {44100.0, 48000.0, 96000.0, 22050.0, 192000.0};
    // The sizes and overlaps the plug-ins know, and two they do not (which
    // the table-driven ones map to their fallback).
    static const int32_t kFftSizes[] = {512, 1024, 2048, 4096, 8192, 16384, 256, 1000};
    static const int32_t kOverlaps[] = {2, 4, 8, 16, 1, 3};
    const int32_t block = in.pick(kBlocks);
    const double rate = in.pick(kRates);
    const int32_t fft = in.pick(kFftSizes);
    return hostInfoFor(block, rate, fft, in.pick(kOverlaps));
}

void processFrom(Instance& instance, FuzzInput& in) {
    GuardedBuffers buffers(instance);
    const uint8_t mode = in.byte() % 4;
    const float constant = in.f32();
    static const float kSpecial[] = {0.0f,
                                     -0.0f,
                                     1.0f,
                                     -1.0f,
                                     1e30f,
                                     -1e30f,
                                     std::numeric_limits<float>::denorm_min(),
                                     std::numeric_limits<float>::min(),
                                     std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN()};
    const uint32_t seed = in.u32();
    NormalSignal normal(instance.hostInfo(), seed);
    buffers.fillInputs([&](PortKind kind, uint32_t port, std::size_t i) {
        switch (mode) {
            case 0: return normal(kind, port, i);
            case 1: return constant;
            case 2: return kSpecial[(seed + i * 7 + port) % (sizeof kSpecial / sizeof kSpecial[0])];
            default: return (i + port) % 5 == 0 ? constant : normal(kind, port, i);
        }
    });
    buffers.process(instance);
    if (std::string fault = buffers.checkWritten(); !fault.empty()) fail(fault);
}

// One dispatcher opcode with valid arguments, checking that it writes only
// what its row allows.
void opcodeFrom(Instance& instance, FuzzInput& in, const Traits& traits) {
    constexpr unsigned char kGuard = 0xAB;
    const uint8_t choice = in.byte();
    const int32_t opcode = choice < 200 ? 2 + choice % 19 : in.i32();  // 0 and 1 only once, by the host
    if (opcode == Init || opcode == SetHostInfo) return;
    std::vector<unsigned char> data(64 * 1024, kGuard);
    int32_t value = 0;
    std::size_t allowed = 0;
    switch (opcode) {
        case GetInputNames:
        case GetOutputNames: {
            int32_t total = -1;
            instance.dispatch(opcode, nullptr, &total);
            if (total < 0 || static_cast<std::size_t>(total) * kNameSlotSize > data.size())
                fail("implausible port total");
            value = static_cast<int32_t>(in.byte() % (total + 1));
            allowed = static_cast<std::size_t>(value) * kNameSlotSize;
            break;
        }
        case ExchangeParameterInfos: {
            // A count that does not match: nothing may be written.
            int32_t count = -1;
            instance.dispatch(opcode, nullptr, &count);
            value = count + 1 + static_cast<int32_t>(in.byte() % 3);
            break;
        }
        case HasCapabilities:
            value = in.i32();
            allowed = sizeof(int32_t);
            break;
        case ParameterChanged:
            value = in.i32();
            if (value == traits.slowId) return;
            break;
        case GetListItems: {
            value = static_cast<int32_t>(in.byte()) - 16;
            if (instance.hasParameter(value) && instance.parameter(value).info.type == List)
                allowed = kNameSlotSize *
                          static_cast<std::size_t>(std::max(instance.parameter(value).info.itemCount, 0));
            break;
        }
        default: value = in.i32(); break;
    }
    const int32_t before = value;
    instance.dispatch(opcode, data.data(), &value);
    for (std::size_t i = allowed; i < data.size(); ++i)
        if (data[i] != kGuard) fail("opcode " + std::to_string(opcode) + " wrote data byte " + std::to_string(i));
    const bool writesValue = opcode >= GetAudioInCount && opcode <= GetMagOutCount;
    if (!writesValue && value != before) fail("opcode " + std::to_string(opcode) + " wrote value");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)allPlugins();  // load every library before the first input
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::vector<PluginCase>& plugins = allPlugins();
    if (plugins.empty()) return 0;
    const PluginCase& plugin = plugins[in.byte() % plugins.size()];
    const Traits& traits = traitsOf(plugin.className);
    auto instance = libraryOf(plugin).create(plugin.uniqueId, shapeFrom(in));
    TextLimitCheck textCheck;
    textCheck.attach(*instance);
    std::mt19937 rng(in.u32());
    const std::vector<int32_t> ids = randomisableIds(*instance, traits);

    for (int op = 0; op < 200 && !in.empty(); ++op) {
        switch (in.byte() % 10) {
            case 0:
            case 1: processFrom(*instance, in); break;
            case 2: {
                const uint8_t which = in.byte();
                const auto kind = static_cast<ValueKind>(in.byte() % 3);
                if (!ids.empty()) setRandomValue(*instance, ids[which % ids.size()], kind, rng);
                break;
            }
            case 3: {
                const int32_t id = in.byte() < 128 ? static_cast<int32_t>(in.byte()) - 8 : in.i32();
                if (id != traits.slowId) instance->parameterChanged(id);
                break;
            }
            case 4: instance->reset(); break;
            case 5: instance->updateDisplay(); break;
            case 6: instance->setHostInfo(shapeFrom(in)); break;
            case 7: opcodeFrom(*instance, in, traits); break;
            case 8: {
                if (ids.empty()) break;
                const int32_t id = ids[in.byte() % ids.size()];
                const std::string text = in.text(4096);
                if (instance->parameter(id).info.type == Text) instance->setText(id, text);
                break;
            }
            default: makeBusy(*instance, traits); break;
        }
    }
    if (textCheck.violations() != 0)
        fail("a text without its NUL went to parameter " + std::to_string(textCheck.firstBadId()));
    return 0;
}
