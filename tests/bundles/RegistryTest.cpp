// SPDX-License-Identifier: GPL-3.0-or-later
// The registries of both libraries: the classes that ship, each built library
// holding its compiled-in table row by row, and every row driven through the
// host layer the way a host uses it, its ports and parameters as its
// description declares them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Libraries.h"
#include "TestSupport.h"
#if QF_TEST_LV2_CATALOGUE
#include "Catalogue.h"
#endif

using namespace quillfen::host;
using namespace plogue::biduleSDK;
using quillfen::LibraryTable;
using quillfen::RegistryRow;
using quillfen::bundles::kCorvel4_6;
using quillfen::bundles::kTolv2_1;

namespace {

// The one hand-written list of the classes that ship: each library's classes
// in registry order, with the class of the lv2: vocabulary the LV2 bundle
// carries each as ("" for none). A row dropped from a table, or a class
// dropped from the LV2 bundle, fails here; every other test takes its
// classes from the tables.
struct Shipped {
    const char* library;
    const char* className;
    const char* lv2Class;
};
// clang-format off
const Shipped kShipped[] = {
    {"Tolv 2.1", "Pello1_1", "AnalyserPlugin"},
    {"Tolv 2.1", "TOLV2_1", "AmplifierPlugin"},
    {"Corvel 4.6", "Brink4_6", "UtilityPlugin"},
    {"Corvel 4.6", "Sextant4_6", "SpectralPlugin"},
    {"Corvel 4.6", "Lamina4_6", "SpectralPlugin"},
    {"Corvel 4.6", "Hollow4_6", "SpectralPlugin"},
    {"Corvel 4.6", "EvenSweep4_6", "SpatialPlugin"},
    {"Corvel 4.6", "Veer4_6", "SpectralPlugin"},
};
// clang-format on

// Each built library beside the table it is built from.
struct Built {
    std::string path;
    const LibraryTable& table;
};
const Built kBuilt[] = {{qftest::kTolvBundle, kTolv2_1}, {qftest::kCorvelBundle, kCorvel4_6}};

TEST(Registry, ShipsTheseClassesAndNoOther) {
    std::vector<std::string> libraries;
    for (const Shipped& s : kShipped)
        if (std::find(libraries.begin(), libraries.end(), s.library) == libraries.end()) libraries.push_back(s.library);
    std::vector<std::string> compiledIn;
    for (const LibraryTable& library : quillfen::bundles::kLibraries) compiledIn.emplace_back(library.displayName);
    EXPECT_EQ(compiledIn, libraries);

    for (const Built& built : kBuilt) {
        SCOPED_TRACE(built.table.displayName);
        std::vector<std::string> expected, expectedLv2, registered, tabled, tabledLv2;
        for (const Shipped& s : kShipped) {
            if (s.library != built.table.displayName) continue;
            expected.emplace_back(s.className);
            expectedLv2.emplace_back(s.lv2Class);
        }
        Library library(built.path);
        for (const RegistryEntry& row : library.registry()) registered.emplace_back(classNameOf(row.uniqueId));
        for (const RegistryRow& row : built.table.rows) {
            tabled.emplace_back(classNameOf(row.uniqueId));
            tabledLv2.emplace_back(row.lv2Class);
        }
        EXPECT_EQ(registered, expected);
        EXPECT_EQ(tabled, expected);
        EXPECT_EQ(tabledLv2, expectedLv2);
    }

#if QF_TEST_LV2_CATALOGUE
    std::vector<std::string> expected, carried;
    for (const Shipped& s : kShipped)
        if (*s.lv2Class != '\0') expected.push_back(std::string(s.className) + " " + s.lv2Class);
    for (const auto& e : quillfen::lv2::catalogue())
        carried.push_back(std::string(quillfen::lv2::className(e.uniqueId)) + " " + std::string(e.lv2Class));
    EXPECT_EQ(carried, expected);
#endif
}

// The built library's exports hand out its table's rows, in order, each text
// with its NUL and nothing past it, and nothing for an index out of range.
void expectRegistry(const Built& built) {
    Library library(built.path);
    const LibraryExports& x = library.exports();
    const auto rows = built.table.rows;
    const int32_t count = static_cast<int32_t>(rows.size());
    ASSERT_EQ(x.getNumBidules(), count) << built.path;
    for (int32_t i = 0; i < count; ++i) {
        const RegistryRow& row = rows[static_cast<std::size_t>(i)];
        BiduleInfo info;
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_EQ(x.fillBiduleInfo(i, &info), 0);
        EXPECT_EQ(std::string_view(info.uniqueId), row.uniqueId);
        EXPECT_EQ(std::string_view(info.registryName), row.registryName);
        EXPECT_EQ(std::string_view(info.menuPath), row.menuPath);
        EXPECT_EQ(std::strstr(info.menuPath, "\\t"), nullptr);  // real tabs, not backslash-t
        EXPECT_EQ(static_cast<unsigned char>(info.menuPath[row.menuPath.size() + 1]), 0x5A);
    }
    BiduleInfo info;
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(x.fillBiduleInfo(count, &info), 1);
    EXPECT_EQ(x.fillBiduleInfo(-1, &info), 1);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&info)[0], 0x5A);
}

