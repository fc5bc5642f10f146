// SPDX-License-Identifier: GPL-3.0-or-later
// Hollow4_6 and Lamina4_6 driven through the built Corvel 4.6 library and our
// host layer: ports, records, the wrap switch announcements, the worked
// examples, and every process output against a plain model of the formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Hollow4_6Description.h"
#include "Lamina4_6Description.h"
#include "SpectralSupport.h"
#include "TestSupport.h"

namespace {

using namespace plogue::biduleSDK;
using quillfen::host::HostCall;
using quillfen::host::Instance;
using quillfen::host::Library;

// --- Independent model, written from the formulas --------------------------

float modelPairMin(float x, float y) {
    // Algebraically this is the smaller of the two values, (x + y - |x - y|) / 2, with |x - y|
    // taken as the root of (x + y)² - 4xy. For 4 and 2: sum 6, square 36, four times the product
    // 32, root 2, result 2. It is spelled out one operation per statement because the results are
    // compared bit for bit; std::min or a regrouped formula can round differently.
    float sum = x + y;
    float square = sum * sum;
    float product = x * y;
    float product4 = product * 4.0f;
    float difference = square - product4;
    // For nearly equal values the two rounded terms can differ by a tiny negative amount, and the
    // root of that would be NaN without the absolute value.
    float magnitude = std::fabs(difference);
    float root = std::sqrt(magnitude);
    float lower = sum - root;
    return lower * 0.5f;
}

// Hollow: out = C, LS, RS.
void hollowModel(float l, float r, double rearHumidity, double wrapHumidity, int32_t wrapRears, float* out) {
    // Takes the common floor of both sides as the centre, then removes a share of it from each
    // side. With l 4, r 2 and rear humidity 0.5: c = 2, s = 1, so the rears are 3 and 1 when wrap
    // is off.
    float c = modelPairMin(r, l);
    // The host holds humidities as doubles. Narrowing before the multiplication keeps the product
    // in single precision; multiplying in double would round differently and break the bit
    // comparison.
    float s = static_cast<float>(rearHumidity) * c;
    float l1 = l - s;
    float r1 = r - s;
    out[0] = c;
    if (wrapRears == 0) {
        out[1] = l1;
        out[2] = r1;
        return;
    }
    // Wrap spreads what the rears do not share with the centre evenly over both sides. Continuing
    // with l1 3, r1 1, c 2 and w 0.5: gL = 2, gR = 1, left = 2, right = 0.5, m = 1.25, giving LS
    // 3.25 and RS 2.25.
    float gL = modelPairMin(l1, c);
    float gR = modelPairMin(r1, c);
    float w = static_cast<float>(wrapHumidity);
    float left = l1 - w * gL;
    float right = r1 - w * gR;
    float m = (left + right) * 0.5f;
    // The floor is added back whole, whatever share of it w took out above, so w affects only the
    // mean m.
    out[1] = m + gL;
    out[2] = m + gR;
}

// Lamina: out = LF, RF, C, LS, RS.
void laminaModel(float l, float r, double stageOne, double stageTwo, double wrapHumidity, int32_t wrapRears,
                 float* out) {
    // Two extraction stages: u takes the centre out of the sides, then the floors between centre
    // and sides become the fronts, and v scales what is left for the rears. With l 4, r 2, u and v
    // 0.5: c = 2, l1 = 3, r1 = 1, gL = 2, gR = 1, fronts 4 and 2, rears 4 and 1.
    float u = static_cast<float>(stageOne);
    float v = static_cast<float>(stageTwo);
    float w = static_cast<float>(wrapHumidity);
    float c = modelPairMin(r, l);
    // The centre is the third port here, while Hollow has it first; the index in out is the port
    // index.
    out[2] = c;
    float s = u * c;
    float l1 = l - s;
    float r1 = r - s;
    float gL = modelPairMin(c, l1);
    float gR = modelPairMin(c, r1);
    // The gain makes up for the level removed: it runs from 1 at humidity 0 to 3 at humidity 1.
    // The rears get the same treatment from v below.
    float e1 = u * 2.0f + 1.0f;
    out[0] = e1 * gL;
    out[1] = e1 * gR;
    float e2 = v * 2.0f + 1.0f;
    float l2 = (l1 - u * gL) * e2;
    float r2 = (r1 - u * gR) * e2;
    if (wrapRears == 0) {
        out[3] = l2;
        out[4] = r2;
        return;
    }
    // The rears are compared with the fronts after their gain, not with the raw floors. For the
    // numbers above and w 0.5: tL = min(4, 4) = 4, tR = min(1, 2) = 1, m = ((4 - 2) + (1 - 0.5)) /
    // 2 = 1.25, giving LS 5.25 and RS 2.25.
    float tL = modelPairMin(l2, e1 * gL);
    float tR = modelPairMin(r2, e1 * gR);
    float m = ((l2 - w * tL) + (r2 - w * tR)) * 0.5f;
    out[3] = m + tL;
    out[4] = m + tR;
}

// --- The two plug-ins as the tests see them ---------------------------------

struct Splitter {
    // Describes one plug-in to the shared tests, so that one test body can serve both. The name is
    // used for the registry lookup, for creating the instance and as the suffix of the test names.
    const char* className;
    // Also the number of values the model writes. Callers pass an array of five, so a splitter
    // with more outputs needs those arrays enlarged.
    uint32_t outputs;
    int32_t wrapId;
    int32_t wrapHumidityId;
    // The version text follows the humidities and the switch, so its id is derived from the size
    // of this list: 2 + 1 = 3 for Hollow, 3 + 1 = 4 for Lamina.
    std::vector<int32_t> realIds;  // every humidity, in id order
    // The model with the parameter values the host holds.
    void (*model)(const Instance& instance, float l, float r, float* out);
};

namespace hollow = quillfen::hollow4_6;
namespace lamina = quillfen::lamina4_6;

// Tests tell the splitters apart by the address of this object, so it has to be passed by pointer;
// a copy would be taken for Lamina.
const Splitter kHollow{"Hollow4_6",
                       3,
                       hollow::kWrapRears,
                       hollow::kWrapHumidity,
                       {hollow::kRearHumidity, hollow::kWrapHumidity},
                       [](const Instance& in, float l, float r, float* out) {
                           // The values are read from the host at the time of the call, so the
                           // model must run before a parameter is changed for the next block.
                           hollowModel(l, r, in.real(hollow::kRearHumidity), in.real(hollow::kWrapHumidity),
                                       in.integer(hollow::kWrapRears), out);
                       }};
// Tests treat whatever is not kHollow as this one; a third splitter would need those branches
// extended.
const Splitter kLamina{"Lamina4_6",
                       5,
                       lamina::kWrapRears,
                       lamina::kWrapHumidity,
                       {lamina::kStageOneHumidity, lamina::kStageTwoHumidity, lamina::kWrapHumidity},
                       [](const Instance& in, float l, float r, float* out) {
                           laminaModel(l, r, in.real(lamina::kStageOneHumidity), in.real(lamina::kStageTwoHumidity),
                                       in.real(lamina::kWrapHumidity), in.integer(lamina::kWrapRears), out);
                       }};

class SplitterTest : public qftest::SpectralSuite<::testing::TestWithParam<const Splitter*>> {
protected:
    // Tests about names, records and announcements do not depend on the shape, so a small default
    // is enough for them.
    std::unique_ptr<Instance> make(int32_t frames = 1, int32_t bins = 8) {
        return create(GetParam()->className, info(frames, bins));
    }

