// SPDX-License-Identifier: GPL-3.0-or-later
// Veer4_6 driven through the built Corvel 4.6 library and our host layer:
// ports, records, the direct weight it shows, the worked examples, the index
// bound for large or non-finite frequency differences, and every output of
// process against a plain model of the formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Veer4_6Description.h"
#include "SpectralSupport.h"
#include "TestSupport.h"
#include "UpmixRecords.h"

namespace {

using namespace plogue::biduleSDK;
using qftest::expectFigure;
using qftest::sameFloat;
using quillfen::host::Instance;
using quillfen::host::Library;

// Parameter ids, from the description.
using quillfen::veer4_6::kDepth, quillfen::veer4_6::kCenterWidth, quillfen::veer4_6::kFrontWidth,
    quillfen::veer4_6::kRearWidth, quillfen::veer4_6::kMode;
// This id belongs to the "Speaker Angles:" text record; the five angle values themselves have ids
// 6 to 10.
constexpr int32_t kAnglesText = quillfen::veer4_6::kSpeakerAngles;
// Unscoped, so that the names index arrays and port numbers directly. The order must stay that of
// the magnitude ports, as the same value picks M[LF], out[LF] and magOut(LF, f).
enum : int { LF, RF, C, LS, RS };

// --- Independent model, written from the formulas --------------------------

float modelScale(const HostInfo& hi) {
    // Both operands become double before the division; as integers, 4 / 1024 would give 0. With
    // the default host information the steps are 0.00390625, then 172.265625, then 1 / 258.3984375
    // = 0.00386999.
    double perFft = double(hi.overlap) / double(hi.fftSize);
    double hop = perFft * hi.sampleRate;
    // The work stays in double until this one rounding to single. Rounding an intermediate value
    // could change the last bit of the scale, and the bit-exact comparisons with it.
    return float(1.0 / (hop * 1.5));
}

// Sine and cosine tables plus the values fixed for one comparison. bin() turns a frequency
// difference into a table index through index(), then mixes five magnitudes with the two weights
// found there. Single precision and the written order of operations are part of the model, since
// results are compared bit for bit.
struct VeerModel {
    float sinT[361], cosT[361];
    float scale;
    // Half the Depth in degrees, subtracted from 90 to give the index factor: Depth 0 gives 90,
    // Depth 90 gives 45, Depth 180 gives 0.
    float halfDepth;
    int32_t mode;

    // The tables do not depend on the arguments. The scale does, so a model must be built from the
    // host information of the last Init, which may differ from the current shape.
    VeerModel(const HostInfo& initInfo, double depth, int32_t modeItem)
        : scale(modelScale(initInfo)), halfDepth(float(depth * 0.5)), mode(modeItem) {
        for (int i = 0; i <= 360; ++i) {
            // The angle is rounded to single before the sine and cosine are taken in double. Entry
            // 34 is 0.595 rad, with cosine 0.82815 and sine 0.56051.
            float x = float(double(i) * 0.0175);
            sinT[i] = float(std::sin(double(x)));
            cosT[i] = float(std::cos(double(x)));
        }
        // 360 * 0.0175 is 6.3 rad, slightly more than a full turn, so the computed sine would be
        // about 0.0168. Zero here means a bin at the bound gets no cross mix; the cosine keeps its
        // value of about 0.99986, so such a bin is scaled slightly rather than passed unchanged.
        sinT[360] = 0.0f;
    }

    // The index bound chosen for out-of-table products: 0..360, non-finite 360.
    int index(float fl, float fr) const {
        // For 1000 and 900 Hz at Depth 0, 100 * 0.00386999 * 90 is 34.83, hence index 34; at Depth
        // 90 the factor is 45 and 17.41 gives 17.
        float x = (std::fabs(fl - fr) * scale) * (90.0f - halfDepth);
        // Must come before the comparisons: NaN fails both of them and would reach the conversion
        // to int, which is undefined for it. It also sends minus infinity, from an infinite
        // difference and a negative factor, to 360 instead of 0.
        if (!std::isfinite(x)) return 360;
        if (x <= 0.0f) return 0;
        if (x >= 360.0f) return 360;
        return int(std::trunc(x));
    }

