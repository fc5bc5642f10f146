// SPDX-License-Identifier: GPL-3.0-or-later
// Pello1_1 through the built Tolv 2.1 library and the host layer: registry
// row, ports, records, list items, init, the worked examples of the read-outs,
// resets, and a comparison against the model on random signals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "MeterModel.h"
#include "Pello1_1Description.h"
#include "PluginChecks.h"
#include "Registry.h"
#include "TestSupport.h"
#include "Version.h"

using namespace plogue::biduleSDK;
using quillfen::host::Instance;
using quillfen::host::Library;

namespace {

constexpr char kId[] = QUILLFEN_UNIQUE_ID("Pello1_1");
using quillfen::pello1_1::kHeader, quillfen::pello1_1::kFirstMeter, quillfen::pello1_1::kResetSelect,
    quillfen::pello1_1::kReset, quillfen::pello1_1::kStatus, quillfen::pello1_1::kVersion;
constexpr char kSilentRow[] = "  -110.0  -110.0";
constexpr uint32_t kChannels = 8;
using Block = std::vector<std::vector<float>>;  // [channel][sample]

class Pello : public ::testing::Test {
protected:
    Library library{qftest::kTolvBundle};
    std::unique_ptr<Instance> meter = library.create(kId, quillfen::host::makeHostInfo(64));

    void setBlockSize(int32_t n) { meter->setHostInfo(quillfen::host::makeHostInfo(n)); }

    // One process call on `in` (blockSize samples per channel); the outputs
    // are prefilled with the unwritten marker and must equal the inputs bit
    // for bit afterwards.
    void feed(const Block& in) {
        const auto n = static_cast<std::size_t>(meter->hostInfo().blockSize);
        for (uint32_t ch = 0; ch < kChannels; ++ch) std::copy(in[ch].begin(), in[ch].begin() + n, meter->audioIn(ch));
        qftest::prefillOutputs(*meter);
        meter->process();
        for (uint32_t ch = 0; ch < kChannels; ++ch)
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(qftest::bits(meter->audioOut(ch)[i]), qftest::bits(in[ch][i])) << "ch " << ch << " i " << i;
    }

    Block silence() const {
        return Block(kChannels, std::vector<float>(static_cast<std::size_t>(meter->hostInfo().blockSize), 0.0f));
    }

    std::vector<std::string> rows() {
        meter->updateDisplay();
        std::vector<std::string> out;
        for (uint32_t ch = 0; ch < kChannels; ++ch) out.push_back(meter->text(kFirstMeter + static_cast<int32_t>(ch)));
        return out;
    }