    // Compares every output of every frame and bin with the model, bit for bit.
    void expectModel(Instance& instance) {
        // The shape comes from the instance's current host information, so the comparison follows
        // a later setHostInfo. Call this after process and before the inputs are refilled, since
        // the model is fed from the instance's own input buffers.
        const HostInfo& hi = instance.hostInfo();
        float expected[5];
        for (int32_t f = 0; f < hi.frameCount; ++f) {
            for (int32_t k = 0; k < hi.binCount; ++k) {
                const float l = instance.magIn(0, f)[k];
                const float r = instance.magIn(1, f)[k];
                GetParam()->model(instance, l, r, expected);
                // The bit comparison tells 0 from -0. A failed assertion leaves this helper but
                // not the calling test, which goes on with its next step.
                for (uint32_t p = 0; p < GetParam()->outputs; ++p)
                    ASSERT_EQ(qftest::bits(instance.magOut(p, f)[k]), qftest::bits(expected[p]))
                        << "output " << p << " frame " << f << " bin " << k << " l " << l << " r " << r;
            }
        }
    }
};

// Random non-negative magnitudes, with exact zeros and equal pairs mixed in.
void fillRandomMagnitudes(Instance& instance, std::mt19937& rng) {
    // Fills both inputs in the instance's current shape, so it must follow any change of host
    // information.
    const HostInfo& hi = instance.hostInfo();
    std::uniform_real_distribution<float> magnitude(0.0f, 10.0f);
    std::uniform_int_distribution<int> special(0, 9);
    for (int32_t f = 0; f < hi.frameCount; ++f) {
        float* l = instance.magIn(0, f);
        float* r = instance.magIn(1, f);
        for (int32_t k = 0; k < hi.binCount; ++k) {
            l[k] = magnitude(rng);
            r[k] = magnitude(rng);
            // About three bins in ten get a special case: a silent side, which leaves no common
            // part, or equal sides, where the root is zero. Both values are drawn beforehand, so
            // the special cases do not shift the random sequence.
            switch (special(rng)) {
                case 0: r[k] = 0.0f; break;
                case 1: l[k] = 0.0f; break;
                case 2: r[k] = l[k]; break;
                default: break;
            }
        }
    }
}

TEST_P(SplitterTest, RegisteredWithItsTexts) {
    const std::string name = GetParam()->className;
    // Drops the three characters of the "4_6" suffix, so a class name with a longer version would
    // need another cut.
    const std::string shown = name.substr(0, name.size() - 3) + " 4.6";  // "Hollow 4.6"
    qftest::expectRegistryRow(*library, name, name, "Spectral\tMagnitude\t" + shown);
}

TEST_P(SplitterTest, HostNamesThePortsFromTheAudioLists) {
    auto instance = make();
    const std::vector<std::string> inputs{"L", "R"};
    // The order is the port order and must match the order in which the models fill out.
    const std::vector<std::string> outputs = GetParam()->outputs == 3
                                                 ? std::vector<std::string>{"C", "LS", "RS"}
                                                 : std::vector<std::string>{"LF", "RF", "C", "LS", "RS"};
    EXPECT_EQ(instance->inputNames(), inputs);
    EXPECT_EQ(instance->outputNames(), outputs);
    EXPECT_EQ(instance->count(PortKind::Magnitude, false), 2u);
    EXPECT_EQ(instance->count(PortKind::Magnitude, true), GetParam()->outputs);
    for (PortKind kind : {PortKind::Audio, PortKind::Midi, PortKind::Frequency})
        for (bool output : {false, true}) EXPECT_EQ(instance->count(kind, output), 0u);

    // Asked for fewer names, the plug-in writes only those slots.
    std::vector<char> slots(128 * 4, 'x');
    // One slot of 128 bytes is requested. The filler at byte 128, the start of the second slot,
    // shows whether the plug-in went past the count.
    int32_t wanted = 1;
    instance->dispatch(GetOutputNames, slots.data(), &wanted);
    EXPECT_STREQ(slots.data(), outputs[0].c_str());
    EXPECT_EQ(slots[128], 'x');

    // Asked for more, it writes every name it lists, in kind order: the audio
    // names, the passthrough names, the magnitude names again; no slot after.
    auto listed = [&](int32_t opcode) {
        // Sixteen slots exceed the longest list, Lamina's outputs with 5 + 2 + 5 = 12 names, so
        // untouched filler marks the end. This relies on no name starting with a lower-case x.
        std::vector<char> many(128 * 16, 'x');
        int32_t asked = 16;
        instance->dispatch(opcode, many.data(), &asked);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < 16 && many[128 * i] != 'x'; ++i) names.emplace_back(many.data() + 128 * i);
        return names;
    };
    std::vector<std::string> allInputs = inputs, allOutputs = outputs;
    allInputs.insert(allInputs.end(), {"Passthrough MIDI in", "Passthrough frequency in", "L", "R"});
    allOutputs.insert(allOutputs.end(), {"Passthrough MIDI out", "Passthrough frequency out"});
    allOutputs.insert(allOutputs.end(), outputs.begin(), outputs.end());
    EXPECT_EQ(listed(GetInputNames), allInputs);
    EXPECT_EQ(listed(GetOutputNames), allOutputs);
}

