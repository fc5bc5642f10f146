// The registries of both libraries, row by row, and every row driven through
// the host layer the way a host uses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Brink4_6Description.h"
#include "EvenSweep4_6Description.h"
#include "Hollow4_6Description.h"
#include "Lamina4_6Description.h"
#include "Pello1_1Description.h"
#include "Sextant4_6Description.h"
#include "TOLV2_1Description.h"
#include "TestSupport.h"
#include "Veer4_6Description.h"

using namespace quillfen::host;
using namespace plogue::biduleSDK;

namespace {

struct Row {
    const char* uniqueId;
    const char* registryName;
    const char* menuPath;
    uint32_t audioIn, audioOut, freqIn, magIn, magOut;
    std::size_t parameters;
};

// Expected port counts per class, and its parameter count: that of its
// description (each plug-in's own test pins its records one by one).
const Row kTolv[] = {
    {"com.quillfen.Pello1_1", "Pello1.1", "Vantor\tPello 1.1", 8, 8, 0, 0, 0,
     quillfen::pello1_1::kDescription.parameters.size()},
    {"com.quillfen.TOLV2_1", "TolvLeveler2.1", "Vantor\tTOLV 2.1", 8, 10, 0, 0, 0,
     quillfen::tolv2_1::kDescription.parameters.size()},
};
const Row kCorvel[] = {
    {"com.quillfen.Brink4_6", "Brink4_6", "Vantor\tBrink 4.6", 6, 7, 0, 0, 0,
     quillfen::brink4_6::kDescription.parameters.size()},
    {"com.quillfen.Sextant4_6", "Sextant4_6", "Spectral\tMagnitude\tSextant 4.6", 0, 0, 2, 2, 12,
     quillfen::sextant4_6::kDescription.parameters.size()},
    {"com.quillfen.Lamina4_6", "Lamina4_6", "Spectral\tMagnitude\tLamina 4.6", 0, 0, 0, 2, 5,
     quillfen::lamina4_6::kDescription.parameters.size()},
    {"com.quillfen.Hollow4_6", "Hollow4_6", "Spectral\tMagnitude\tHollow 4.6", 0, 0, 0, 2, 3,
     quillfen::hollow4_6::kDescription.parameters.size()},
    {"com.quillfen.EvenSweep4_6", "Even Sweep 4.6", "Mixing\tSurround\tEven Sweep 4.6", 1, 5, 0, 0, 0,
     quillfen::evensweep4_6::kDescription.parameters.size()},
    {"com.quillfen.Veer4_6", "Veer4_6", "Spectral\tMagnitude\tVeer 4.6", 0, 0, 2, 5, 5,
     quillfen::veer4_6::kDescription.parameters.size()},
};

template <std::size_t N>
void expectRegistry(const std::string& path, const Row (&rows)[N]) {
    Library library(path);
    const LibraryExports& x = library.exports();
    ASSERT_EQ(x.getNumBidules(), static_cast<int32_t>(N)) << path;
    for (int32_t i = 0; i < static_cast<int32_t>(N); ++i) {
        BiduleInfo info;
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_EQ(x.fillBiduleInfo(i, &info), 0);
        EXPECT_STREQ(info.uniqueId, rows[i].uniqueId);
        EXPECT_STREQ(info.registryName, rows[i].registryName);
        EXPECT_STREQ(info.menuPath, rows[i].menuPath);
        EXPECT_EQ(std::strstr(info.menuPath, "\\t"), nullptr);  // real tabs, not backslash-t
        EXPECT_EQ(static_cast<unsigned char>(info.menuPath[std::strlen(rows[i].menuPath) + 1]), 0x5A);
    }
    BiduleInfo info;
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(x.fillBiduleInfo(static_cast<int32_t>(N), &info), 1);
    EXPECT_EQ(x.fillBiduleInfo(-1, &info), 1);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&info)[0], 0x5A);
}

TEST(Registry, TolvHoldsItsTwoRows) { expectRegistry(qftest::kTolvBundle, kTolv); }
TEST(Registry, CorvelHoldsItsSixRows) { expectRegistry(qftest::kCorvelBundle, kCorvel); }

TEST(Registry, CorvelMenuPathsHaveThreeLevelsButBrinkTwo) {
    for (const Row& row : kCorvel) {
        const std::size_t tabs = static_cast<std::size_t>(std::count(row.menuPath,
                                                                     row.menuPath + std::strlen(row.menuPath), '\t'));
        EXPECT_EQ(tabs, std::strcmp(row.registryName, "Brink4_6") == 0 ? 1u : 2u) << row.registryName;
    }
}

// Every row: created, set up, one block processed with every output written,
// deleted; its ports and parameters as declared.
template <std::size_t N>
void driveEveryRow(const std::string& path, const Row (&rows)[N]) {
    Library library(path);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uniqueId);
        auto instance = library.create(row.uniqueId, makeHostInfo(256, 48000.0, 1024, 4, 2));
        EXPECT_EQ(instance->handle()->version, 1000);
        EXPECT_EQ(instance->count(PortKind::Audio, false), row.audioIn);
        EXPECT_EQ(instance->count(PortKind::Audio, true), row.audioOut);
        EXPECT_EQ(instance->count(PortKind::Frequency, false), row.freqIn);
        EXPECT_EQ(instance->count(PortKind::Magnitude, false), row.magIn);
        EXPECT_EQ(instance->count(PortKind::Magnitude, true), row.magOut);
        EXPECT_EQ(instance->parameterOrder().size(), row.parameters);
        EXPECT_EQ(instance->inputNames().size(), row.audioIn + row.freqIn + row.magIn);
        EXPECT_EQ(instance->outputNames().size(), row.audioOut + row.magOut);
        const HostInfo& info = instance->hostInfo();
        for (uint32_t p = 0; p < row.audioIn; ++p)
            for (int32_t i = 0; i < info.blockSize; ++i)
                instance->audioIn(p)[i] = 0.25f * std::sin(0.01f * static_cast<float>(i + 7 * static_cast<int32_t>(p)));
        for (uint32_t p = 0; p < row.magIn; ++p)
            for (uint32_t f = 0; f < 2; ++f)
                for (int32_t b = 0; b < info.binCount; ++b)
                    instance->magIn(p, f)[b] = 1.0f / static_cast<float>(b + 1 + static_cast<int32_t>(p));
        for (uint32_t p = 0; p < row.freqIn; ++p)
            for (uint32_t f = 0; f < 2; ++f)
                for (int32_t b = 0; b < info.binCount; ++b)
                    instance->freqIn(p, f)[b] = 46.875f * static_cast<float>(b) + static_cast<float>(p);
        qftest::prefillOutputs(*instance);
        instance->process();
        for (uint32_t p = 0; p < row.audioOut; ++p)
            for (int32_t i = 0; i < info.blockSize; ++i)
                ASSERT_TRUE(std::isfinite(instance->audioOut(p)[i])) << "audio " << p << " " << i;
        for (uint32_t p = 0; p < row.magOut; ++p)
            for (uint32_t f = 0; f < 2; ++f)
                for (int32_t b = 0; b < info.binCount; ++b)
                    ASSERT_TRUE(std::isfinite(instance->magOut(p, f)[b])) << "mag " << p << " " << b;
        instance->updateDisplay();
        instance->reset();
    }
}

TEST(Registry, EveryTolvRowRunsThroughTheHostLayer) { driveEveryRow(qftest::kTolvBundle, kTolv); }
TEST(Registry, EveryCorvelRowRunsThroughTheHostLayer) { driveEveryRow(qftest::kCorvelBundle, kCorvel); }

}  // namespace
