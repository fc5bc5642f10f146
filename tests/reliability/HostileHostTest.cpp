// SPDX-License-Identifier: GPL-3.0-or-later
// Rows for hosts that do legal but unkind things, for every registered class:
// hosts that answer every value the plug-in sets with a change report (at
// once, inside the plug-in's own call, or later, and then only for values
// that changed, which NaN always has), and hosts that process in place,
// handing the same buffer as an input and as an output.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>

#include "Suite.h"

namespace {

using namespace qftest;
using namespace plogue::biduleSDK;

// ---------------------------------------------------------------------------
// Echoing hosts.

enum class Echo {
    AtOnce,  // every set is answered with ParameterChanged before the set returns
    Later,   // changed values are reported after the plug-in's call returns
};

// Stores every value as the parameter store does, then reports it back.
// Later: only values that differ from the stored one (compared with ==, so a
// NaN always differs), queued until drain().
class EchoingHost {
public:
    static constexpr int kMaxDepth = 8;       // nested echoes at once before we call it a loop
    static constexpr int kMaxDrained = 1000;  // queued echoes per drain before we call it a loop

    EchoingHost(Instance& instance, Echo echo) : instance_(instance), echo_(echo), hook_{&EchoingHost::answer, this} {}
    void install() { instance_.setAnswerHook(&hook_); }

    // Reports the queued changes and whatever they cause. False when the
    // queue does not run dry within kMaxDrained reports.
    bool drain() {
        for (int n = 0; !queue_.empty(); ++n) {
            if (n == kMaxDrained) return false;
            const int32_t id = queue_.front();
            queue_.pop_front();
            instance_.parameterChanged(id);
        }
        return true;
    }
    int maxDepth() const { return maxDepth_; }
    bool overflowed() const { return overflowed_; }
    int echoes() const { return echoes_; }

private:
    static bool isSet(int32_t opcode) {
        return opcode == SetParamReal || opcode == SetParamText || opcode == SetParamInt || opcode == SetParamEnabled;
    }

    bool changes(int32_t opcode, int32_t id, const void* data) const {
        if (!instance_.hasParameter(id)) return true;
        const quillfen::host::Parameter p = instance_.parameter(id);
        switch (opcode) {
            case SetParamReal: return p.real != *static_cast<const double*>(data);  // NaN: always
            case SetParamInt: return p.integer != *static_cast<const int32_t*>(data);
            case SetParamEnabled: return p.enabled != (*static_cast<const int32_t*>(data) != 0);
            default: return p.text != static_cast<const char*>(data);
        }
    }

    static bool answer(void* context, int32_t opcode, int32_t index, void* data) {
        auto* self = static_cast<EchoingHost*>(context);
        if (!isSet(opcode) || data == nullptr) return false;
        const bool changed = self->echo_ == Echo::AtOnce || self->changes(opcode, index, data);
        // The store keeps the value first, as a host does before it reports.
        self->instance_.setAnswerHook(nullptr);
        Instance::callbackEntry(self->instance_.hostRecord(), opcode, index, data);
        self->instance_.setAnswerHook(&self->hook_);
        if (!changed) return true;
        ++self->echoes_;
        if (self->echo_ == Echo::Later) {
            self->queue_.push_back(index);
            return true;
        }
        if (self->depth_ == kMaxDepth) {
            self->overflowed_ = true;  // stop here rather than run out of stack
            return true;
        }
        ++self->depth_;
        self->maxDepth_ = std::max(self->maxDepth_, self->depth_);
        self->instance_.parameterChanged(index);
        --self->depth_;
        return true;
    }