TEST_P(SplitterTest, ParameterRecordsCarryExactlyTheirFields) {
    auto instance = make();
    using qftest::realRecord;
    // The switch sits between the humidities, at id 1 for Hollow and id 2 for Lamina, and the
    // version text comes last.
    if (GetParam() == &kHollow) {
        qftest::expectParameterRecords(*instance, {realRecord(0, "Rear Humidity", 1.0, "1 = 100%", 2, 0.0, 1.0),
                                                   qftest::switchRecord(1, "Wrap Rears"),
                                                   realRecord(2, "Wrap Humidity", 1.0, "1 = 100%", 2, 0.0, 1.0),
                                                   qftest::textRecord(3, "\nVersion:")});
    } else {
        qftest::expectParameterRecords(*instance, {realRecord(0, "Stage One Humidity", 1.0, "1 = 100%", 2, 0.0, 1.0),
                                                   realRecord(1, "Stage Two Humidity", 1.0, "1 = 100%", 2, 0.0, 1.0),
                                                   qftest::switchRecord(2, "Wrap Rears"),
                                                   realRecord(3, "Wrap Humidity", 1.0, "1 = 100%", 2, 0.0, 1.0),
                                                   qftest::textRecord(4, "\nVersion:")});
    }
    // No parameter has list items.
    qftest::expectNoListItems(*instance, {-1, 0, 1, 2, 3, 4, 5, 6});
}