    void resetWith(int32_t select) {
        meter->setInt(kResetSelect, select);
        meter->setInt(kReset, 1);
    }
};

TEST_F(Pello, RegistryRowPortsRecordsAndItems) {
    ASSERT_FALSE(library.registry().empty());
    EXPECT_EQ(library.registry()[0].uniqueId, kId);
    EXPECT_EQ(library.registry()[0].registryName, "Pello1.1");
    EXPECT_EQ(library.registry()[0].menuPath, "Vantor\tPello 1.1");

    EXPECT_EQ(meter->inputNames(),
              (std::vector<std::string>{"LF audio in", "RF audio in", "C audio in", "LFE audio in", "LS audio in",
                                        "RS audio in", "LI audio in", "RI audio in"}));
    EXPECT_EQ(meter->outputNames(),
              (std::vector<std::string>{"LF audio out", "RF audio out", "C audio out", "LFE audio out", "LS audio out",
                                        "RS audio out", "LI audio out", "RI audio out"}));
    for (PortKind kind : {PortKind::Midi, PortKind::Frequency, PortKind::Magnitude})
        for (bool output : {false, true}) EXPECT_EQ(meter->count(kind, output), 0u);

    using qftest::ExpectedRecord;
    std::vector<ExpectedRecord> expected;
    const char* labels[] = {"Meters: ", "LF", "RF", "C", "LFE", "LS", "RS", "LI", "RI"};
    for (int32_t id = 0; id <= 8; ++id) expected.push_back({id, labels[id], Text, 8, 0, 0});
    expected.push_back({9, "Reset Select", List, 3, 1, 1, 0.0, 9});
    expected.push_back({10, "Reset", Integer, 6, 1, 0});
    expected.push_back({11, " ", Text, 0, 0, 0});
    expected.push_back({12, "\nVersion:", Text, 8, 0, 0});
    for (unsigned char guard : {0x00, 0xA5})
        qftest::expectRecords(qftest::exchangeRecords(*meter, guard), expected, guard);

    EXPECT_EQ(meter->parameter(9).items,
              (std::vector<std::string>{"All", "LF", "RF", "C", "LFE", "LS", "RS", "LI", "RI"}));
    for (int32_t id : {0, 1, 8, 10, 11, 12, 13}) {
        std::vector<char> slots(kNameSlotSize * 2, 'g');
        meter->dispatch(GetListItems, slots.data(), &id);
        EXPECT_EQ(slots, std::vector<char>(kNameSlotSize * 2, 'g')) << "id " << id;
    }
}

TEST_F(Pello, InitWritesVersionHeaderAndStatusInOrder) {
    const auto calls = qftest::hostCallsDuring(*meter, [&] { meter->dispatch(Init); });
    qftest::expectCalls(calls,
                        {{SetParamText, kVersion, 0, quillfen::kVersionText},
                         {SetParamText, kHeader, 0, "   Peak  Avg. RMS"},
                         {SetParamText, kStatus, 0, "init"}},
                        "init");
    EXPECT_EQ(meter->text(kHeader), "   Peak  Avg. RMS");
    EXPECT_EQ(meter->text(kStatus), "init");
}

// updateDisplay writes the eight rows in channel order, then "start"; process
// calls the host not at all.
TEST_F(Pello, UpdateDisplayWritesTheRowsThenStartAndProcessCallsNothing) {
    const auto processCalls = qftest::hostCallsDuring(*meter, [&] { feed(silence()); });
    EXPECT_TRUE(processCalls.empty());
    const auto calls = qftest::hostCallsDuring(*meter, [&] { meter->updateDisplay(); });
    std::vector<qftest::ExpectedCall> expected;
    for (uint32_t ch = 0; ch < kChannels; ++ch)
        expected.push_back({SetParamText, kFirstMeter + static_cast<int32_t>(ch), 0, kSilentRow});
    expected.push_back({SetParamText, kStatus, 0, "start"});
    qftest::expectCalls(calls, expected, "updateDisplay");
}

// The worked examples: a table of signals, each after a reset, with the rows
// they must show.
TEST_F(Pello, WorkedExamples) {
    struct Case {
        const char* what;
        std::vector<std::vector<float>> lfBlocks;  // blocks on LF; the other channels silent
        const char* lfRow;
    };
    const std::vector<float> half(64, 0.5f), full(64, 1.0f), quarter(64, 0.25f);
    std::vector<float> sine(64);
    for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = i % 4 == 1 ? 1.0f : i % 4 == 3 ? -1.0f : 0.0f;
    const Case cases[] = {
        {"constant 0.5", {half}, "    -6.0    -6.0"},
        {"0, 1, 0, -1", {sine}, "    +0.0    -3.0"},
        // Peak held; RMS the mean power of all four blocks: (1 + 3/16) / 4.
        {"loud then quiet", {full, quarter, quarter, quarter}, "    +0.0    -5.3"},
        {"quiet then loud", {quarter, full}, "    +0.0    -2.7"},  // (1/16 + 1) / 2
        {"nothing measured", {}, kSilentRow},
    };
    for (const Case& c : cases) {
        resetWith(0);
        for (const auto& lf : c.lfBlocks) {
            Block in = silence();
            in[0] = lf;
            feed(in);
        }
        const auto shown = rows();
        EXPECT_EQ(shown[0], c.lfRow) << c.what;
        for (uint32_t ch = 1; ch < kChannels; ++ch) EXPECT_EQ(shown[ch], kSilentRow) << c.what << ", ch " << ch;
    }
}

TEST_F(Pello, ResetSelectChoosesTheChannelsTheResetClears) {
    Block loud = silence();
    for (uint32_t ch = 0; ch < kChannels; ++ch) std::fill(loud[ch].begin(), loud[ch].end(), 0.5f);
    const std::string measured = "    -6.0    -6.0";
    struct Case {
        const char* what;
        int32_t select;
        bool hostReset;  // the host's Reset instead of the button
        int cleared;     // channel returned to -110, -1: all, -2: none
    };
    const Case cases[] = {
        {"button, All", 0, false, -1}, {"button, LS", 5, false, 4},      {"button, LF", 1, false, 0},
        {"button, RI", 8, false, 7},   {"host reset, All", 0, true, -1}, {"host reset, C", 3, true, 2},
    };
    for (const Case& c : cases) {
        resetWith(0);
        feed(loud);
        meter->setInt(kResetSelect, c.select);
        EXPECT_EQ(rows(), std::vector<std::string>(kChannels, measured))
            << c.what << ": Reset Select alone resets nothing";
        if (c.hostReset) meter->reset();
        else meter->setInt(kReset, 0);  // every report of the button resets, whatever its value
        const auto shown = rows();
        for (int ch = 0; ch < static_cast<int>(kChannels); ++ch) {
            const bool cleared = c.cleared == -1 || c.cleared == ch;
            EXPECT_EQ(shown[ch], cleared ? kSilentRow : measured) << c.what << ", ch " << ch;
        }
        // Measuring goes on from the reset state with the next block.
        feed(loud);
        EXPECT_EQ(rows(), std::vector<std::string>(kChannels, measured)) << c.what;
    }
}

// Reset Select values the list cannot produce, stored by a careless host:
// no channel is cleared and nothing is written out of bounds.
TEST_F(Pello, ResetSelectOutsideTheListResetsNothing) {
    Block loud = silence();
    for (auto& channel : loud) std::fill(channel.begin(), channel.end(), 0.5f);
    feed(loud);
    for (int32_t select : {-1, 9, 1000, INT32_MIN}) {
        meter->setIntUnchecked(kResetSelect, select);
        meter->setInt(kReset, 1);
        meter->reset();
        EXPECT_EQ(rows(), std::vector<std::string>(kChannels, "    -6.0    -6.0")) << select;
    }
}

// Init zeroes counts and sums (the RMS starts again) but keeps the peaks.
TEST_F(Pello, InitRestartsTheAverageButKeepsThePeak) {
    Block in = silence();
    std::fill(in[2].begin(), in[2].end(), 1.0f);
    feed(in);
    meter->dispatch(Init);
    std::fill(in[2].begin(), in[2].end(), 0.5f);
    feed(in);
    EXPECT_EQ(rows()[2], "    +0.0    -6.0");
}

// The open points: an empty block after a reset reads like silence; an
// infinite or NaN sample gives a marker in the 16-character row, and a reset
// clears it.
TEST_F(Pello, EmptyBlocksAndNonFiniteSamples) {
    setBlockSize(0);
    qftest::prefillOutputs(*meter);
    meter->process();
    EXPECT_EQ(rows(), std::vector<std::string>(kChannels, kSilentRow));

    setBlockSize(8);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float sample;
        const char* row;
    };
    const Case cases[] = {
        {inf, "    +inf    +inf"},
        {-inf, "    +inf    +inf"},
        {nan, "    -6.0     nan"},  // a NaN is never a peak; it spoils the mean
        {-nan, "    -6.0     nan"},
    };
    for (const Case& c : cases) {
        resetWith(0);
        Block in = silence();
        std::fill(in[5].begin(), in[5].end(), 0.5f);
        in[5][3] = c.sample;
        feed(in);
        // An empty block after it changes nothing.
        setBlockSize(0);
        meter->process();
        setBlockSize(8);
        const auto shown = rows();
        EXPECT_EQ(shown[5], c.row) << c.sample;
        EXPECT_EQ(shown[5].size(), 16u);
        EXPECT_EQ(shown[4], kSilentRow);
        resetWith(6);
        EXPECT_EQ(rows()[5], kSilentRow) << c.sample;
    }
}

