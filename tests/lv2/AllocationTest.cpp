// SPDX-License-Identifier: GPL-3.0-or-later
// run() allocates nothing, frees nothing and locks no mutex: not on the first
// run, not when controls change, a trigger fires, the FFT size and overlap
// change, or a host runs 1 sample or more than the largest block at a time;
// nor, for a plug-in with text state, when it takes texts from its control
// port, schedules its work, plays on while the worker works and announces
// texts on its notify port.
// The tests' allocation counter (tests/support/Interpose.*) is linked into
// this program and counts every allocation, free and mutex lock the test
// thread makes while run() works, the plug-in's and the frame's included.
#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cstring>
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

namespace {

// A URID map for the test (it allocates, but only while the adapter binds).
struct Urids {
    std::vector<std::string> uris;
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) {
                         auto& uris = static_cast<Urids*>(h)->uris;
                         const auto at = std::find(uris.begin(), uris.end(), uri);
                         if (at != uris.end()) return static_cast<LV2_URID>(at - uris.begin() + 1);
                         uris.emplace_back(uri);
                         return static_cast<LV2_URID>(uris.size());
                     }};
    LV2_URID operator()(const std::string& uri) { return map.map(map.handle, uri.c_str()); }
};

// The host's worker queue, with room made before counting: scheduling
// copies the job and allocates nothing.
struct Queue {
    std::vector<char> job = std::vector<char>(4096);
    uint32_t size = 0;
    int scheduled = 0;
    LV2_Worker_Schedule schedule{this, [](LV2_Worker_Schedule_Handle h, uint32_t n, const void* data) {
                                     auto* q = static_cast<Queue*>(h);
                                     if (q->size != 0 || n > q->job.size()) return LV2_WORKER_ERR_NO_SPACE;
                                     std::memcpy(q->job.data(), data, n);
                                     q->size = n;
                                     ++q->scheduled;
                                     return LV2_WORKER_SUCCESS;
                                 }};
};

}  // namespace

// With text state: a patch:Set, a patch:Get and changed controls in run()
// are kept, scheduled and announced without an allocation or a lock; the
// worker's work runs between the counted runs, as a worker thread would.
TEST(Lv2Allocation, RunWithTextStateNeitherAllocatesNorLocks) {
    int plugins = 0;
    for (const auto& entry : quillfen::lv2::catalogue()) {
        Adapter adapter(entry, 48000.0);
        const auto& plan = adapter.plan();
        if (!plan.hasTextState()) continue;
        ++plugins;
        SCOPED_TRACE(plan.className);
        Urids urids;
        Queue queue;
        ASSERT_TRUE(adapter.bindTextState(&urids.map, &queue.schedule));
        const auto& ports = plan.ports;
        std::vector<float> controls(ports.size(), 0.0f);
        std::vector<std::vector<float>> audio(ports.size());
        std::vector<uint64_t> control(4096), notify(quillfen::lv2::kNotifyBufferSize / 8);
        for (std::size_t i = 0; i < ports.size(); ++i) {
            void* at = nullptr;
            if (ports[i].type == PortType::AudioIn || ports[i].type == PortType::AudioOut) {
                audio[i].assign(10000, 0.25f);
                at = audio[i].data();
            } else if (ports[i].type == PortType::AtomIn) {
                at = control.data();
            } else if (ports[i].type == PortType::AtomOut) {
                at = notify.data();
            } else {
                controls[i] = ports[i].defaultValue;
                at = &controls[i];
            }
            adapter.connect(static_cast<uint32_t>(i), at);
        }
        adapter.activate();
        // A patch:Set of every writable text, then a patch:Get of all.
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &urids.map);
        const LV2_URID set = urids(LV2_PATCH__Set), get = urids(LV2_PATCH__Get), key = urids(LV2_PATCH__property),
                       value = urids(LV2_PATCH__value);
        std::vector<LV2_URID> properties;
        for (const auto& t : plan.texts) properties.push_back(urids(plan.uri + "#" + t.symbol));
        const auto message = [&](bool withSets) {
            lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(control.data()), control.size() * 8);
            LV2_Atom_Forge_Frame sequence, object;
            lv2_atom_forge_sequence_head(&forge, &sequence, 0);
            for (std::size_t t = 0; t < plan.texts.size(); ++t) {
                if (!withSets || !plan.texts[t].writable) continue;
                lv2_atom_forge_frame_time(&forge, 0);
                lv2_atom_forge_object(&forge, &object, 0, set);
                lv2_atom_forge_key(&forge, key);
                lv2_atom_forge_urid(&forge, properties[t]);
                lv2_atom_forge_key(&forge, value);
                lv2_atom_forge_string(&forge, "3000;3000;3000;0", 16);
                lv2_atom_forge_pop(&forge, &object);
            }
            lv2_atom_forge_frame_time(&forge, 0);
            lv2_atom_forge_object(&forge, &object, 0, get);
            lv2_atom_forge_pop(&forge, &object);
            lv2_atom_forge_pop(&forge, &sequence);
        };
        const auto runs = [&](std::initializer_list<uint32_t> sizes) {
            qftest::beginCounting();
            for (uint32_t n : sizes) {
                reinterpret_cast<LV2_Atom_Sequence*>(notify.data())->atom.size =
                    static_cast<uint32_t>(notify.size() * 8 - sizeof(LV2_Atom));
                adapter.run(n);
                message(false);  // later runs: a patch:Get only
            }
            return qftest::endCounting();
        };
        std::size_t announced = 0;
        qftest::Counts total;
        const auto add = [&](const qftest::Counts& c) {
            total.allocations += c.allocations;
            total.frees += c.frees;
            total.locks += c.locks;
        };
        for (int step = 0; step < 3; ++step) {
            message(true);
            for (std::size_t i = 0; i < ports.size(); ++i) {
                if (ports[i].type == PortType::ControlIn && ports[i].role != quillfen::lv2::Role::Trigger)
                    controls[i] = ports[i].minimum + (ports[i].maximum - ports[i].minimum) * (step % 2);
            }
            // Scheduled, then played on while the worker is at work (a run of
            // another size passes the audio through).
            add(runs({512, 512, 100, 0}));
            ASSERT_NE(queue.size, 0u);
            struct Answer {
                uint32_t size = 0;
                char data[16];
            } answer;
            adapter.work(
                [](LV2_Worker_Respond_Handle h, uint32_t n, const void* data) {
                    auto* a = static_cast<Answer*>(h);
                    a->size = n;
                    std::memcpy(a->data, data, std::min<std::size_t>(n, sizeof a->data));
                    return LV2_WORKER_SUCCESS;
                },
                &answer, queue.size, queue.job.data());
            queue.size = 0;
            qftest::beginCounting();
            adapter.workResponse(answer.size, answer.data);
            add(qftest::endCounting());
            add(runs({512, 1, 9000}));
            announced += reinterpret_cast<const LV2_Atom_Sequence*>(notify.data())->atom.size;
        }
        EXPECT_EQ(queue.scheduled, 3);
        EXPECT_GT(announced, 3 * sizeof(LV2_Atom_Sequence_Body));  // texts went out on notify
        EXPECT_EQ(total.allocations, 0u);
        EXPECT_EQ(total.frees, 0u);
        EXPECT_EQ(total.locks, 0u) << "run() locked a mutex";
    }
    EXPECT_GT(plugins, 0) << "no plug-in of the bundle has text state";
}