TEST_P(SplitterTest, InitWritesTheVersionAndDisablesWrapHumidity) {
    qftest::BareHost bare(*library, GetParam()->className, info(1, 4));
    const auto& calls = bare.calls();
    const int32_t versionId = static_cast<int32_t>(GetParam()->realIds.size()) + 1;
    // The wrapper ends the test if the helper fails fatally, before calls[0] is read further down.
    ASSERT_NO_FATAL_FAILURE(qftest::expectVersionThenDisabled(calls, versionId, GetParam()->wrapHumidityId));

    // The host's set-up then reports every default; the switch stays 0, so
    // the control stays disabled.
    auto instance = make();
    EXPECT_FALSE(instance->enabled(GetParam()->wrapHumidityId));
    EXPECT_EQ(instance->text(versionId), calls[0].text);
}

// One announcement per switch change to 0 or 1, none otherwise; reads only
// of the changed parameter.
TEST_P(SplitterTest, WrapSwitchAnnouncesItsStateOncePerChange) {
    auto instance = make();
    const int32_t wrap = GetParam()->wrapId;
    const int32_t humidity = GetParam()->wrapHumidityId;
    struct Step {
        bool isSwitch;
        int32_t value;  // switch value, or the humidity id to change
        int announced;  // -1 none, else the enabled flag sent
    };
    // The plug-in compares with the last switch value, not with the last state it announced: 0, 2,
    // 0 announces 0 again although the control was already disabled, and 1, -3, 1 announces 1
    // again. Values other than 0 and 1 are remembered silently.
    const std::vector<Step> steps{
        {true, 1, 1},  {true, 1, -1}, {false, 0, -1}, {true, 0, 0}, {true, 0, -1},  {true, 2, -1},
        {true, 2, -1}, {true, 0, 0},  {true, 2, -1},  {true, 1, 1}, {true, -3, -1}, {true, 1, 1},
    };
    // Logging starts after set-up, so the calls made while the defaults were reported stay out of
    // the first step.
    instance->setLogging(true);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        std::vector<HostCall> expected;
        if (s.isSwitch) {
            instance->setInt(wrap, s.value);
            expected.push_back(qftest::hostCall(GetParamInt, wrap, 0.0, s.value));
        } else {
            // A humidity change must cause one read of that humidity and no read of the switch.
            for (int32_t id : GetParam()->realIds) {
                instance->setReal(id, 0.25);
                expected.push_back(qftest::hostCall(GetParamReal, id, 0.25));
            }
        }
        // The announcement is expected after the read, since the log is compared in order.
        if (s.announced >= 0) expected.push_back(qftest::hostCall(SetParamEnabled, humidity, 0.0, s.announced));
        const auto log = instance->takeLog();
        // Fatal, because the loop below indexes both lists by the length of the log.
        ASSERT_EQ(log.size(), expected.size());
        for (std::size_t c = 0; c < log.size(); ++c) {
            EXPECT_EQ(log[c].opcode, expected[c].opcode);
            EXPECT_EQ(log[c].id, expected[c].id);
            EXPECT_EQ(log[c].real, expected[c].real);
            EXPECT_EQ(log[c].integer, expected[c].integer);
        }
        if (s.announced >= 0) {
            EXPECT_EQ(instance->enabled(humidity), s.announced == 1);
        }
    }
    // Ids without a parameter read nothing and announce nothing.
    instance->parameterChanged(GetParam()->wrapHumidityId + 1);
    // This id lies far outside the records, while the one before it belongs to the version text;
    // neither may cause a host call.
    instance->parameterChanged(99);
    EXPECT_TRUE(instance->takeLog().empty());
}