    // M and out must be separate arrays, because inputs are read again after the first outputs
    // have been written.
    void bin(float fl, float fr, const float* M, float* out) const {
        int i = index(fl, fr);
        float a = cosT[i], b = sinT[i];
        // Across: the fronts exchange energy with each other and the rears with each other, while
        // the centre gives half of its b share to each rear.
        if (mode == 0) {
            out[LF] = M[LF] * a + M[RF] * b;
            out[RF] = M[RF] * a + M[LF] * b;
            out[C] = M[C] * a;
            // The additions are grouped deliberately. Single-precision addition is not
            // associative, so another order could differ in the last bit.
            out[LS] = ((M[C] * b) * 0.5f + M[LS] * a) + M[RS] * b;
            out[RS] = ((M[C] * b) * 0.5f + M[LS] * b) + M[RS] * a;
        } else {
            // Diagonal: each front is paired with the rear on the opposite side, LF with RS and RF
            // with LS. The centre is shared as in the other mode.
            out[LF] = M[LF] * a + M[RS] * b;
            out[RF] = M[RF] * a + M[LS] * b;
            out[C] = M[C] * a;
            // Here the sum starts with the opposite front and ends with the rear's own magnitude,
            // unlike the order used for Across; the grouping again decides the last bit.
            out[LS] = (M[RF] * b + (M[C] * b) * 0.5f) + M[LS] * a;
            out[RS] = (M[LF] * b + (M[C] * b) * 0.5f) + M[RS] * a;
        }
    }
};

// --- Fixture ----------------------------------------------------------------

class Veer : public qftest::SpectralSuite<> {
public:
    // Defaults: 44.1 kHz, FFT 1024, overlap 4: one unit of the scale is 258.3984375 Hz.
    static HostInfo info(int32_t frames, int32_t bins, double rate = 44100.0, int32_t fft = 1024, int32_t overlap = 4) {
        return SpectralSuite::info(frames, bins, rate, fft, overlap);
    }
    static std::unique_ptr<Instance> make(const HostInfo& hi) { return create("Veer4_6", hi); }
    // Ports are numbered from 0 within their kind: frequency inputs 0 and 1 are L and R, magnitude
    // inputs 0 to 4 follow the LF, RF, C, LS, RS order.
    static void setBin(Instance& in, uint32_t f, int k, float fl, float fr, const float (&m)[5]) {
        in.freqIn(0, f)[k] = fl;
        in.freqIn(1, f)[k] = fr;
        for (int p = 0; p < 5; ++p) in.magIn(p, f)[k] = m[p];
    }
    // Fills the current shape with random bins, mixing in equal and nearly equal frequency pairs
    // that independent draws would seldom produce. The random engine is the caller's, so
    // successive calls continue one repeatable sequence.
    static void fillRandom(Instance& in, std::mt19937& rng, float maxFrequency) {
        const HostInfo& hi = in.hostInfo();
        std::uniform_real_distribution<float> mag(0.0f, 4.0f), freq(0.0f, maxFrequency);
        std::uniform_int_distribution<int> special(0, 9);
        for (int32_t f = 0; f < hi.frameCount; ++f)
            for (int32_t k = 0; k < hi.binCount; ++k) {
                const float fl = freq(rng);
                float fr = freq(rng);
                // One chance in ten for an exact match, which gives index 0 while scale and factor
                // are finite. The next draw is independent and replaces this value when it also
                // hits.
                if (special(rng) == 0) fr = fl;
                // The offset is below about 30 Hz whatever maxFrequency is. At the default scale
                // and Depth 0 that keeps the index at 10 or less.
                if (special(rng) == 0) fr = fl + 30.0f * freq(rng) / maxFrequency;  // small differences
                // A braced list is evaluated from left to right, so the five draws land on the
                // same ports with any compiler.
                setBin(in, f, k, fl, fr, {mag(rng), mag(rng), mag(rng), mag(rng), mag(rng)});
            }
    }
    // `initInfo`: the host information in force at the last Init.
    static void expectModel(Instance& in, const HostInfo& initInfo) {
        // Depth and Mode are read back from the instance, so call this after process and before
        // changing either of them.
        const VeerModel model(initInfo, in.real(kDepth), in.integer(kMode));
        // The loops follow the current shape, whereas the scale came from initInfo; the two differ
        // after a host information change without a new Init.
        const HostInfo& hi = in.hostInfo();
        for (int32_t f = 0; f < hi.frameCount; ++f)
            for (int32_t k = 0; k < hi.binCount; ++k) {
                float m[5], expected[5];
                // Inputs are read after process has run, which relies on the instance keeping them
                // apart from the outputs.
                for (int p = 0; p < 5; ++p) m[p] = in.magIn(p, f)[k];
                const float fl = in.freqIn(0, f)[k], fr = in.freqIn(1, f)[k];
                model.bin(fl, fr, m, expected);
                // A failed ASSERT leaves this helper but not the calling test, so one call reports
                // its first mismatch and the test goes on.
                for (int p = 0; p < 5; ++p)
                    ASSERT_TRUE(sameFloat(in.magOut(p, f)[k], expected[p]))
                        << "output " << p << " frame " << f << " bin " << k << ": " << in.magOut(p, f)[k]
                        << " expected " << expected[p] << " (fl " << fl << " fr " << fr << ")";
            }
    }
};

TEST_F(Veer, RegisteredWithItsTexts) {
    qftest::expectRegistryRow(*library, "Veer4_6", "Veer4_6", "Spectral\tMagnitude\tVeer 4.6");
}

// The spectral rows hold registry indices 1, 2, 3 and 5 (rows added later
// come after them).
TEST_F(Veer, SpectralRowsAtTheirRegistryIndices) {
    const auto& exports = library->exports();
    // Index 5 is the highest one looked up below, so at least six rows must exist.
    ASSERT_GT(exports.getNumBidules(), 5);
    const std::pair<int32_t, const char*> rows[] = {
        {1, "Sextant4_6"}, {2, "Lamina4_6"}, {3, "Hollow4_6"}, {5, "Veer4_6"}};
    for (auto [index, name] : rows) {
        BiduleInfo info;
        // Cleared so that a field the call leaves unset reads as zero instead of leftover stack
        // contents.
        std::memset(&info, 0, sizeof info);
        ASSERT_EQ(exports.fillBiduleInfo(index, &info), 0);
        EXPECT_STREQ(info.registryName, name) << "index " << index;
    }
}

TEST_F(Veer, HostSeesSevenInputsAndFiveOutputs) {
    auto in = make(info(1, 4));
    EXPECT_EQ(in->inputNames(), (std::vector<std::string>{"L", "R", "LF", "RF", "C", "LS", "RS"}));
    EXPECT_EQ(in->outputNames(), (std::vector<std::string>{"LF magnitude out", "RF magnitude out", "C magnitude out",
                                                           "LS magnitude out", "RS magnitude out"}));
    // The flag selects the direction: false counts inputs, true outputs. Two frequency and five
    // magnitude inputs make up the seven names above.
    EXPECT_EQ(in->count(PortKind::Frequency, false), 2u);
    EXPECT_EQ(in->count(PortKind::Magnitude, false), 5u);
    EXPECT_EQ(in->count(PortKind::Magnitude, true), 5u);
}

TEST_F(Veer, ParameterRecordsInRecordOrderWithoutAVersion) {
    auto in = make(info(1, 4));
    using qftest::realRecord;
    // Record order differs from id order: 0, then 6 to 10, 5, 4, and finally 1 to 3. Together the
    // eleven records cover ids 0 to 10 without a gap.
    qftest::expectParameterRecords(*in,
                                   qftest::records({
                                       {realRecord(0, "Depth", 0.0, "degrees", 1, 0.0, 180.0)},
                                       qftest::speakerAngleRecords(6),
                                       {qftest::textRecord(5, "Speaker Angles:"), qftest::listRecord(4, "Mode", 2)},
                                       qftest::zoneWidthRecords(1, 2, 3),
                                   }));
    EXPECT_EQ(in->parameter(kMode).items, (std::vector<std::string>{"Across", "Diagonal"}));
    // Ids -1 and 11 lie just outside the valid range; 0, 3 and 5 exist but are not lists.
    qftest::expectNoListItems(*in, {-1, 0, 3, 5, 11});
}

TEST_F(Veer, InitOnlyDisablesRearWidthAndChangesSendNothing) {
    // The bare host records what the plug-in calls during construction and Init, so exactly one
    // entry means nothing else was sent.
    qftest::BareHost bare(*library, "Veer4_6", info(1, 4));
    ASSERT_EQ(bare.calls().size(), 1u);
    EXPECT_EQ(bare.calls()[0].opcode, SetParamEnabled);
    EXPECT_EQ(bare.calls()[0].id, kRearWidth);
    EXPECT_EQ(bare.calls()[0].integer, 0);

    auto in = make(info(1, 4));
    EXPECT_FALSE(in->enabled(kRearWidth));
    in->setLogging(true);
    // The nine parameters the plug-in reads back when told of a change. Mode is the one fetched as
    // an integer.
    const std::vector<std::pair<int32_t, int32_t>> reads{{kDepth, GetParamReal},      {kCenterWidth, GetParamReal},
                                                         {kFrontWidth, GetParamReal}, {kMode, GetParamInt},
                                                         {6, GetParamReal},           {7, GetParamReal},
                                                         {8, GetParamReal},           {9, GetParamReal},
                                                         {10, GetParamReal}};
    for (auto [id, opcode] : reads) {
        // The log is drained after each report, so a size of 1 means one read and no set call in
        // answer. The ASSERT on the size also protects the access to log[0].
        in->parameterChanged(id);
        const auto log = in->takeLog();
        ASSERT_EQ(log.size(), 1u) << "id " << id;
        EXPECT_EQ(log[0].opcode, opcode);
        EXPECT_EQ(log[0].id, id);
    }
    // Rear Width, the text and two ids outside 0 to 10 must cause no host call at all.
    for (int32_t id : {int32_t{kRearWidth}, int32_t{kAnglesText}, 11, -1}) {
        in->parameterChanged(id);
        EXPECT_TRUE(in->takeLog().empty()) << "id " << id;
    }
}

// --- Worked examples: 44.1 kHz, FFT 1024, overlap 4, fl 1000, fr 900 ----------

TEST_F(Veer, WorkedExamples) {
    EXPECT_NEAR(modelScale(info(1, 1)), 0.00386999, 0.5e-8);
    // 258.3984375 is exactly representable in binary, so this can demand equality where the check
    // above allows for a value printed to eight decimals.
    EXPECT_EQ(modelScale(info(1, 1)), static_cast<float>(1.0 / 258.3984375));

    struct Case {
        const char* what;
        int32_t mode;
        float m[5];
        std::vector<std::pair<int, double>> figures;  // port, value to 5 decimals; all other outputs exactly 0
    };
    // With a single input at 1, the outputs are the weights of index 34 themselves: a = 0.82815, b
    // = 0.56051, and for the centre b / 2 = 0.28025 in each rear.
    const std::vector<Case> cases{
        {"LF only, across", 0, {1, 0, 0, 0, 0}, {{LF, 0.82815}, {RF, 0.56051}}},
        {"LF only, diagonal", 1, {1, 0, 0, 0, 0}, {{LF, 0.82815}, {RS, 0.56051}}},
        {"C only, across", 0, {0, 0, 1, 0, 0}, {{C, 0.82815}, {LS, 0.28025}, {RS, 0.28025}}},
        {"C only, diagonal", 1, {0, 0, 1, 0, 0}, {{C, 0.82815}, {LS, 0.28025}, {RS, 0.28025}}},
    };
    auto in = make(info(1, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        in->setInt(kMode, c.mode);
        setBin(*in, 0, 0, 1000.0f, 900.0f, c.m);
        // The instance is reused from case to case, so without this a skipped output could pass on
        // the value left by the previous one.
        qftest::prefillOutputs(*in);
        in->process();
        // Marks the ports that have a listed figure; the remaining ones must be exactly zero,
        // which catches energy leaking to a wrong speaker.
        std::vector<bool> checked(5, false);
        for (auto [port, value] : c.figures) {
            expectFigure(in->magOut(port, 0)[0], value, 5, "output " + std::to_string(port));
            checked[port] = true;
        }
        for (int p = 0; p < 5; ++p) {
            if (!checked[p]) {
                EXPECT_EQ(in->magOut(p, 0)[0], 0.0f) << "output " << p;
            }
        }
    }
    // The index is 34: the weights are exactly table entries 34.
    in->setInt(kMode, 0);
    // The product is 34.83, so rounding instead of truncating would pick entry 35 and fail the
    // exact comparisons below.
    setBin(*in, 0, 0, 1000.0f, 900.0f, {1, 0, 0, 0, 0});
    in->process();
    const float x34 = static_cast<float>(34 * 0.0175);
    EXPECT_EQ(in->magOut(LF, 0)[0], static_cast<float>(std::cos(double(x34))));
    EXPECT_EQ(in->magOut(RF, 0)[0], static_cast<float>(std::sin(double(x34))));

    // updateDisplay shows the direct weight a of the last bin processed.
    in->setLogging(true);
    in->updateDisplay();
    const auto log = in->takeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].opcode, SetParamReal);
    EXPECT_EQ(log[0].id, kRearWidth);
    // The weight is a single-precision value widened to double. Comparing with the unrounded
    // cosine would fail.
    EXPECT_EQ(log[0].real, static_cast<double>(static_cast<float>(std::cos(double(x34)))));
    expectFigure(static_cast<float>(log[0].real), 0.82815, 5, "shown weight");
}

