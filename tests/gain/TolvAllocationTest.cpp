// process() of TOLV2_1 allocates nothing, not even at a track boundary nor
// when its pending measurements are full. The test binary counts every
// operator new while a process call runs; the host layer's own work inside the
// callback is not counted (the plug-in cannot help what its host does).
#include <atomic>
#include <cstdlib>
#include <new>

#include "TolvTestSupport.h"

namespace {

bool gCounting = false;
std::atomic<long> gAllocations{0};

void* countedAllocation(std::size_t size) {
    if (gCounting) gAllocations.fetch_add(1);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace tolvtest;
using plogue::biduleSDK::HostCallback;

int32_t uncountedHost(HostCallback* host, int32_t opcode, int32_t index, void* data) {
    const bool was = gCounting;
    gCounting = false;
    const int32_t result = Instance::callbackEntry(host, opcode, index, data);
    gCounting = was;
    return result;
}

long allocationsDuring(auto&& work) {
    const long before = gAllocations.load();
    gCounting = true;
    work();
    gCounting = false;
    return gAllocations.load() - before;
}

TEST(TolvAllocation, ProcessNeverAllocates) {
#if defined(_WIN32)
    // A DLL carries its own C++ runtime: its operator new is not the one this
    // program replaces, so nothing inside the plug-in could be counted here.
    GTEST_SKIP() << "allocations inside a DLL are not visible to the test program; the Linux build checks this";
#endif
    Library library{qftest::kTolvBundle};
    auto tolv = makeTolv(library);
    tolv->hostRecord()->callback = &uncountedHost;

    // The counter sees the plug-in's own allocations: reading a long track
    // list makes a string of it.
    std::string list;
    for (int i = 0; i < 60; ++i) list += "512;";
    tolv->setText(kTrackList, list);
    EXPECT_GT(allocationsDuring([&] { tolv->parameterChanged(kTrackList); }), 0);

    // Silent runs of 48 boundaries (one per block), left before they stop so
    // their lines pile up: four runs of 146-byte lines pass the 23 999 bytes a
    // text parameter carries. None of it may allocate in process().
    tolv->setInt(kPlayStatus, 1);
    for (int run = 0; run < 5; ++run) {
        const long during = allocationsDuring([&] {
            for (int b = 0; b < 50; ++b) tolv->process();
        });
        EXPECT_EQ(during, 0) << "run " << run;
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
}

}  // namespace