    Instance& instance_;
    Echo echo_;
    quillfen::host::AnswerHook hook_;
    std::deque<int32_t> queue_;
    int depth_ = 0, maxDepth_ = 0, echoes_ = 0;
    bool overflowed_ = false;
};

struct EchoCase {
    const char* name;
    Echo echo;
    bool nanReals;  // every real parameter set to NaN (unchecked) along the way
};

const EchoCase kEchoCases[] = {
    {"echoes every set at once", Echo::AtOnce, false},
    {"echoes changed values later", Echo::Later, false},
    {"echoes changed values later, with every real value NaN", Echo::Later, true},
    {"echoes every set at once, with every real value NaN", Echo::AtOnce, true},
};

class EveryPluginWithHostileHosts : public ::testing::TestWithParam<PluginCase> {
protected:
    const Traits& traits() const { return traitsOf(GetParam().className); }
    std::unique_ptr<Instance> create(const HostInfo& info) {
        return libraryOf(GetParam()).create(GetParam().uniqueId, info);
    }
};

TEST_P(EveryPluginWithHostileHosts, EchoingHostsNeverLoopAndChangeNothing) {
    const HostInfo info = hostInfoFor(512, 48000.0, 1024, 4);
    for (const EchoCase& c : kEchoCases) {
        SCOPED_TRACE(c.name);
        // `echoed` and `plain` get the same calls; only `echoed`'s host echoes.
        auto echoed = create(info);
        auto plain = create(info);
        EchoingHost host(*echoed, c.echo);
        host.install();
        std::vector<std::vector<float>> outputs[2];
        const std::vector<int32_t> ids = randomisableIds(*plain, traits());

        auto drive = [&](Instance& in, int which, auto&& settle) {
            std::mt19937 rng(17);
            in.dispatch(Init);  // init writes to the host too
            settle();
            makeBusy(in, traits());
            settle();
            for (int32_t id : ids) {
                setRandomValue(in, id, ValueKind::Interior, rng);
                settle();
            }
            if (c.nanReals) {
                for (int32_t id : ids) {
                    if (in.parameter(id).info.type != Real) continue;
                    in.setRealUnchecked(id, std::numeric_limits<double>::quiet_NaN());
                    settle();
                }
            }
            for (int block = 0; block < 6; ++block) {
                GuardedBuffers buffers(in);
                NormalSignal signal(in.hostInfo(), static_cast<uint32_t>(block));
                // Full scale now and then: some plug-ins set values from process.
                buffers.fillInputs([&](PortKind kind, uint32_t port, std::size_t i) {
                    const float x = signal(kind, port, i);
                    return kind == PortKind::Audio && i % 97 == 0 ? 1.0f : x;
                });
                buffers.process(in);
                settle();
                ASSERT_EQ(buffers.checkWritten(), "") << "block " << block;
                outputs[which].push_back(buffers.outputs());
                in.updateDisplay();
                settle();
            }
            in.reset();
            settle();
        };
        drive(*echoed, 0, [&] { ASSERT_TRUE(host.drain()) << "the change reports never run dry"; });
        drive(*plain, 1, [] {});

        EXPECT_FALSE(host.overflowed()) << "echoes nested " << EchoingHost::kMaxDepth << " deep";
        EXPECT_LE(host.maxDepth(), 2);
        ASSERT_EQ(outputs[0].size(), outputs[1].size());
        for (std::size_t b = 0; b < outputs[0].size(); ++b)
            EXPECT_EQ(compareBits(outputs[0][b], outputs[1][b]), "") << "block " << b;
        for (int32_t id : plain->parameterOrder()) {
            const quillfen::host::Parameter a = echoed->parameter(id), b = plain->parameter(id);
            EXPECT_EQ(a.text, b.text) << "text of parameter " << id;
            EXPECT_EQ(std::bit_cast<uint64_t>(a.real), std::bit_cast<uint64_t>(b.real)) << "value of parameter " << id;
            EXPECT_EQ(a.integer, b.integer) << "parameter " << id;
            EXPECT_EQ(a.enabled, b.enabled) << "parameter " << id;
        }
    }
}

// ---------------------------------------------------------------------------
// In place.

struct Port {
    PortKind kind;
    uint32_t index;
    bool operator==(const Port&) const = default;
};

// The buffers of one process call, where chosen outputs are the very buffers
// of chosen inputs (the host processing in place). With no pair, every
// buffer is its own.
class SharedBuffers {
public:
    SharedBuffers(const Instance& instance, const std::vector<std::pair<Port, Port>>& shared)
        : block_(static_cast<std::size_t>(std::max(instance.hostInfo().blockSize, 0))),
          frames_(static_cast<std::size_t>(std::max(instance.hostInfo().frameCount, 0))),
          bins_(static_cast<std::size_t>(std::max(instance.hostInfo().binCount, 0))) {
        for (int out = 0; out < 2; ++out) {
            for (int k = 0; k < 4; ++k) {
                const PortKind kind = static_cast<PortKind>(k);
                const uint32_t n = instance.count(kind, out == 1);
                const std::size_t length = kind == PortKind::Audio ? block_ : frames_ * bins_;
                store_[out][k].assign(n, std::vector<float>(length, 0.0f));
            }
        }
        // Frame and port pointers; a shared output points into its input.
        for (int out = 0; out < 2; ++out) {
            for (int k = 0; k < 4; ++k) {
                const PortKind kind = static_cast<PortKind>(k);
                auto& stores = store_[out][k];
                framePtrs_[out][k].assign(stores.size(), std::vector<float*>(frames_, nullptr));
                for (uint32_t p = 0; p < stores.size(); ++p) {
                    float* base = stores[p].data();
                    if (out == 1) {
                        for (const auto& [in, o] : shared)
                            if (o == Port{kind, p}) base = store_[0][static_cast<int>(in.kind)][in.index].data();
                    }
                    if (kind == PortKind::Audio) {
                        audioPtrs_[out].push_back(base);
                    } else {
                        for (std::size_t f = 0; f < frames_; ++f) framePtrs_[out][k][p][f] = base + f * bins_;
                    }
                }
                for (auto& frames : framePtrs_[out][k]) portPtrs_[out][k].push_back(frames.data());
            }
        }
    }