// Depth 180 passes the inputs through; Depth 90 halves the index (34 -> 17);
// equal frequencies pass through whatever the depth.
TEST_F(Veer, DepthNarrowsTheScale) {
    auto in = make(info(1, 3));
    const float m[5] = {1.5f, 2.25f, 3.0f, 0.75f, 5.0f};
    for (int32_t mode : {0, 1}) {
        in->setInt(kMode, mode);
        // The factor becomes 90 - 90 = 0, so even the 22050 Hz difference gives index 0, where a
        // is 1 and b is 0 and the inputs come through exactly.
        in->setReal(kDepth, 180.0);
        setBin(*in, 0, 0, 1000.0f, 900.0f, m);
        setBin(*in, 0, 1, 20.0f, 18000.0f, m);
        setBin(*in, 0, 2, 0.0f, 22050.0f, m);
        in->process();
        for (int k = 0; k < 3; ++k)
            for (int p = 0; p < 5; ++p) EXPECT_EQ(in->magOut(p, 0)[k], m[p]) << "depth 180, bin " << k;

        in->setReal(kDepth, 90.0);
        // With the centre alone at 1, the C output is the direct weight itself, here that of entry
        // 17.
        setBin(*in, 0, 0, 1000.0f, 900.0f, {0, 0, 1, 0, 0});
        in->process();
        const float x17 = static_cast<float>(17 * 0.0175);
        EXPECT_EQ(in->magOut(C, 0)[0], static_cast<float>(std::cos(double(x17))));

        // Seeded inside the mode loop, so both modes are tried with the same five depths.
        std::mt19937 rng(17);
        std::uniform_real_distribution<double> depth(0.0, 180.0);
        for (int trial = 0; trial < 5; ++trial) {
            in->setReal(kDepth, depth(rng));
            for (int k = 0; k < 3; ++k) setBin(*in, 0, k, 100.0f * float(k + 1), 100.0f * float(k + 1), m);
            in->process();
            for (int k = 0; k < 3; ++k)
                for (int p = 0; p < 5; ++p) EXPECT_EQ(in->magOut(p, 0)[k], m[p]) << "equal frequencies, bin " << k;
        }
    }
}

