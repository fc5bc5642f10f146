// SPDX-License-Identifier: GPL-3.0-or-later
// The robustness suite: rows that every registered plug-in of both libraries
// (and of the probe library) must pass, driven through the built libraries
// and our host layer exactly as a host drives them. One test per row, run for
// every registry row; concurrency and real-time safety have binaries of
// their own (they need threads and interposed allocators).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Suite.h"

namespace {

using namespace qftest;
using namespace plogue::biduleSDK;

class EveryPlugin : public ::testing::TestWithParam<PluginCase> {
protected:
    const PluginCase& plugin() const { return GetParam(); }
    const Traits& traits() const { return traitsOf(plugin().className); }
    Library& library() const { return libraryOf(plugin()); }

    std::unique_ptr<Instance> create(const HostInfo& info) {
        auto instance = library().create(plugin().uniqueId, info);
        textCheck_.attach(*instance);
        return instance;
    }
    // A block of finite normal-level input through guarded buffers.
    static GuardedBuffers normalBlock(Instance& instance, uint32_t seed) {
        GuardedBuffers buffers(instance);
        NormalSignal signal(instance.hostInfo(), seed);
        buffers.fillInputs(signal);
        return buffers;
    }
    // The same normal blocks through two instances: every sample written and
    // the outputs bit-identical.
    static void expectSameOutput(Instance& a, Instance& b, int blocks) {
        for (int block = 0; block < blocks; ++block) {
            GuardedBuffers x = normalBlock(a, static_cast<uint32_t>(block));
            GuardedBuffers y = normalBlock(b, static_cast<uint32_t>(block));
            x.process(a);
            y.process(b);
            ASSERT_EQ(x.checkWritten(), "");
            ASSERT_EQ(y.checkWritten(), "");
            EXPECT_EQ(compareBits(x.outputs(), y.outputs()), "") << "block " << block;
        }
    }
    void TearDown() override {
        EXPECT_EQ(textCheck_.violations(), 0)
            << "a text sent to the host has no NUL within 24 000 bytes (parameter " << textCheck_.firstBadId() << ")";
    }