TEST_P(SplitterTest, EveryOutputMatchesTheModelBitForBit) {
    auto instance = make(4, 1025);
    std::mt19937 rng(20261231);
    std::uniform_real_distribution<double> humidity(0.0, 1.0);
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // The first trial uses full humidity, the default; later ones draw from the whole range.
        // The fixed seed makes a failing trial repeatable.
        for (int32_t id : GetParam()->realIds) instance->setReal(id, trial == 0 ? 1.0 : humidity(rng));
        // Wrap is on in trials 1, 4, 7 and 10 through this line. Trial 5 is set to 0 here and then
        // to 7 below, so it goes from off to a non-zero value other than 1.
        instance->setInt(GetParam()->wrapId, trial % 3 == 2 ? 0 : trial % 3);  // off, on, off, ...
        if (trial == 5) instance->setInt(GetParam()->wrapId, 7);               // any non-zero is on
        fillRandomMagnitudes(*instance, rng);
        qftest::processWithoutHostCalls(*instance);
        expectModel(*instance);
    }
}

TEST_P(SplitterTest, NonFiniteInputsPassIntoTheOutputs) {
    auto instance = make(1, 6);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Read together with r below, the bins put infinity and NaN on either side, then negative
    // infinity, then a finite pair with a negative value. In the model infinity and 1 give a NaN
    // centre (infinity minus infinity), negative infinity and 1 give negative infinity, and 3 and
    // -1 give -1.
    const float l[6] = {inf, 1.0f, nan, 2.0f, -inf, 3.0f};
    const float r[6] = {1.0f, inf, 1.0f, nan, 1.0f, -1.0f};
    for (int wrap : {0, 1}) {
        instance->setInt(GetParam()->wrapId, wrap);
        for (int k = 0; k < 6; ++k) {
            instance->magIn(0, 0)[k] = l[k];
            instance->magIn(1, 0)[k] = r[k];
        }
        // The marker makes an output the plug-in skipped distinguishable from a NaN it computed.
        qftest::prefillOutputs(*instance);
        instance->process();
        float expected[5];
        for (int k = 0; k < 6; ++k) {
            GetParam()->model(*instance, l[k], r[k], expected);
            for (uint32_t p = 0; p < GetParam()->outputs; ++p) {
                const float got = instance->magOut(p, 0)[k];
                EXPECT_FALSE(qftest::isUnwritten(got));
                // NaNs are compared as a class because their sign and payload are not fixed by the
                // formulas; other results must still match in their bits.
                if (std::isnan(expected[p])) EXPECT_TRUE(std::isnan(got)) << "bin " << k << " output " << p;
                else EXPECT_EQ(qftest::bits(got), qftest::bits(expected[p])) << "bin " << k << " output " << p;
            }
        }
    }
}

TEST_P(SplitterTest, NoFramesOrNoBinsWriteNothing) {
    auto instance = make(2, 16);
    for (auto [frames, bins] : {std::pair{0, 16}, std::pair{2, 0}, std::pair{0, 0}}) {
        instance->setHostInfo(info(frames, bins));
        // The buffers keep room for 2 frames of 16 bins whatever is announced, so a block that
        // ignores a zero count shows up as written values.
        qftest::SpectralBuffers in(2, 2, 16), out(GetParam()->outputs, 2, 16);
        in.fill(0, 1.0f);
        in.fill(1, 1.0f);
        instance->processRaw(nullptr, nullptr, nullptr, in.get(), out.get());
        EXPECT_EQ(out.written(), 0u) << frames << " frames, " << bins << " bins";
    }
}