TEST_F(Veer, SpeakerAnglesAndWidthsChangeNoOutput) {
    auto in = make(info(2, 129));
    std::mt19937 rng(8);
    fillRandom(*in, rng, 2000.0f);
    in->process();
    // Stored by port, then frame, then bin. The comparison loop at the end walks in the same order
    // with one running index, so the two must change together.
    std::vector<float> first;
    for (int p = 0; p < 5; ++p)
        for (int f = 0; f < 2; ++f) first.insert(first.end(), in->magOut(p, f), in->magOut(p, f) + 129);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The factors 119, 120 and 360 are the upper limits of the parameter records, which keeps the
    // random values within range.
    in->setReal(kCenterWidth, 119.0 * unit(rng));
    in->setReal(kFrontWidth, 120.0 * unit(rng));
    for (int32_t id = 6; id <= 10; ++id) in->setReal(id, 360.0 * unit(rng));
    in->setText(kAnglesText, "moved");
    // Needed here above all: if the second process wrote nothing, the first results would still be
    // in place and compare equal.
    qftest::prefillOutputs(*in);
    in->process();
    std::size_t i = 0;
    for (int p = 0; p < 5; ++p)
        for (int f = 0; f < 2; ++f)
            for (int k = 0; k < 129; ++k, ++i) ASSERT_EQ(qftest::bits(in->magOut(p, f)[k]), qftest::bits(first[i]));
}