TEST(Registry, TolvHoldsTheRowsOfItsTable) { expectRegistry(kBuilt[0]); }
TEST(Registry, CorvelHoldsTheRowsOfItsTable) { expectRegistry(kBuilt[1]); }

TEST(Registry, CorvelMenuPathsHaveThreeLevelsButBrinkTwo) {
    for (const RegistryRow& row : kCorvel4_6.rows) {
        const std::size_t tabs = static_cast<std::size_t>(std::count(row.menuPath.begin(), row.menuPath.end(), '\t'));
        EXPECT_EQ(tabs, row.registryName == "Brink4_6" ? 1u : 2u) << row.registryName;
    }
}

// Every row: created, set up, one block processed with every output written,
// deleted; its ports and parameters as its description declares them.
void driveEveryRow(const Built& built) {
    Library library(built.path);
    for (const RegistryRow& row : built.table.rows) {
        SCOPED_TRACE(row.uniqueId);
        ASSERT_NE(row.description, nullptr);
        const quillfen::PortNames& ports = row.description->ports;
        const uint32_t audioIn = quillfen::portCount(ports.audioIn), audioOut = quillfen::portCount(ports.audioOut);
        const uint32_t freqIn = quillfen::portCount(ports.freqIn), magIn = quillfen::portCount(ports.magIn);
        const uint32_t magOut = quillfen::portCount(ports.magOut);
        auto instance = library.create(std::string(row.uniqueId), makeHostInfo(256, 48000.0, 1024, 4, 2));
        EXPECT_EQ(instance->handle()->version, 1000);
        EXPECT_EQ(instance->count(PortKind::Audio, false), audioIn);
        EXPECT_EQ(instance->count(PortKind::Audio, true), audioOut);
        EXPECT_EQ(instance->count(PortKind::Frequency, false), freqIn);
        EXPECT_EQ(instance->count(PortKind::Magnitude, false), magIn);
        EXPECT_EQ(instance->count(PortKind::Magnitude, true), magOut);
        EXPECT_EQ(instance->parameterOrder().size(), row.description->parameters.size());
        EXPECT_EQ(instance->inputNames().size(), audioIn + freqIn + magIn);
        EXPECT_EQ(instance->outputNames().size(), audioOut + magOut);
        const HostInfo& info = instance->hostInfo();
        for (uint32_t p = 0; p < audioIn; ++p)
            for (int32_t i = 0; i < info.blockSize; ++i)
                instance->audioIn(p)[i] = 0.25f * std::sin(0.01f * static_cast<float>(i + 7 * static_cast<int32_t>(p)));
        for (uint32_t p = 0; p < magIn; ++p)
            for (uint32_t f = 0; f < 2; ++f)
                for (int32_t b = 0; b < info.binCount; ++b)
                    instance->magIn(p, f)[b] = 1.0f / static_cast<float>(b + 1 + static_cast<int32_t>(p));
        for (uint32_t p = 0; p < freqIn; ++p)
            for (uint32_t f = 0; f < 2; ++f)
                for (int32_t b = 0; b < info.binCount; ++b)
                    instance->freqIn(p, f)[b] = 46.875f * static_cast<float>(b) + static_cast<float>(p);
        qftest::prefillOutputs(*instance);
        instance->process();
        for (uint32_t p = 0; p < audioOut; ++p)
            for (int32_t i = 0; i < info.blockSize; ++i)
                ASSERT_TRUE(std::isfinite(instance->audioOut(p)[i])) << "audio " << p << " " << i;
        for (uint32_t p = 0; p < magOut; ++p)
            for (uint32_t f = 0; f < 2; ++f)
                for (int32_t b = 0; b < info.binCount; ++b)
                    ASSERT_TRUE(std::isfinite(instance->magOut(p, f)[b])) << "mag " << p << " " << b;
        instance->updateDisplay();
        instance->reset();
    }
}

TEST(Registry, EveryTolvRowRunsThroughTheHostLayer) { driveEveryRow(kBuilt[0]); }
TEST(Registry, EveryCorvelRowRunsThroughTheHostLayer) { driveEveryRow(kBuilt[1]); }

}  // namespace