TEST_P(SplitterTest, SecondHostInfoReshapesTheNextBlock) {
    auto instance = make(1, 1025);
    instance->setInt(GetParam()->wrapId, 1);
    // The bin count shrinks while the frame count grows, so a plug-in holding on to either old
    // number fails: a stale frame count would leave frames 1 and 2 unwritten.
    instance->setHostInfo(info(3, 17));
    std::mt19937 rng(7);
    fillRandomMagnitudes(*instance, rng);
    qftest::prefillOutputs(*instance);
    instance->process();
    expectModel(*instance);

    // Nothing is written past the 17 announced bins of the 3 frames.
    qftest::SpectralBuffers in(2, 3, 17), out(GetParam()->outputs, 3, 17);
    in.fill(0, 2.0f);
    in.fill(1, 2.0f);
    instance->processRaw(nullptr, nullptr, nullptr, in.get(), out.get());
    // 153 values for Hollow and 255 for Lamina: the full announced shape, with the guards then
    // checked for writes beyond it.
    EXPECT_EQ(out.written(), 3u * 17u * GetParam()->outputs);
    EXPECT_TRUE(out.guardsIntact());
}

// Before the host has reported any change the humidities are 0 and wrap is
// off: the centre is the common floor, the rears are the inputs.
TEST_P(SplitterTest, BeforeAnyChangeTheMembersHoldTheirConstructionValues) {
    qftest::BareHost bare(*library, GetParam()->className, info(2, 64));
    qftest::SpectralBuffers in(2, 2, 64), out(GetParam()->outputs, 2, 64);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> magnitude(0.0f, 10.0f);
    for (std::size_t p = 0; p < 2; ++p) in.fill(p, [&](std::size_t, std::size_t) { return magnitude(rng); });
    // Set after the random fill, which would otherwise overwrite it. This bin is checked against
    // plain numbers, independent of the model: floor 2, rears 4 and 2.
    in.at(0, 0, 0) = 4.0f;
    in.at(1, 0, 0) = 2.0f;
    bare.process(nullptr, in.get(), out.get());
    EXPECT_TRUE(out.guardsIntact());
    // Hides the namespace alias of the same name for the rest of this test.
    const bool hollow = GetParam() == &kHollow;
    const int c = hollow ? 0 : 2, ls = hollow ? 1 : 3, rs = hollow ? 2 : 4;
    EXPECT_EQ(out.at(c, 0, 0), 2.0f);
    EXPECT_EQ(out.at(ls, 0, 0), 4.0f);
    EXPECT_EQ(out.at(rs, 0, 0), 2.0f);
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < 64; ++k) {
            const float l = in.at(0, f, k), r = in.at(1, f, k);
            float expected[5];
            if (hollow) hollowModel(l, r, 0.0, 0.0, 0, expected);
            else laminaModel(l, r, 0.0, 0.0, 0.0, 0, expected);
            for (uint32_t p = 0; p < GetParam()->outputs; ++p)
                ASSERT_EQ(qftest::bits(out.at(p, f, k)), qftest::bits(expected[p])) << p << " " << f << " " << k;
            // With humidity 0 nothing is subtracted and Lamina's rear gain is 1, so the inputs
            // come through exactly.
            EXPECT_EQ(out.at(ls, f, k), l);
            EXPECT_EQ(out.at(rs, f, k), r);
        }
}

// The class name serves as the test name suffix; gtest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Splitters, SplitterTest, ::testing::Values(&kHollow, &kLamina),
                         [](const auto& info) { return std::string(info.param->className); });

// --- Worked examples, exact in single precision -----------------------------

struct Example {
    const char* what;
    float l, r;
    // Hollow has a single stage and leaves humidityB unread; its rows pass 0.
    double humidityA, humidityB, wrapHumidity;  // Hollow: rear, -, wrap; Lamina: u, v, w
    int32_t wrapRears;
    // Indexed by output port, so a row needs as many entries as the splitter has outputs.
    std::vector<float> expected;  // Hollow: C, LS, RS; Lamina: LF, RF, C, LS, RS
};

