// SPDX-License-Identifier: GPL-3.0-or-later
// EvenSweep4_6 through the built Corvel 4.6 library and the host layer:
// registry row, ports, records, init, the panning law's worked figures, its
// corner cases, and a bit-for-bit comparison with a model of the law.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "EvenSweep4_6Description.h"
#include "PluginChecks.h"
#include "Registry.h"
#include "TestSupport.h"
#include "Version.h"

using namespace plogue::biduleSDK;
using quillfen::host::Instance;
using quillfen::host::Library;

namespace {

constexpr char kId[] = QUILLFEN_UNIQUE_ID("EvenSweep4_6");
using quillfen::Parameter, quillfen::findParameter, quillfen::evensweep4_6::kDescription;
using quillfen::evensweep4_6::kPan, quillfen::evensweep4_6::kAngleLF, quillfen::evensweep4_6::kAngleRF,
    quillfen::evensweep4_6::kAngleC, quillfen::evensweep4_6::kAngleLS, quillfen::evensweep4_6::kAngleRS,
    quillfen::evensweep4_6::kVersion;
enum Out { LF, RF, C, LS, RS };  // output order
using Gains = std::array<float, 5>;

// Every id of the description, in record order, then two it does not have.
std::vector<int32_t> idsAndTwoUnknown() {
    std::vector<int32_t> ids;
    int32_t highest = 0;
    for (const Parameter& row : kDescription.parameters) {
        ids.push_back(row.id);
        highest = std::max(highest, row.id);
    }
    ids.push_back(highest + 1);
    ids.push_back(-1);
    return ids;
}

// Angles in degrees, in parameter terms.
struct Angles {
    double pan;
    double lf = 45.0, rf = 315.0, c = 0.0, ls = 120.0, rs = 240.0;
};

// The panning law, step by step: single precision except the operations with
// the four constants, which run in double and are rounded back.
Gains modelGains(const Angles& a, Gains previous) {
    const float p = static_cast<float>(a.pan);
    float q;
    if (p >= 0.0f) {
        const double mapped = 359.99 - static_cast<double>(p);
        q = static_cast<float>(mapped);
    } else {
        q = -p;
    }
    auto toRadians = [](double degrees) {
        const float single = static_cast<float>(degrees);
        const double r = static_cast<double>(single) * 0.0174532;
        return static_cast<float>(r);
    };
    const float qR = toRadians(static_cast<double>(q));
    const float lfR = toRadians(a.lf), rfR = toRadians(a.rf), cR = toRadians(a.c), lsR = toRadians(a.ls),
                rsR = toRadians(a.rs);
    const float cW = static_cast<float>(static_cast<double>(cR) + 6.283);
    auto set = [&](float lo, float hi, Out cosOut, Out sinOut) {
        const float ratio = (qR - lo) / (hi - lo);
        const float t = static_cast<float>(static_cast<double>(ratio) * 1.571);
        Gains g{};
        g[cosOut] = static_cast<float>(std::cos(static_cast<double>(t)));
        g[sinOut] = static_cast<float>(std::sin(static_cast<double>(t)));
        return g;
    };
    Gains g = previous;
    if (qR >= rfR) g = set(rfR, cW, RF, C);
    if (cR <= qR && qR < lfR) g = set(cR, lfR, C, LF);
    if (lfR <= qR && qR < lsR) g = set(lfR, lsR, LF, LS);
    if (lsR <= qR && qR < rsR) g = set(lsR, rsR, LS, RS);
    if (rsR <= qR && qR < rfR) g = set(rsR, rfR, RS, RF);
    return g;
}

class EvenSweep : public ::testing::Test {
protected:
    Library library{qftest::kCorvelBundle};
    std::unique_ptr<Instance> panner = library.create(kId, quillfen::host::makeHostInfo(37));

    void setAngles(const Angles& a) {
        panner->setReal(kPan, a.pan);
        panner->setReal(kAngleLF, a.lf);
        panner->setReal(kAngleRF, a.rf);
        panner->setReal(kAngleC, a.c);
        panner->setReal(kAngleLS, a.ls);
        panner->setReal(kAngleRS, a.rs);
    }