// --- Bit-exact against the model, the index bound included ----------------------

TEST_F(Veer, EveryOutputMatchesTheModelBitForBit) {
    // The scale is 1 / 140.625 here, so at Depth 0 one index step is 1.5625 Hz and the bound of
    // 360 is reached at a difference of 562.5 Hz.
    const HostInfo hi = info(4, 1025, 48000.0, 2048, 4);
    auto in = make(hi);
    std::mt19937 rng(20261231);
    std::uniform_real_distribution<double> depth(0.0, 180.0);
    for (int trial = 0; trial < 16; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // Trials 0, 4, 8 and 12 use exactly 0, the full index factor of 90, which a random draw
        // would hardly hit.
        in->setReal(kDepth, trial % 4 == 0 ? 0.0 : depth(rng));
        // Modes alternate by parity while the wide spread comes at every third trial, so both
        // modes meet both spreads.
        in->setInt(kMode, trial % 2);
        // Small spreads stay inside the quarter turn; wide ones reach the bound.
        fillRandom(*in, rng, trial % 3 == 0 ? 24000.0f : 600.0f);
        qftest::processWithoutHostCalls(*in);
        expectModel(*in, hi);
    }
}

// Differences placed on the index boundaries, where the product grouping
// (|fl - fr| * scale) * (90 - depth / 2) decides the truncated index; a
// regrouped product gives another index on some of them.
TEST_F(Veer, IndexProductIsGroupedAsWritten) {
    const HostInfo hi = info(1, 1);
    const float scale = modelScale(hi);
    std::vector<float> differences;
    // Half depths 0, 17.5 and 45 correspond to the Depth values 0, 35 and 90 run at the end;
    // change the two lists together.
    for (float halfDepth : {0.0f, 17.5f, 45.0f}) {
        const float factor = 90.0f - halfDepth;
        for (int k = 1; k <= 360; ++k) {
            // The difference whose product should be k. For k = 34 and factor 90 it is 34 *
            // 258.3984375 / 90, about 97.617 Hz.
            float d = static_cast<float>(k / (double(scale) * double(factor)));
            // Steps back six representable values, so that the twelve tried next lie on both sides
            // of the boundary.
            for (int step = 0; step < 6; ++step) d = std::nextafter(d, 0.0f);
            for (int step = 0; step < 12; ++step, d = std::nextafter(d, 1e9f)) {
                const int written = static_cast<int>((d * scale) * factor);
                const int regrouped = static_cast<int>(d * (scale * factor));
                // Keeps the differences on which the two groupings disagree; the others could not
                // tell them apart.
                if (written != regrouped) differences.push_back(d);
            }
        }
    }
    // With an empty list the test would pass without having checked anything.
    ASSERT_GE(differences.size(), 4u) << "no boundary case found";
    HostInfo shaped = hi;
    // One bin per difference. The bin count does not enter the scale, so the values found with hi
    // still sit on the boundaries.
    shaped.binCount = static_cast<int32_t>(differences.size());
    for (double depthValue : {0.0, 35.0, 90.0}) {
        auto in = make(shaped);
        in->setReal(kDepth, depthValue);
        // The right frequency is 0, so the subtraction returns the chosen difference without
        // rounding.
        for (std::size_t k = 0; k < differences.size(); ++k)
            setBin(*in, 0, int(k), differences[k], 0.0f, {0, 0, 1, 0, 0});
        in->process();
        expectModel(*in, shaped);
    }
}