    TextLimitCheck textCheck_;
};

// ---------------------------------------------------------------------------
// Row 1: registry scan and lifecycle.

// Every row of every library fills its record and instantiates through the
// bare exports; the per-class rows below rely on this list being complete.
TEST(RegistryScan, EveryRowOfEveryLibraryFillsAndInstantiates) {
    for (const std::string& bundle : {qftest::kTolvBundle, qftest::kCorvelBundle, qftest::kProbeBundle}) {
        SCOPED_TRACE(bundle);
        Library& library = libraryOf(PluginCase{bundle, "", ""});
        const auto& x = library.exports();
        const int32_t count = x.getNumBidules();
        ASSERT_EQ(static_cast<std::size_t>(count), library.registry().size()) << "a row failed to fill its record";
        for (int32_t i = 0; i < count; ++i) {
            const std::string& id = library.registry()[static_cast<std::size_t>(i)].uniqueId;
            for (int32_t j = 0; j < i; ++j) EXPECT_NE(library.registry()[static_cast<std::size_t>(j)].uniqueId, id);
            HostCallback silent{[](HostCallback*, int32_t, int32_t, void*) -> int32_t { return 0; }};
            PluginHandle* a = x.newInstance(id.c_str(), &silent);
            PluginHandle* b = x.newInstance(id.c_str(), &silent);
            ASSERT_NE(a, nullptr) << id;
            ASSERT_NE(b, nullptr) << id;
            EXPECT_NE(a, b);
            EXPECT_EQ(a->version, kHandleVersion);
            EXPECT_NE(a->owner, nullptr);
            x.deleteInstance(a);
            x.deleteInstance(b);
        }
    }
}

TEST_P(EveryPlugin, LifecycleOfAThousandInstances) {
    const HostInfo info = hostInfoFor(64, 48000.0, 1024, 4);
    for (int cycle = 0; cycle < 1000; ++cycle) {
        auto instance = create(info);
        ASSERT_EQ(instance->handle()->version, kHandleVersion);
        ASSERT_NE(instance->handle()->owner, nullptr);
        instance->process();
    }
}

TEST_P(EveryPlugin, InterleavedInstancesOfEveryClassAreIndependent) {
    // Three instances of this class, each with its own parameter values and
    // input, alive beside one instance of every other class; processed in
    // interleaved order. Each must produce what it produces alone.
    const HostInfo info = hostInfoFor(256, 48000.0, 1024, 4);
    constexpr int kOwn = 3, kBlocks = 4;
    struct Member {
        std::unique_ptr<Instance> instance;
        std::vector<std::vector<float>> blocks;
    };
    std::vector<Member> own(kOwn);
    std::vector<std::unique_ptr<Instance>> others;
    for (const PluginCase& other : allPlugins())
        if (other.uniqueId != plugin().uniqueId) others.push_back(libraryOf(other).create(other.uniqueId, info));

    auto configure = [&](Instance& instance, int k) {
        makeBusy(instance, traits());
        std::mt19937 rng(100u + static_cast<uint32_t>(k));
        for (int32_t id : randomisableIds(instance, traits())) setRandomValue(instance, id, ValueKind::Interior, rng);
    };
    for (int k = 0; k < kOwn; ++k) {
        own[k].instance = create(info);
        configure(*own[k].instance, k);
    }
    for (int block = 0; block < kBlocks; ++block) {
        for (int k = 0; k < kOwn; ++k) {
            GuardedBuffers buffers = normalBlock(*own[k].instance, static_cast<uint32_t>(1000 * k + block));
            buffers.process(*own[k].instance);
            ASSERT_EQ(buffers.checkWritten(), "");
            own[k].blocks.push_back(buffers.outputs());
            GuardedBuffers other = normalBlock(*others[static_cast<std::size_t>(block + k) % others.size()], 7u);
            other.process(*others[static_cast<std::size_t>(block + k) % others.size()]);
        }
    }
    for (int k = 0; k < kOwn; ++k) {
        auto alone = create(info);
        configure(*alone, k);
        for (int block = 0; block < kBlocks; ++block) {
            GuardedBuffers buffers = normalBlock(*alone, static_cast<uint32_t>(1000 * k + block));
            buffers.process(*alone);
            EXPECT_EQ(compareBits(buffers.outputs(), own[k].blocks[static_cast<std::size_t>(block)]), "")
                << "instance " << k << ", block " << block;
        }
    }
}

// ---------------------------------------------------------------------------
// Row 2: every opcode from -1000 to 1000 with zeroed buffers and guards.

// What the dispatcher table allows an opcode to write, given zeroed
// arguments (value 0, data a zeroed buffer): the bytes of `data` it may
// write, and whether it writes `*value`.
struct Allowed {
    std::size_t dataBytes = 0;
    bool value = false;
};

Allowed allowedWrites(int32_t opcode, const Instance& instance) {
    switch (opcode) {
        case GetAudioInCount:
        case GetAudioOutCount:
        case GetMidiInCount:
        case GetMidiOutCount:
        case GetFreqInCount:
        case GetFreqOutCount:
        case GetMagInCount:
        case GetMagOutCount: return {0, true};
        case HasCapabilities: return {sizeof(int32_t), false};
        case ExchangeParameterInfos:
            // A count of 0 matches only a plug-in without parameters, whose
            // fill then writes no record.
            return {0, false};
        case GetListItems: {
            // Items of the list parameter with id 0, if there is one.
            if (!instance.hasParameter(0)) return {0, false};
            const ParameterInfo info = instance.parameter(0).info;
            return {info.type == List ? kNameSlotSize * static_cast<std::size_t>(std::max(info.itemCount, 0)) : 0,
                    false};
        }
        default: return {0, false};  // names with N = 0, calls, and everything outside the table
    }
}

TEST_P(EveryPlugin, EveryOpcodeWithZeroedArgumentsWritesOnlyWhatItsRowAllows) {
    const HostInfo info = hostInfoFor(64, 48000.0, 1024, 4);
    auto instance = create(info);
    constexpr unsigned char kGuardByte = 0xAB;
    constexpr std::size_t kData = 64 * 1024, kGuardBytes = 4096;
    std::vector<unsigned char> data(kData + kGuardBytes);
    struct {
        unsigned char before[64];
        int32_t value;
        unsigned char after[64];
    } value;

    for (int32_t opcode = -1000; opcode <= 1000; ++opcode) {
        std::memset(data.data(), 0, kData);
        std::memset(data.data() + kData, kGuardByte, kGuardBytes);
        std::memset(&value, kGuardByte, sizeof value);
        value.value = 0;
        instance->dispatch(opcode, data.data(), &value.value);

        const Allowed allowed = allowedWrites(opcode, *instance);
        for (std::size_t i = allowed.dataBytes; i < kData; ++i)
            ASSERT_EQ(data[i], 0) << "opcode " << opcode << " wrote data byte " << i;
        for (std::size_t i = 0; i < kGuardBytes; ++i)
            ASSERT_EQ(data[kData + i], kGuardByte) << "opcode " << opcode << " wrote past the data buffer";
        for (std::size_t i = 0; i < sizeof value.before; ++i) {
            ASSERT_EQ(value.before[i], kGuardByte) << "opcode " << opcode << " wrote before value";
            ASSERT_EQ(value.after[i], kGuardByte) << "opcode " << opcode << " wrote after value";
        }
        if (!allowed.value) {
            ASSERT_EQ(value.value, 0) << "opcode " << opcode << " wrote value";
        }
    }
    // The zeroed HostInfo of opcode 1 is replaced, and the instance still works.
    instance->setHostInfo(info);
    GuardedBuffers buffers = normalBlock(*instance, 1);
    buffers.process(*instance);
    EXPECT_EQ(buffers.checkWritten(), "");
}

// ---------------------------------------------------------------------------
// Row 3: block sizes, sample rates, FFT sizes and overlaps.

TEST_P(EveryPlugin, EveryBlockSizeRateAndFftShapeWritesEverySampleFinitely) {
    const int32_t kBlocks[] = {0, 1, 17, 64, 512, 2027, 8192};
    const double kRates[] = {44100.0, 48000.0, 96000.0};
    const int32_t kFftSizes[] = {512, 1024, 2048, 4096, 8192, 16384};
    const int32_t kOverlaps[] = {2, 4, 8, 16};
    uint32_t seed = 0;
    for (double rate : kRates) {
        for (int32_t fft : kFftSizes) {
            for (int32_t overlap : kOverlaps) {
                // A fresh instance per spectral shape: some plug-ins derive
                // tables from it in init. Block sizes then change through
                // SetHostInfo, as a host does when its buffer size changes.
                auto instance = create(hostInfoFor(kBlocks[0], rate, fft, overlap));
                makeBusy(*instance, traits());
                for (int32_t block : kBlocks) {
                    instance->setHostInfo(hostInfoFor(block, rate, fft, overlap));
                    GuardedBuffers buffers = normalBlock(*instance, ++seed);
                    buffers.process(*instance);
                    ASSERT_EQ(buffers.checkFinite(), "")
                        << "rate " << rate << ", fft " << fft << ", overlap " << overlap << ", block " << block;
                }
            }
        }
    }
}

TEST_P(EveryPlugin, HostInfoFieldsNoPlugInReadsChangeNothing) {
    const HostInfo plain = hostInfoFor(512, 48000.0, 1024, 4);
    HostInfo noisy = plain;
    noisy.hostInt1 = -123456;
    noisy.hostReal1 = std::numeric_limits<double>::quiet_NaN();
    noisy.hostReal2 = -1e300;
    noisy.hostReal3 = std::numeric_limits<double>::infinity();
    noisy.hostReal4 = 3.5;
    noisy.hostInt2 = std::numeric_limits<int32_t>::min();
    noisy.hostByte1 = noisy.hostByte2 = noisy.hostByte3 = noisy.hostByte4 = noisy.hostByte5 = 0xFF;
    auto a = create(plain);
    auto b = create(noisy);
    makeBusy(*a, traits());
    makeBusy(*b, traits());
    expectSameOutput(*a, *b, 3);
}

TEST_P(EveryPlugin, InRangeParameterValuesGiveFiniteOutput) {
    // Interior values of every parameter (the bounds are a row of their own:
    // a width of 0 makes some geometry infinite by design).
    auto instance = create(hostInfoFor(512, 48000.0, 2048, 4));
    makeBusy(*instance, traits());
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        for (int32_t id : randomisableIds(*instance, traits())) setRandomValue(*instance, id, ValueKind::Interior, rng);
        GuardedBuffers buffers = normalBlock(*instance, static_cast<uint32_t>(round));
        buffers.process(*instance);
        ASSERT_EQ(buffers.checkFinite(), "") << "round " << round;
    }
}

