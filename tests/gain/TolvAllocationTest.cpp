// SPDX-License-Identifier: GPL-3.0-or-later
// process() of TOLV2_1 allocates nothing, not even at a track boundary nor
// when its pending measurements are full. The tests' counter sees every
// allocation this thread makes while a process call runs; the host layer's
// own work inside the callback is not counted (the plug-in cannot help what
// its host does).
#include "TolvTestSupport.h"

#ifdef __linux__
#include "Interpose.h"
#endif

namespace {

using namespace qftest;
using plogue::biduleSDK::HostCallback;

#ifdef __linux__
int32_t uncountedHost(HostCallback* host, int32_t opcode, int32_t index, void* data) {
    const NotCounted hostsOwnWork;
    return Instance::callbackEntry(host, opcode, index, data);
}

uint64_t allocationsDuring(auto&& work) {
    beginCounting();
    work();
    return endCounting().allocations;
}
#endif

TEST(TolvAllocation, ProcessNeverAllocates) {
#ifndef __linux__
    // The counter replaces glibc's allocator entries; a DLL besides carries its
    // own C++ runtime, whose allocations this program could not see.
    GTEST_SKIP() << "allocations inside a DLL are not visible to the test program; the Linux build checks this";
#else
    Library library{qftest::kTolvBundle};
    auto tolv = makeTolv(library);
    tolv->hostRecord()->callback = &uncountedHost;

    // The counter sees the plug-in's own allocations: reading a long track
    // list makes a string of it.
    std::string list;
    for (int i = 0; i < 60; ++i) list += "512;";
    tolv->setText(kTrackList, list);
    EXPECT_GT(allocationsDuring([&] { tolv->parameterChanged(kTrackList); }), 0u);

    // Silent runs of 48 boundaries (one per block), left before they stop so
    // their lines pile up: four runs of 146-byte lines pass the 23 999 bytes a
    // text parameter carries. None of it may allocate in process().
    tolv->setInt(kPlayStatus, 1);
    for (int run = 0; run < 5; ++run) {
        const uint64_t during = allocationsDuring([&] {
            for (int b = 0; b < 50; ++b) tolv->process();
        });
        EXPECT_EQ(during, 0u) << "run " << run;
        if (run < 4) {
            tolv->setInt(kMode, kApplyGains);  // leaves the run: its lines stay pending
            tolv->setInt(kMode, kMeasureLevels);
            tolv->setInt(kReset, 1);  // back to track 0, still playing
        }
    }
    tolv->setInt(kPlayStatus, 0);
    const std::string published = tolv->text(kMeasurements);
    EXPECT_LE(published.size(), 23999u);
    EXPECT_GT(published.size(), 23999u - 2 * 146u);  // filled up to the last whole line
    const std::vector<std::string> all = lines(published);
    ASSERT_FALSE(all.empty());
    for (const std::string& line : all)
        EXPECT_EQ(line + "\n", measurementLine({-110, -110, -110, -110, -110, -110, -110, -110},
                                               {-110, -110, -110, -110, -110, -110, -110, -110}));
#endif
}

}  // namespace