// A frequency difference beyond the tables, a non-finite frequency, and a
// Depth above 180 (a host that ignores the range) all read inside the
// tables: past 360 and non-finite products take index 360, negative ones 0.
TEST_F(Veer, IndexStaysInsideTheTables) {
    const HostInfo hi = info(1, 8);
    auto in = make(hi);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // By bin: 0, 1 and 7 have large finite differences, 2 and 5 one NaN, 3 and 4 one infinity, and
    // 6 two equal infinities whose difference is NaN.
    const float fl[8] = {0.0f, 1e30f, nan, inf, -inf, 100.0f, inf, 5000.0f};
    const float fr[8] = {22050.0f, -1e30f, 100.0f, 100.0f, 100.0f, nan, inf, 0.0f};
    // Distinct powers of two identify the source of an output, and multiplying a weight by them
    // adds no rounding.
    const float m[5] = {1.0f, 2.0f, 4.0f, 8.0f, 16.0f};
    const float a360 = static_cast<float>(std::cos(double(static_cast<float>(360 * 0.0175))));
    for (double depthValue : {0.0, 100.0, 400.0}) {
        for (int32_t mode : {0, 1}) {
            SCOPED_TRACE("depth " + std::to_string(depthValue) + " mode " + std::to_string(mode));
            // 400 is beyond the record's limit of 180. Half of it is 200, which makes the factor
            // 90 - 200 = -110.
            in->setRealUnchecked(kDepth, depthValue);
            in->setInt(kMode, mode);
            for (int k = 0; k < 8; ++k) setBin(*in, 0, k, fl[k], fr[k], m);
            qftest::prefillOutputs(*in);
            in->process();
            expectModel(*in, hi);
            if (depthValue < 180.0) {
                // 22 kHz apart is far past the quarter turn: weights of index 360, b = 0.
                for (int p = 0; p < 5; ++p) EXPECT_EQ(in->magOut(p, 0)[0], m[p] * a360) << "output " << p;
            } else {
                // A negative factor: finite differences take index 0 and pass through.
                for (int p = 0; p < 5; ++p) EXPECT_EQ(in->magOut(p, 0)[0], m[p]) << "output " << p;
            }
            // NaN frequencies: index 360 whatever the depth.
            for (int p = 0; p < 5; ++p) EXPECT_EQ(in->magOut(p, 0)[2], m[p] * a360) << "output " << p;
        }
    }
}

