// SPDX-License-Identifier: GPL-3.0-or-later
// Brink4_6 through the built Corvel 4.6 library and the host layer: registry
// row, ports, records, init, the FFT delay table, the overload calls and the
// pass-through, with a model comparison on random signals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Brink4_6Description.h"
#include "PluginChecks.h"
#include "Registry.h"
#include "TestSupport.h"
#include "Version.h"

using namespace plogue::biduleSDK;
using quillfen::host::Instance;
using quillfen::host::Library;
using quillfen::host::makeHostInfo;

namespace {

constexpr char kId[] = QUILLFEN_UNIQUE_ID("Brink4_6");
using quillfen::brink4_6::kIndicator, quillfen::brink4_6::kVersion, quillfen::brink4_6::kDelayOutput;
using Block = std::vector<std::vector<float>>;  // six channels [channel][sample]

class Brink : public ::testing::Test {
protected:
    Library library{qftest::kCorvelBundle};
    std::unique_ptr<Instance> brink = library.create(kId, makeHostInfo(37));

    Block zeros() const {
        return Block(6, std::vector<float>(static_cast<std::size_t>(brink->hostInfo().blockSize), 0.0f));
    }

    // One block; outputs prefilled with the marker; the six outputs must equal
    // the inputs bit for bit and the delay output must carry `delay` in every
    // sample. Returns the host calls made during process.
    std::vector<quillfen::host::HostCall> run(const Block& in, float delay) {
        const auto n = static_cast<std::size_t>(brink->hostInfo().blockSize);
        for (uint32_t k = 0; k < 6; ++k) std::copy(in[k].begin(), in[k].end(), brink->audioIn(k));
        qftest::prefillOutputs(*brink);
        const auto calls = qftest::hostCallsDuring(*brink, [&] { brink->process(); });
        for (uint32_t k = 0; k < 6; ++k)
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_EQ(qftest::bits(brink->audioOut(k)[i]), qftest::bits(in[k][i]))
                    << "channel " << k << ", i " << i;
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(qftest::bits(brink->audioOut(kDelayOutput)[i]), qftest::bits(delay)) << "i " << i;
        return calls;
    }
};

// n overload pairs: setParamInt(0, 0) then setParamInt(0, 1), n times.
std::vector<qftest::ExpectedCall> pairs(std::size_t n) {
    std::vector<qftest::ExpectedCall> calls;
    for (std::size_t i = 0; i < n; ++i) {
        calls.push_back({SetParamInt, 0, 0, ""});
        calls.push_back({SetParamInt, 0, 1, ""});
    }
    return calls;
}

TEST_F(Brink, RegistryRowPortsRecordsAndInit) {
    ASSERT_FALSE(library.registry().empty());
    EXPECT_EQ(library.registry()[0].uniqueId, kId);
    EXPECT_EQ(library.registry()[0].registryName, "Brink4_6");
    EXPECT_EQ(library.registry()[0].menuPath, "Vantor\tBrink 4.6");

    EXPECT_EQ(brink->inputNames(), (std::vector<std::string>{"LF in", "RF in", "C in", "LFE in", "LS in", "RS in"}));
    EXPECT_EQ(brink->outputNames(),
              (std::vector<std::string>{"LF out", "RF out", "C out", "LFE out", "LS out", "RS out", "FFT Delay"}));
    for (PortKind kind : {PortKind::Midi, PortKind::Frequency, PortKind::Magnitude})
        for (bool output : {false, true}) EXPECT_EQ(brink->count(kind, output), 0u);

    const std::vector<qftest::ExpectedRecord> expected = {
        {0, "Brink4_6", Integer, 9, 1, 1},
        {1, "\nVersion:", Text, 8, 0, 0},
    };
    for (unsigned char guard : {0x00, 0x3C})
        qftest::expectRecords(qftest::exchangeRecords(*brink, guard), expected, guard);
    for (int32_t id : {0, 1, 2}) {
        std::vector<char> slots(kNameSlotSize, 'g');
        brink->dispatch(GetListItems, slots.data(), &id);
        EXPECT_EQ(slots, std::vector<char>(kNameSlotSize, 'g')) << "id " << id;
    }

    qftest::expectCalls(qftest::hostCallsDuring(*brink, [&] { brink->dispatch(Init); }),
                        {{SetParamText, kVersion, 0, quillfen::kVersionText}}, "init");
    for (int32_t id : {0, 1, 5})
        EXPECT_TRUE(qftest::hostCallsDuring(*brink, [&] { brink->parameterChanged(id); }).empty());
    // The indicator is never read, and nothing resets it.
    EXPECT_TRUE(qftest::hostCallsDuring(*brink, [&] {
                    brink->reset();
                    brink->updateDisplay();
                }).empty());
}

// The delay table exactly as given, read from the host information at every
// call: each case is a fresh SetHostInfo on the same instance.
TEST_F(Brink, FftDelayTable) {
    struct Row {
        int32_t fftSize;
        float delay[5];  // overlap 2, 4, 8, 16, any other (3)
    };
    const Row table[] = {
        {512, {256, 384, 448, 480, 0}},
        {1024, {512, 768, 896, 960, 0}},
        {2048, {2048, 1536, 1792, 1920, 0}},
        {4096, {4096, 4096, 3584, 3840, 0}},
        {8192, {8192, 8192, 8192, 7680, 8192}},
        {16384, {16384, 16384, 16384, 16384, 16384}},
        {256, {0, 0, 0, 0, 0}},
        {0, {0, 0, 0, 0, 0}},
        {3000, {0, 0, 0, 0, 0}},
    };
    const int32_t overlaps[] = {2, 4, 8, 16, 3};
    for (const Row& row : table) {
        for (int c = 0; c < 5; ++c) {
            brink->setHostInfo(makeHostInfo(37, 48000.0, row.fftSize, overlaps[c]));
            SCOPED_TRACE("fftSize " + std::to_string(row.fftSize) + ", overlap " + std::to_string(overlaps[c]));
            EXPECT_TRUE(run(zeros(), row.delay[c]).empty());
        }
    }
    for (int32_t overlap : {0, 1, 32, -4}) {
        brink->setHostInfo(makeHostInfo(37, 48000.0, 8192, overlap));
        EXPECT_TRUE(run(zeros(), 8192.0f).empty()) << overlap;
        brink->setHostInfo(makeHostInfo(37, 48000.0, 1024, overlap));
        EXPECT_TRUE(run(zeros(), 0.0f).empty()) << overlap;
    }
}

// Which samples light the indicator: a plain >= 1.0, on any channel, one
// pair of calls per sample index.
TEST_F(Brink, OverloadCallsPerSampleIndex) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Hit {
        uint32_t channel;
        std::size_t index;
        float value;
    };
    struct Case {
        const char* what;
        std::vector<Hit> hits;
        std::size_t pairs;
    };
    const Case cases[] = {
        {"1.0 on LF", {{0, 3, 1.0f}}, 1},
        {"0.99999994 on RF", {{1, 3, 0.99999994f}}, 0},
        {"-1.0 on C", {{2, 3, -1.0f}}, 0},
        {"-2.0 on LFE", {{3, 3, -2.0f}}, 0},
        {"NaN on LS", {{4, 3, nan}}, 0},
        {"-NaN on RS", {{5, 3, -nan}}, 0},
        {"+inf on RS", {{5, 36, inf}}, 1},
        {"1.5 on RS in the tail", {{5, 36, 1.5f}}, 1},
        {"two channels at one index", {{0, 10, 1.0f}, {5, 10, 2.0f}}, 1},
        {"six channels at one index",
         {{0, 7, 1.0f}, {1, 7, 1.0f}, {2, 7, 1.0f}, {3, 7, 1.0f}, {4, 7, 1.0f}, {5, 7, 1.0f}},
         1},
        {"three indices", {{0, 0, 1.0f}, {3, 15, 1.0f}, {1, 16, 1.0f}, {2, 16, -3.0f}}, 3},
        {"every index", {}, 37},
    };
    for (const Case& c : cases) {
        Block in = zeros();
        for (const Hit& h : c.hits) in[h.channel][h.index] = h.value;
        if (c.hits.empty())
            for (float& x : in[2]) x = 1.0f;
        qftest::expectCalls(run(in, 1536.0f), pairs(c.pairs), c.what);
        EXPECT_EQ(brink->integer(kIndicator), c.pairs > 0 ? 1 : 0) << c.what;
        brink->setInt(kIndicator, 0);  // clearing the indicator is the host's
    }
}