    // Inputs from `signal`, in the order GuardedBuffers fills them; unshared
    // outputs get the unwritten marker.
    void fill(NormalSignal& signal) {
        for (uint32_t p = 0; p < store_[0][0].size(); ++p)
            for (std::size_t i = 0; i < block_; ++i) store_[0][0][p][i] = signal(PortKind::Audio, p, i);
        for (int k : {2, 3})
            for (uint32_t p = 0; p < store_[0][k].size(); ++p)
                for (std::size_t i = 0; i < frames_ * bins_; ++i)
                    store_[0][k][p][i] = signal(static_cast<PortKind>(k), p, i);
        for (int k = 0; k < 4; ++k)
            for (auto& port : store_[1][k]) std::fill(port.begin(), port.end(), qftest::unwrittenMarker());
    }

    void process(Instance& instance) {
        processThroughHandle(instance, audioPtrs_[0], audioPtrs_[1], portPtrs_[0][2], portPtrs_[1][2], portPtrs_[0][3],
                             portPtrs_[1][3]);
    }

    // Every output value, audio ports then magnitude ports, read where the
    // plug-in wrote it.
    std::vector<float> outputs() const {
        std::vector<float> out;
        for (const float* p : audioPtrs_[1]) out.insert(out.end(), p, p + block_);
        for (const auto& port : framePtrs_[1][3])
            for (const float* frame : port) out.insert(out.end(), frame, frame + bins_);
        return out;
    }

private:
    std::size_t block_, frames_, bins_;
    std::vector<std::vector<float>> store_[2][4];  // [output][kind][port] -> block, or frames x bins
    std::vector<float*> audioPtrs_[2];
    std::vector<std::vector<float*>> framePtrs_[2][4];  // [output][kind][port][frame]
    std::vector<float**> portPtrs_[2][4];
};

// The ports in the host's order: audio, MIDI (never data here), frequency,
// magnitude.
std::vector<Port> hostOrder(const Instance& instance, bool output) {
    std::vector<Port> ports;
    for (PortKind kind : {PortKind::Audio, PortKind::Frequency, PortKind::Magnitude})
        for (uint32_t p = 0; p < instance.count(kind, output); ++p) ports.push_back({kind, p});
    return ports;
}

// Which inputs a host shares with which outputs.
struct SharingScheme {
    std::string name;
    std::vector<std::pair<Port, Port>> pairs;
};

std::vector<SharingScheme> sharingSchemes(const Instance& instance) {
    std::vector<SharingScheme> schemes;
    SharingScheme sameKind{"every input with the output of the same index of its kind", {}};
    for (PortKind kind : {PortKind::Audio, PortKind::Frequency, PortKind::Magnitude})
        for (uint32_t p = 0; p < std::min(instance.count(kind, false), instance.count(kind, true)); ++p)
            sameKind.pairs.push_back({{kind, p}, {kind, p}});
    const std::vector<Port> ins = hostOrder(instance, false), outs = hostOrder(instance, true);
    // An audio buffer and a spectral one are never the same memory: they
    // differ in shape.
    auto sharable = [&](std::size_t i) {
        return (ins[i].kind == PortKind::Audio) == (outs[i].kind == PortKind::Audio);
    };
    SharingScheme sameIndex{"every input with the output of the same host index", {}};
    for (std::size_t i = 0; i < std::min(ins.size(), outs.size()); ++i)
        if (sharable(i)) sameIndex.pairs.push_back({ins[i], outs[i]});
    for (const SharingScheme& s : {sameKind, sameIndex})
        if (!s.pairs.empty()) schemes.push_back(s);
    for (std::size_t i = 0; i < std::min(ins.size(), outs.size()); ++i)
        if (sharable(i))
            schemes.push_back({"input " + std::to_string(i) + " alone with output " + std::to_string(i),
                               {{ins[i], outs[i]}}});
    return schemes;
}

TEST_P(EveryPluginWithHostileHosts, InPlaceBuffersGiveTheBitsOfSeparateOnes) {
    const HostInfo shapes[] = {hostInfoFor(512, 48000.0, 1024, 4), hostInfoFor(2027, 44100.0, 512, 8),
                               hostInfoFor(64, 96000.0, 4096, 2)};
    for (const HostInfo& info : shapes) {
        auto probe = create(info);
        const std::vector<SharingScheme> schemes = sharingSchemes(*probe);
        if (schemes.empty()) GTEST_SKIP() << "no input and output to share";
        for (std::size_t s = 0; s < schemes.size(); ++s) {
            const SharingScheme& scheme = schemes[s];
            SCOPED_TRACE(scheme.name + ", block " + std::to_string(info.blockSize) + ", fft " +
                         std::to_string(info.fftSize));
            auto separate = create(info);
            auto inPlace = create(info);
            // The gain computation of a slow parameter costs a quarter of a
            // second: the first two schemes see that mode too.
            const bool slowMode = traits().slowId >= 0 && s < 2 && info.blockSize == 512;
            for (Instance* in : {separate.get(), inPlace.get()}) {
                std::mt19937 rng(static_cast<uint32_t>(41 + s));
                for (int32_t id : randomisableIds(*in, traits())) setRandomValue(*in, id, ValueKind::Interior, rng);
                makeBusy(*in, traits());
            }
            for (int block = 0; block < 6; ++block) {
                if (slowMode && block == 3) {
                    for (Instance* in : {separate.get(), inPlace.get()}) {
                        in->setInt(traits().slowId, 1);
                        for (const auto& [id, value] : traits().busyInts) in->setInt(id, value);
                    }
                }
                SharedBuffers apart(*separate, {});
                SharedBuffers shared(*inPlace, scheme.pairs);
                NormalSignal a(info, static_cast<uint32_t>(block)), b(info, static_cast<uint32_t>(block));
                apart.fill(a);
                shared.fill(b);
                apart.process(*separate);
                shared.process(*inPlace);
                const std::vector<float> expected = apart.outputs();
                for (float x : expected) ASSERT_FALSE(qftest::isUnwritten(x)) << "an output was not written";
                ASSERT_EQ(compareBits(shared.outputs(), expected), "") << "block " << block;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Registry, EveryPluginWithHostileHosts, ::testing::ValuesIn(allPlugins()),
                         [](const ::testing::TestParamInfo<PluginCase>& info) { return caseName(info.param); });

}  // namespace