// Random signals, random block lengths, random resets: every row equals the
// model's, every output equals its input.
TEST_F(Pello, MatchesTheModelOnRandomSignals) {
    std::mt19937 rng(7);
    std::vector<qftest::Channel> model(kChannels);
    std::uniform_int_distribution<int> length(0, 300), event(0, 9), select(0, 8);
    std::uniform_real_distribution<float> level(0.0f, 2.0f);
    int32_t resetSelect = 0;
    for (int step = 0; step < 120; ++step) {
        const int e = event(rng);
        if (e == 0) {
            resetSelect = select(rng);
            meter->setInt(kResetSelect, resetSelect);
        } else if (e == 1) {
            meter->setInt(kReset, 1);
            for (uint32_t ch = 0; ch < kChannels; ++ch)
                if (resetSelect == 0 || resetSelect == static_cast<int32_t>(ch) + 1) model[ch] = {};
        }
        const int n = length(rng);
        setBlockSize(n);
        Block in(kChannels, std::vector<float>(static_cast<std::size_t>(n)));
        for (auto& channel : in) {
            const float gain = level(rng);
            for (float& x : channel) x = gain * qftest::wideSample(rng) / 64.0f;
        }
        feed(in);
        qftest::block(model, in, static_cast<uint32_t>(n));
        const auto shown = rows();
        for (uint32_t ch = 0; ch < kChannels; ++ch)
            ASSERT_EQ(shown[ch], qftest::row(model[ch])) << "step " << step << ", ch " << ch;
    }
}

// Two instances keep separate figures.
TEST_F(Pello, InstancesShareNoState) {
    auto other = library.create(kId, quillfen::host::makeHostInfo(64));
    Block in = silence();
    std::fill(in[0].begin(), in[0].end(), 0.5f);
    feed(in);
    other->updateDisplay();
    EXPECT_EQ(other->text(kFirstMeter), kSilentRow);
    EXPECT_EQ(rows()[0], "    -6.0    -6.0");
}

}  // namespace