void runExamples(const Splitter& splitter, const std::vector<Example>& examples) {
    Library library(qftest::corvelBundleUnderTest());
    HostInfo hi = quillfen::host::makeHostInfo(512, 48000.0, 2048, 4, 1);
    hi.binCount = 1;
    auto instance = library.create(library.find(splitter.className)->uniqueId, hi);
    // One instance serves the whole list, so every row sets the switch and each humidity its
    // splitter has; otherwise a value from the row before would carry over.
    for (const Example& e : examples) {
        SCOPED_TRACE(e.what);
        if (&splitter == &kHollow) {
            instance->setReal(hollow::kRearHumidity, e.humidityA);
            instance->setReal(hollow::kWrapHumidity, e.wrapHumidity);
        } else {
            instance->setReal(lamina::kStageOneHumidity, e.humidityA);
            instance->setReal(lamina::kStageTwoHumidity, e.humidityB);
            instance->setReal(lamina::kWrapHumidity, e.wrapHumidity);
        }
        instance->setInt(splitter.wrapId, e.wrapRears);
        instance->magIn(0, 0)[0] = e.l;
        instance->magIn(1, 0)[0] = e.r;
        qftest::prefillOutputs(*instance);
        instance->process();
        // Exact equality works because the rows use values that single precision holds exactly.
        for (uint32_t p = 0; p < splitter.outputs; ++p)
            EXPECT_EQ(instance->magOut(p, 0)[0], e.expected[p]) << "output " << p;
    }
}

TEST(HollowExamples, ExactResults) {
    // The humidities 0.7 and 0.3 are not exact in binary, but they appear only where one side is
    // zero: the floors are then 0 and the humidity drops out, leaving 5 / 2 = 2.5 on both rears
    // with wrap on.
    runExamples(kHollow, {
                             {"l 4 r 2, rear 0.5, wrap off", 4, 2, 0.5, 0, 1.0, 0, {2, 3, 1}},
                             {"l 4 r 2, rear 0.5, wrap on at 0.5", 4, 2, 0.5, 0, 0.5, 1, {2, 3.25f, 2.25f}},
                             {"equal inputs 3, rear 0.5", 3, 3, 0.5, 0, 1.0, 0, {3, 1.5f, 1.5f}},
                             {"right side zero, wrap off", 5, 0, 0.7, 0, 1.0, 0, {0, 5, 0}},
                             {"right side zero, wrap on", 5, 0, 0.7, 0, 0.3, 1, {0, 2.5f, 2.5f}},
                             {"rear 1, l 3 r 1", 3, 1, 1.0, 0, 1.0, 0, {1, 2, 0}},
                             {"wrap on at 0: (l1 + r1)/2 + floor", 4, 2, 0.5, 0, 0.0, 1, {2, 4, 3}},
                         });
}

TEST(LaminaExamples, ExactResults) {
    // At the defaults the first stage gives c = 2, l1 = 2, r1 = 0 and a front gain of 3, so the
    // fronts are 6 and 0. Removing the whole floor then leaves nothing for the rears.
    runExamples(kLamina, {
                             {"l 4 r 2, u v 0.5, wrap off", 4, 2, 0.5, 0.5, 1.0, 0, {4, 2, 2, 4, 1}},
                             {"l 4 r 2, u v 0.5, wrap on at 0.5", 4, 2, 0.5, 0.5, 0.5, 1, {4, 2, 2, 5.25f, 2.25f}},
                             {"all humidities 0", 4, 2, 0.0, 0.0, 0.0, 0, {2, 2, 2, 4, 2}},
                             {"u v 1 (the defaults)", 4, 2, 1.0, 1.0, 1.0, 0, {6, 0, 2, 0, 0}},
                             {"equal inputs 3, u 0, v 1", 3, 3, 0.0, 1.0, 1.0, 0, {3, 3, 3, 9, 9}},
                         });
}

// Changing Wrap Humidity alone reaches the next block, the switch untouched.
TEST(LaminaExamples, WrapHumidityAloneTakesEffect) {
    // Both rows keep the switch at 1 and the stage humidities at 0.5, so the second result can
    // differ only through the new wrap humidity.
    runExamples(kLamina, {
                             {"wrap on at 0.5", 4, 2, 0.5, 0.5, 0.5, 1, {4, 2, 2, 5.25f, 2.25f}},
                             // m = ((4 - 4) + (1 - 1)) * 0.5 = 0: LS = tL, RS = tR.
                             {"wrap on at 1", 4, 2, 0.5, 0.5, 1.0, 1, {4, 2, 2, 4, 1}},
                         });
}

}  // namespace