// ---------------------------------------------------------------------------
// Row 4: signal edges; nothing sticks once the bad input is gone.

struct Edge {
    const char* name;
    float value;
    bool alternate;  // alternate the sign sample by sample
};

const Edge kEdges[] = {
    {"silence", 0.0f, false},
    {"full scale", 1.0f, true},
    {"DC", 0.5f, false},
    {"+1e30", 1e30f, false},
    {"-1e30", -1e30f, false},
    {"subnormal", std::numeric_limits<float>::denorm_min() * 12345.0f, true},
    {"smallest subnormal", std::numeric_limits<float>::denorm_min(), false},
    {"NaN", std::numeric_limits<float>::quiet_NaN(), false},
    {"+infinity", std::numeric_limits<float>::infinity(), false},
    {"-infinity", -std::numeric_limits<float>::infinity(), false},
};

TEST_P(EveryPlugin, SignalEdgesCrashNothingAndLeaveNothingBehind) {
    const HostInfo info = hostInfoFor(512, 48000.0, 1024, 4);
    for (const Edge& edge : kEdges) {
        SCOPED_TRACE(edge.name);
        // `dirty` gets the edge block, `clean` a normal block in its place;
        // after that both get the same normal block and must agree.
        auto dirty = create(info);
        auto clean = create(info);
        makeBusy(*dirty, traits());
        makeBusy(*clean, traits());

        GuardedBuffers bad(*dirty);
        bad.fillInputs([&](PortKind, uint32_t, std::size_t i) {
            return edge.alternate && (i & 1) ? -edge.value : edge.value;
        });
        bad.process(*dirty);
        ASSERT_EQ(bad.checkWritten(), "");
        if (std::isfinite(edge.value) && std::fabs(edge.value) <= 1.0f) {
            EXPECT_EQ(bad.checkFinite(), "");
        }
        // Pass-through channels keep every bit, subnormals included: no
        // flush-to-zero anywhere.
        for (uint32_t p = 0; p < traits().passThroughPorts; ++p)
            for (std::size_t i = 0; i < bad.blockSize(); ++i)
                ASSERT_EQ(qftest::bits(bad.audioOut(p)[i]), qftest::bits(bad.audioIn(p)[i]))
                    << "port " << p << " sample " << i;

        GuardedBuffers replacement = normalBlock(*clean, 99);
        replacement.process(*clean);
        if (traits().keepsStateUntilReset != nullptr) {  // by design: see the traits
            dirty->reset();
            clean->reset();
        }
        GuardedBuffers after = normalBlock(*dirty, 5);
        GuardedBuffers reference = normalBlock(*clean, 5);
        after.process(*dirty);
        reference.process(*clean);
        ASSERT_EQ(after.checkFinite(), "");
        EXPECT_EQ(compareBits(after.outputs(), reference.outputs()), "");
        dirty->updateDisplay();
        clean->updateDisplay();
        for (int32_t id : dirty->parameterOrder()) {
            if (id == traits().latchedId) continue;
            EXPECT_EQ(dirty->text(id), clean->text(id)) << "text of parameter " << id;
            EXPECT_EQ(std::bit_cast<uint64_t>(dirty->real(id)), std::bit_cast<uint64_t>(clean->real(id)))
                << "value of parameter " << id;
        }
    }
}