    // One block of `x` (blockSize samples); outputs prefilled with the marker.
    std::array<std::vector<float>, 5> run(const std::vector<float>& x) {
        std::copy(x.begin(), x.end(), panner->audioIn(0));
        qftest::prefillOutputs(*panner);
        panner->process();
        std::array<std::vector<float>, 5> out;
        for (uint32_t k = 0; k < 5; ++k) out[k].assign(panner->audioOut(k), panner->audioOut(k) + x.size());
        return out;
    }

    // The gains in use: a block of ones gives them as samples, every sample alike.
    Gains gains() {
        const auto out = run(std::vector<float>(static_cast<std::size_t>(panner->hostInfo().blockSize), 1.0f));
        Gains g{};
        for (uint32_t k = 0; k < 5; ++k) {
            g[k] = out[k][0];
            for (float s : out[k]) EXPECT_EQ(qftest::bits(s), qftest::bits(g[k])) << "output " << k;
        }
        return g;
    }
};

void expectGains(const Gains& got, const Gains& want, const std::string& what) {
    for (int k = 0; k < 5; ++k) EXPECT_EQ(qftest::bits(got[k]), qftest::bits(want[k])) << what << ", output " << k;
}

TEST_F(EvenSweep, RegistryRowPortsRecordsAndInit) {
    ASSERT_NO_FATAL_FAILURE(qftest::expectRegistryRow(library, "EvenSweep4_6", "Even Sweep 4.6",
                                                      "Mixing\tSurround\tEven Sweep 4.6"));
    EXPECT_EQ(library.find("EvenSweep4_6")->uniqueId, kId);

    EXPECT_EQ(panner->inputNames(), (std::vector<std::string>{"audio in"}));
    EXPECT_EQ(panner->outputNames(), (std::vector<std::string>{"LF", "RF", "C", "LS", "RS"}));
    for (PortKind kind : {PortKind::Midi, PortKind::Frequency, PortKind::Magnitude})
        for (bool output : {false, true}) EXPECT_EQ(panner->count(kind, output), 0u);

    const std::vector<qftest::ExpectedRecord> expected = {
        {0, "Pan Angle", Real, 1, 1, 1, 0.0, 0, "degrees", 2, -180.0, 180.0},
        {2, "LF Speaker Angle", Real, 1, 1, 1, 45.0, 0, "degrees", 2, 0.0, 360.0},
        {3, "RF Speaker Angle", Real, 1, 1, 1, 315.0, 0, "degrees", 2, 0.0, 360.0},
        {4, "C Speaker Angle", Real, 1, 1, 1, 0.0, 0, "degrees", 2, 0.0, 360.0},
        {5, "LS Speaker Angle", Real, 1, 1, 1, 120.0, 0, "degrees", 2, 0.0, 360.0},
        {6, "RS Speaker Angle", Real, 1, 1, 1, 240.0, 0, "degrees", 2, 0.0, 360.0},
        {1, "Speaker Angles:", Text, 8, 0, 0},
        {7, "\nVersion:", Text, 8, 0, 0},
    };
    for (unsigned char guard : {0x00, 0xC3})
        qftest::expectRecords(qftest::exchangeRecords(*panner, guard), expected, guard);
    for (int32_t id : idsAndTwoUnknown()) {
        std::vector<char> slots(kNameSlotSize, 'g');
        panner->dispatch(GetListItems, slots.data(), &id);
        EXPECT_EQ(slots, std::vector<char>(kNameSlotSize, 'g')) << "id " << id;
    }

    qftest::expectCalls(qftest::hostCallsDuring(*panner, [&] { panner->dispatch(Init); }),
                        {{SetParamText, kVersion, 0, quillfen::kVersionText}}, "init");
}

// A change of a Real parameter (the pan and speaker angles) is read back
// once; the heading, the version line and unknown ids read nothing. process
// never calls the host.
TEST_F(EvenSweep, ParameterChangesReadOnlyTheirOwnValue) {
    for (int32_t id : idsAndTwoUnknown()) {
        const auto calls = qftest::hostCallsDuring(*panner, [&] { panner->parameterChanged(id); });
        const Parameter* row = findParameter(kDescription, id);
        if (row == nullptr || row->type != Real) {
            EXPECT_TRUE(calls.empty()) << id;
            continue;
        }
        ASSERT_EQ(calls.size(), 1u) << id;
        EXPECT_EQ(calls[0].opcode, GetParamReal);
        EXPECT_EQ(calls[0].id, id);
    }
    EXPECT_TRUE(qftest::hostCallsDuring(*panner, [&] { gains(); }).empty());
}

// The worked figures with the default speakers. The two outputs of the
// matching pair must lie within one unit of the last place of the figure
// given (four or five places); the other three are exactly zero. The exact
// values come from the model.
TEST_F(EvenSweep, WorkedFiguresWithTheDefaultSpeakers) {
    struct Case {
        double pan;
        Out cosOut, sinOut;
        float cosFigure, sinFigure;
        double unit;  // one unit of the last place given
    };
    const Case cases[] = {
        {0.0, RF, C, -0.0002f, 1.0000f, 1e-4},
        {-45.0, LF, LS, 1.0f, 0.0f, 0.0},  // at the pair's start: cos 0 and sin 0, exactly
        {45.0, RS, RF, 0.0000f, 1.0000f, 1e-4},
        {-90.0, LF, LS, 0.5877f, 0.8091f, 1e-4},
        {90.0, RS, RF, 0.8091f, 0.5877f, 1e-4},
        {180.0, LS, RS, 0.70713f, 0.70709f, 1e-5},
        {-180.0, LS, RS, 0.70704f, 0.70718f, 1e-5},
        {-22.5, C, LF, 0.70704f, 0.70718f, 1e-5},
    };
    for (const Case& c : cases) {
        setAngles({c.pan});
        const Gains got = gains();
        const std::string what = "pan " + std::to_string(c.pan);
        for (int k = 0; k < 5; ++k) {
            if (k == c.cosOut) EXPECT_NEAR(got[k], c.cosFigure, c.unit) << what << ", cos output " << k;
            else if (k == c.sinOut) EXPECT_NEAR(got[k], c.sinFigure, c.unit) << what << ", sin output " << k;
            else EXPECT_EQ(qftest::bits(got[k]), 0u) << what << ", output " << k;
        }
        expectGains(got, modelGains({c.pan}, {}), what);
    }
    setAngles({0.0});
    EXPECT_LT(gains()[RF], 0.0f) << "pan 0: the RF gain is a tiny negative number";
    setAngles({180.0});
    const Gains right = gains();
    setAngles({-180.0});
    EXPECT_NE(gains(), right) << "pan 180 and -180 differ";
}

// Right after construction every angle member is 0.0, whatever the records'
// defaults: pair 1 then matches, and only RF and C carry signal. Driven by a
// bare host that reports no parameter at all.
TEST_F(EvenSweep, AnglesAreZeroAfterConstruction) {
    HostCallback silentHost{[](HostCallback*, int32_t, int32_t, void*) -> int32_t { return 0; }};
    PluginHandle* h = library.exports().newInstance(kId, &silentHost);
    ASSERT_NE(h, nullptr);
    HostInfo info = quillfen::host::makeHostInfo(20);
    h->dispatch(h, SetHostInfo, &info, nullptr);
    h->dispatch(h, Init, nullptr, nullptr);
    std::vector<float> in(20, 1.0f);
    std::vector<std::vector<float>> out(5, std::vector<float>(20, qftest::unwrittenMarker()));
    float* inPtr = in.data();
    float* outPtrs[5] = {out[0].data(), out[1].data(), out[2].data(), out[3].data(), out[4].data()};
    h->process(h, &inPtr, outPtrs, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    library.exports().deleteInstance(h);
    const Gains want = modelGains({0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, {});
    for (int k = 0; k < 5; ++k)
        for (float s : out[k]) EXPECT_EQ(qftest::bits(s), qftest::bits(want[k])) << "output " << k;
    EXPECT_NE(want[RF], 0.0f);
    EXPECT_NE(want[C], 0.0f);
}

TEST_F(EvenSweep, AllSpeakersAtZeroFeedOnlyRightFrontAndCentre) {
    for (double pan : {-180.0, -90.0, -1.0, 0.0, 0.5, 45.0, 179.0, 180.0}) {
        const Angles a{pan, 0.0, 0.0, 0.0, 0.0, 0.0};
        setAngles(a);
        const Gains got = gains();
        expectGains(got, modelGains(a, {}), "pan " + std::to_string(pan));
        EXPECT_EQ(got[LF], 0.0f);
        EXPECT_EQ(got[LS], 0.0f);
        EXPECT_EQ(got[RS], 0.0f);
        EXPECT_NE(got[RF], 0.0f);
        EXPECT_NE(got[C], 0.0f);
    }
}

// With every speaker at 360 no pair can match: the gains of the last match
// stay. A block of length 0 still computes and stores the gains, and writes
// no sample.
TEST_F(EvenSweep, GainsPersistWhenNoPairMatchesAndEmptyBlocksStillComputeThem) {
    setAngles({-90.0});
    const Gains before = gains();
    panner->setHostInfo(quillfen::host::makeHostInfo(0));
    panner->setReal(kPan, 90.0);
    std::vector<float> in(8, 1.0f);
    std::vector<std::vector<float>> out(5, std::vector<float>(8, qftest::unwrittenMarker()));
    float* inPtr = in.data();
    float* outPtrs[5] = {out[0].data(), out[1].data(), out[2].data(), out[3].data(), out[4].data()};
    panner->processRaw(&inPtr, outPtrs, nullptr, nullptr, nullptr);
    for (const auto& o : out)
        for (float s : o) EXPECT_TRUE(qftest::isUnwritten(s));
    panner->setHostInfo(quillfen::host::makeHostInfo(37));
    for (int32_t id = kAngleLF; id <= kAngleRS; ++id) panner->setReal(id, 360.0);
    panner->setReal(kPan, -30.0);
    const Gains after = gains();
    expectGains(after, modelGains({90.0}, {}), "gains of the empty block's pan 90 kept");
    EXPECT_NE(after, before);
}

// Speakers out of order: pan 100 degrees left lies in pair 3 (LF 45 .. LS 120)
// and in pair 5 (RS 30 .. RF 315); the later pair wins.
TEST_F(EvenSweep, TheLastMatchingPairWins) {
    const Angles a{-100.0, 45.0, 315.0, 0.0, 120.0, 30.0};
    setAngles(a);
    const Gains got = gains();
    expectGains(got, modelGains(a, {}), "out of order");
    EXPECT_EQ(got[LF], 0.0f);
    EXPECT_EQ(got[LS], 0.0f);
    EXPECT_NE(got[RS], 0.0f);
    EXPECT_NE(got[RF], 0.0f);
}

TEST_F(EvenSweep, SilenceStaysSilence) {
    for (double pan : {-180.0, -22.5, 0.0, 90.0}) {
        setAngles({pan});
        for (const auto& o : run(std::vector<float>(37, 0.0f)))
            for (float s : o) EXPECT_EQ(s, 0.0f) << "pan " << pan;
    }
}

// Random angles in range, random pans and signals, block lengths around the
// vector chunk: every output sample equals the model's product bit for bit.
TEST_F(EvenSweep, MatchesTheModelBitForBit) {
    std::mt19937 rng(46);
    std::uniform_real_distribution<double> pan(-180.0, 180.0), speaker(0.0, 360.0);
    std::uniform_real_distribution<float> sample(-1.5f, 1.5f);
    std::uniform_int_distribution<int> length(0, 70);
    Gains model{};
    for (int step = 0; step < 300; ++step) {
        Angles a{pan(rng)};
        if (step % 3 != 0) a = {pan(rng), speaker(rng), speaker(rng), speaker(rng), speaker(rng), speaker(rng)};
        setAngles(a);
        const int n = length(rng);
        panner->setHostInfo(quillfen::host::makeHostInfo(n));
        std::vector<float> x(static_cast<std::size_t>(n));
        for (float& s : x) s = sample(rng);
        const auto out = run(x);
        model = modelGains(a, model);
        for (int k = 0; k < 5; ++k)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(qftest::bits(out[k][i]), qftest::bits(model[k] * x[i]))
                    << "step " << step << ", output " << k << ", i " << i;
    }
}

}  // namespace
