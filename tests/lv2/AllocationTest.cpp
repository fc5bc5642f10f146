// run() allocates nothing: not on the first run, not when controls change, a
// trigger fires, the FFT size and overlap change, or a host runs 1 sample or
// more than the largest block at a time. The test program counts every
// operator new while run() works.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "Adapter.h"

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

using quillfen::lv2::Adapter;
using quillfen::lv2::PortType;
using quillfen::lv2::Role;

TEST(Lv2Allocation, RunNeverAllocates) {
    for (const auto& entry : quillfen::lv2::catalogue()) {
        const std::string name(quillfen::lv2::className(entry.uniqueId));
        SCOPED_TRACE(name);
        Adapter adapter(entry, 48000.0);
        const auto& ports = adapter.plan().ports;
        std::vector<float> controls(ports.size(), 0.0f);
        std::vector<std::vector<float>> audio(ports.size());
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (ports[i].type == PortType::AudioIn || ports[i].type == PortType::AudioOut) {
                audio[i].assign(10000, 0.0f);
                for (std::size_t k = 0; k < audio[i].size(); ++k) audio[i][k] = static_cast<float>((k * 7919 + i * 31) % 997) / 400.0f - 1.2f;
                adapter.connect(static_cast<uint32_t>(i), audio[i].data());
            } else {
                controls[i] = ports[i].defaultValue;
                adapter.connect(static_cast<uint32_t>(i), &controls[i]);
            }
        }
        adapter.activate();
        // Each step: change every control input a little (a new item, the
        // other switch position, a pressed trigger, a new shape), then runs.
        long allocations = 0;
        for (int step = 0; step < 4; ++step) {
            for (std::size_t i = 0; i < ports.size(); ++i) {
                const auto& p = ports[i];
                if (p.type != PortType::ControlIn) continue;
                if (p.role == Role::FftSize) controls[i] = step % 2 ? 16384.0f : 512.0f;
                else if (p.role == Role::Overlap) controls[i] = step % 2 ? 2.0f : 16.0f;
                else if (p.toggled) controls[i] = static_cast<float>(step % 2);
                else controls[i] = p.minimum + (p.maximum - p.minimum) * static_cast<float>(step + 1) / 5.0f;
            }
            const long before = gAllocations.load();
            gCounting = true;
            for (uint32_t n : {1u, 0u, 517u, 9000u}) adapter.run(n);
            gCounting = false;
            allocations += gAllocations.load() - before;
        }
        EXPECT_EQ(allocations, 0);
    }
}

}  // namespace