// binScale comes from the host information at Init: a zero sample rate or
// overlap makes it infinite (every bin at index 360), a zero FFT size makes
// it 0 (every bin at index 0). A later SetHostInfo keeps it until the next Init.
TEST_F(Veer, ScaleFollowsTheHostInformationOfInit) {
    std::mt19937 rng(12);
    // When the scale is infinite, an equal pair gives 0 * infinity, which is NaN and also goes to
    // index 360. fillRandom supplies such pairs.
    for (const HostInfo& degenerate : {info(2, 33, 0.0), info(2, 33, 44100.0, 1024, 0), info(2, 33, 44100.0, 0, 4)}) {
        auto in = make(degenerate);
        fillRandom(*in, rng, 3000.0f);
        qftest::prefillOutputs(*in);
        in->process();
        expectModel(*in, degenerate);
    }

    const HostInfo first = info(1, 1025);
    auto in = make(first);
    in->setReal(kDepth, 20.0);
    // The scale would change from 1 / 258.3984375 to 1 / 2250. At Depth 20 a 100 Hz difference has
    // index 30 with the first and 3 with the second, so using the wrong one shows clearly.
    const HostInfo second = info(3, 19, 96000.0, 512, 8);
    in->setHostInfo(second);
    fillRandom(*in, rng, 2000.0f);
    qftest::prefillOutputs(*in);
    in->process();
    expectModel(*in, first);  // the new shape, the old scale

    // A new Init takes up the second scale; the inputs are unchanged, so the difference in the
    // expected results comes from the scale.
    in->dispatch(Init);
    qftest::prefillOutputs(*in);
    in->process();
    expectModel(*in, second);

    qftest::SpectralBuffers freq(2, 3, 19), mag(5, 3, 19), out(5, 3, 19);
    freq.fill(0, 100.0f);
    freq.fill(1, 200.0f);
    for (std::size_t p = 0; p < 5; ++p) mag.fill(p, 1.0f);
    in->processRaw(nullptr, nullptr, freq.get(), mag.get(), out.get());
    // 285 samples: the five outputs filled over the new shape of 3 frames by 19 bins, with the
    // guards showing that nothing was written outside.
    EXPECT_EQ(out.written(), 3u * 19u * 5u);
    EXPECT_TRUE(out.guardsIntact());
}

