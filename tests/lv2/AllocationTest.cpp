// run() allocates nothing, frees nothing and locks no mutex: not on the first
// run, not when controls change, a trigger fires, the FFT size and overlap
// change, or a host runs 1 sample or more than the largest block at a time.
// The tests' allocation counter (tests/support/Interpose.*) is linked into
// this program and counts every allocation, free and mutex lock the test
// thread makes while run() works, the plug-in's and the frame's included.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Adapter.h"
#include "Interpose.h"

namespace {

using quillfen::lv2::Adapter;
using quillfen::lv2::PortType;
using quillfen::lv2::Role;

TEST(Lv2Allocation, TheCounterSeesAllocationsFreesAndLocks) {
    // Without this the zeros below would prove nothing.
    std::mutex plain;
    std::recursive_mutex recursive;
    qftest::beginCounting();
    auto* text = new std::string(100, 'x');
    delete text;
    plain.lock();
    plain.unlock();
    {
        std::lock_guard<std::recursive_mutex> outer(recursive);
        std::lock_guard<std::recursive_mutex> inner(recursive);
    }
    const qftest::Counts c = qftest::endCounting();
    EXPECT_GE(c.allocations, 2u);  // the string and its characters
    EXPECT_GE(c.frees, 2u);
    EXPECT_EQ(c.locks, 3u);
}

TEST(Lv2Allocation, RunNeitherAllocatesNorLocks) {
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
                for (std::size_t k = 0; k < audio[i].size(); ++k)
                    audio[i][k] = static_cast<float>((k * 7919 + i * 31) % 997) / 400.0f - 1.2f;
                adapter.connect(static_cast<uint32_t>(i), audio[i].data());
            } else {
                controls[i] = ports[i].defaultValue;
                adapter.connect(static_cast<uint32_t>(i), &controls[i]);
            }
        }
        adapter.activate();
        // Each step: change every control input a little (a new item, the
        // other switch position, a trigger pressed on every odd step, a new
        // shape), then runs of several sizes: a new run size is a new host
        // info, and the changed controls are change reports, both dispatcher
        // calls made from inside run().
        qftest::Counts total;
        for (int step = 0; step < 4; ++step) {
            for (std::size_t i = 0; i < ports.size(); ++i) {
                const auto& p = ports[i];
                if (p.type != PortType::ControlIn) continue;
                if (p.role == Role::FftSize) controls[i] = step % 2 ? 16384.0f : 512.0f;
                else if (p.role == Role::Overlap) controls[i] = step % 2 ? 2.0f : 16.0f;
                else if (p.toggled) controls[i] = static_cast<float>(step % 2);
                else controls[i] = p.minimum + (p.maximum - p.minimum) * static_cast<float>(step + 1) / 5.0f;
            }
            qftest::beginCounting();
            for (uint32_t n : {1u, 0u, 517u, 9000u}) adapter.run(n);
            const qftest::Counts c = qftest::endCounting();
            total.allocations += c.allocations;
            total.frees += c.frees;
            total.locks += c.locks;
        }
        EXPECT_EQ(total.allocations, 0u);
        EXPECT_EQ(total.frees, 0u);
        EXPECT_EQ(total.locks, 0u) << "run() locked a mutex";
    }
}

}  // namespace