// ---------------------------------------------------------------------------
// Row 5: parameter fuzzing between blocks.

TEST_P(EveryPlugin, RandomParameterValuesAndChangeReportsBetweenBlocks) {
    auto instance = create(hostInfoFor(256, 48000.0, 1024, 4));
    makeBusy(*instance, traits());
    const std::vector<int32_t> ids = randomisableIds(*instance, traits());
    std::mt19937 rng(2024);
    const int32_t kStrangeIds[] = {
        -1, -1000, 1000, 4096, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
    for (int round = 0; round < 300; ++round) {
        const ValueKind kind = static_cast<ValueKind>(round % 3);
        for (int32_t id : ids)
            if (rng() % 2 == 0) setRandomValue(*instance, id, kind, rng);
        // Change reports for ids that exist and ids that do not.
        for (int k = 0; k < 3; ++k) {
            int32_t id = rng() % 2 ? static_cast<int32_t>(rng() % 64) - 8 : kStrangeIds[rng() % 6];
            if (id != traits().slowId) instance->parameterChanged(id);
        }
        GuardedBuffers buffers = normalBlock(*instance, static_cast<uint32_t>(round));
        buffers.process(*instance);
        ASSERT_EQ(buffers.checkWritten(), "") << "round " << round;
        if (round % 7 == 0) instance->updateDisplay();
    }
}

// ---------------------------------------------------------------------------
// Row 8: state round trip.

TEST_P(EveryPlugin, SavedStateRestoresToBitIdenticalOutput) {
    const HostInfo info = hostInfoFor(512, 48000.0, 2048, 4);
    auto original = create(info);
    std::mt19937 rng(31);
    for (int32_t id : randomisableIds(*original, traits())) setRandomValue(*original, id, ValueKind::Interior, rng);
    makeBusy(*original, traits());
    for (const auto& [id, text] : traits().stateTexts) original->setText(id, text);
    if (traits().slowId >= 0) original->setInt(traits().slowId, 1);  // one gain computation
    const std::vector<SavedValue> saved = saveState(*original);

    auto restored = create(info);
    restoreState(*restored, saved);
    expectSameOutput(*original, *restored, 3);
}

// ---------------------------------------------------------------------------
// Row 9: text boundaries.

// Answers GetParamText for one parameter with a prepared buffer, which may
// have no NUL at all; everything else goes on to the text check and the store.
struct TextOffer {
    int32_t id;
    const std::vector<char>* buffer;
    TextLimitCheck* check;
    static bool answer(void* context, int32_t opcode, int32_t index, void* data) {
        auto* self = static_cast<TextOffer*>(context);
        if (opcode == GetParamText && index == self->id && data != nullptr) {
            std::memcpy(data, self->buffer->data(), kParamTextSize);
            return true;
        }
        return TextLimitCheck::answer(self->check, opcode, index, data);
    }
};

TEST_P(EveryPlugin, HostTextsAtTheirLimitsAndWithoutNul) {
    auto instance = create(hostInfoFor(256, 48000.0, 1024, 4));
    makeBusy(*instance, traits());
    // The text parameters the plug-in reads: those whose change report makes
    // it ask the host for the text.
    std::vector<int32_t> readIds;
    for (int32_t id : instance->parameterOrder()) {
        if (instance->parameter(id).info.type != Text) continue;
        instance->setLogging(true);
        instance->parameterChanged(id);
        instance->setLogging(false);
        for (const auto& call : instance->takeLog())
            if (call.opcode == GetParamText && call.id == id) {
                readIds.push_back(id);
                break;
            }
    }
    if (readIds.empty()) GTEST_SKIP() << "reads no text parameter";

    const std::size_t kLengths[] = {0, 1, 23998, 23999, 24000};
    const char* kPatterns[] = {"1000;", "-3.250:-18.500;", "x", "9999999999999999;"};
    for (int32_t id : readIds) {
        for (const char* pattern : kPatterns) {
            for (std::size_t length : kLengths) {
                SCOPED_TRACE("parameter " + std::to_string(id) + ", " + std::to_string(length) + " bytes of " +
                             pattern);
                // length 24000 fills the whole buffer: no NUL at all.
                std::vector<char> buffer(kParamTextSize, '\0');
                for (std::size_t i = 0; i < length; ++i) buffer[i] = pattern[i % std::strlen(pattern)];
                TextOffer offer{id, &buffer, &textCheck_};
                const quillfen::host::AnswerHook hook{&TextOffer::answer, &offer};
                instance->setAnswerHook(&hook);
                instance->parameterChanged(id);
                textCheck_.attach(*instance);
                GuardedBuffers buffers = normalBlock(*instance, static_cast<uint32_t>(length));
                buffers.process(*instance);
                ASSERT_EQ(buffers.checkWritten(), "");
                instance->updateDisplay();
                instance->reset();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Registry, EveryPlugin, ::testing::ValuesIn(allPlugins()),
                         [](const ::testing::TestParamInfo<PluginCase>& info) { return caseName(info.param); });

}  // namespace