TEST_F(Veer, NoFramesOrNoBinsWriteNothingAndKeepTheShownWeight) {
    auto in = make(info(2, 16));
    in->setLogging(true);
    in->updateDisplay();
    auto log = in->takeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].real, 0.0) << "nothing processed yet: the construction value";

    // Frames alone, bins alone and both are zero in turn. The buffers keep room for 2 by 16, so an
    // unwanted write would land in them and be counted.
    for (auto [frames, bins] : {std::pair{0, 16}, std::pair{2, 0}, std::pair{0, 0}}) {
        in->setHostInfo(info(frames, bins));
        qftest::SpectralBuffers freq(2, 2, 16), mag(5, 2, 16), out(5, 2, 16);
        freq.fill(0, 0.0f);
        // A processed bin would have index 104 and a weight of about -0.247, so the shown value
        // could not stay 0 by chance.
        freq.fill(1, 300.0f);
        for (std::size_t p = 0; p < 5; ++p) mag.fill(p, 1.0f);
        in->processRaw(nullptr, nullptr, freq.get(), mag.get(), out.get());
        EXPECT_EQ(out.written(), 0u) << frames << " frames, " << bins << " bins";
        in->updateDisplay();
        log = in->takeLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].real, 0.0);
    }
}

// Before any change: "Across" and Depth 0.
TEST_F(Veer, BeforeAnyChangeTheOutputsAreDefined) {
    const HostInfo hi = info(2, 40);
    qftest::BareHost bare(*library, "Veer4_6", hi);
    qftest::SpectralBuffers freq(2, 2, 40), mag(5, 2, 40), out(5, 2, 40);
    std::mt19937 rng(6);
    // Differences stay below 1000 Hz, which at this scale and Depth 0 means index 348 at most,
    // short of the bound.
    std::uniform_real_distribution<float> dist(0.0f, 1000.0f);
    for (std::size_t p = 0; p < 2; ++p) freq.fill(p, [&](std::size_t, std::size_t) { return dist(rng); });
    for (std::size_t p = 0; p < 5; ++p) mag.fill(p, [&](std::size_t, std::size_t) { return dist(rng) / 100.0f; });
    bare.process(freq.get(), mag.get(), out.get());
    EXPECT_TRUE(out.guardsIntact());
    // Depth 0 and mode 0 are given outright, since no parameter change has been reported to the
    // plug-in.
    const VeerModel model(hi, 0.0, 0);
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < 40; ++k) {
            float m[5], expected[5];
            for (int p = 0; p < 5; ++p) m[p] = mag.at(p, f, k);
            model.bin(freq.at(0, f, k), freq.at(1, f, k), m, expected);
            // Comparing bit patterns also tells 0 from -0, which a float comparison would treat as
            // equal.
            for (int p = 0; p < 5; ++p) ASSERT_EQ(qftest::bits(out.at(p, f, k)), qftest::bits(expected[p]));
        }
}

}  // namespace