// Block length 0: nothing written, the host not called, whatever the input.
TEST_F(Brink, EmptyBlockWritesNothingAndCallsNothing) {
    brink->setHostInfo(makeHostInfo(0));
    Block in(6, std::vector<float>(4, 2.0f));
    Block out(7, std::vector<float>(4, qftest::unwrittenMarker()));
    float* inPtrs[6];
    float* outPtrs[7];
    for (int k = 0; k < 6; ++k) inPtrs[k] = in[k].data();
    for (int k = 0; k < 7; ++k) outPtrs[k] = out[k].data();
    const auto calls = qftest::hostCallsDuring(*brink,
                                               [&] { brink->processRaw(inPtrs, outPtrs, nullptr, nullptr, nullptr); });
    EXPECT_TRUE(calls.empty());
    for (const auto& o : out)
        for (float s : o) EXPECT_TRUE(qftest::isUnwritten(s));
}

// Random signals with odd values (NaN payloads, infinities, denormals, -0.0)
// and scattered full-scale samples, random block lengths: the outputs are
// exact copies and the calls are the model's, index by index.
TEST_F(Brink, MatchesTheModelOnRandomSignals) {
    std::mt19937 rng(64);
    std::uniform_real_distribution<float> sample(-1.2f, 1.2f);
    std::uniform_int_distribution<int> kind(0, 39), length(0, 100);
    std::uniform_int_distribution<uint32_t> payload(1, 0x3fffff);
    for (int step = 0; step < 100; ++step) {
        const int n = length(rng);
        brink->setHostInfo(makeHostInfo(n, 48000.0, 4096, 8));
        Block in(6, std::vector<float>(static_cast<std::size_t>(n)));
        std::size_t expectedPairs = 0;
        for (int i = 0; i < n; ++i) {
            bool full = false;
            for (auto& channel : in) {
                float x = sample(rng) * 0.5f;
                switch (kind(rng)) {
                    case 0: x = std::bit_cast<float>(0x7fc00000u | payload(rng)); break;
                    case 1: x = std::bit_cast<float>(0xff800000u | payload(rng)); break;
                    case 2: x = -std::numeric_limits<float>::infinity(); break;
                    case 3: x = 1e-42f; break;
                    case 4: x = -0.0f; break;
                    case 5:
                    case 6: x = sample(rng); break;  // may reach full scale
                    default: break;
                }
                channel[static_cast<std::size_t>(i)] = x;
                if (x >= 1.0f) full = true;
            }
            if (full) ++expectedPairs;
        }
        qftest::expectCalls(run(in, 3584.0f), pairs(expectedPairs), "step " + std::to_string(step));
    }
}

}  // namespace
