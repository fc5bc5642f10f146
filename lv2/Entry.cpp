// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 entry of the bundle: one descriptor per plug-in of the catalogue,
// each instance an Adapter. Nothing throws across the C boundary.
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "Adapter.h"
#include "Upmix51.h"

namespace {

using quillfen::lv2::Adapter;
using quillfen::lv2::Upmix51;

// The transform planner is not thread-safe, and hosts may create or destroy
// instances of several plug-ins at once: creation and destruction take turns.
// run() never takes this lock.
std::mutex& plannerLock() {
    // One lock for the whole binary, shared by the Adapter and Upmix51 paths; as a local static it
    // is made on first use, even with several threads calling.
    static std::mutex lock;
    return lock;
}

// Each descriptor's URI points into a string of `uris`, so the two vectors must stay together and
// `uris` must not change once the descriptors are made.
struct Descriptors {
    std::vector<std::string> uris;
    std::vector<LV2_Descriptor> descriptors;
};

// Declared ahead because descriptors() stores its address while its body calls descriptors().
LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char*, const LV2_Feature* const*);

// The handle is the Adapter pointer that instantiate() released; this callback and the ones below
// cast it straight back, so they may only be paired with that function.
void connectPort(LV2_Handle instance, uint32_t port, void* data) {
    static_cast<Adapter*>(instance)->connect(port, data);
}
void activate(LV2_Handle instance) { static_cast<Adapter*>(instance)->activate(); }
void run(LV2_Handle instance, uint32_t samples) { static_cast<Adapter*>(instance)->run(samples); }
void cleanup(LV2_Handle instance) {
    std::lock_guard<std::mutex> lock(plannerLock());
    delete static_cast<Adapter*>(instance);
}
// State and worker: used by the plug-ins with text state only (the others
// declare neither, and save nothing, if a host asks anyway).
LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const*) {
    if (quillfen::lv2::TextState* texts = static_cast<Adapter*>(instance)->textState()) {
        // The callback captures nothing, so the host's function and its handle travel together
        // through the one void pointer; the pair lives on this stack frame, which outlasts the
        // save() call.
        std::pair<LV2_State_Store_Function, LV2_State_Handle> to{store, handle};
        try {
            texts->save(
                [](void* h, uint32_t key, const char* text, std::size_t size, uint32_t type) {
                    const auto* s = static_cast<const std::pair<LV2_State_Store_Function, LV2_State_Handle>*>(h);
                    s->first(s->second, key, text, size, type, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
                },
                &to);
        } catch (...) {
            return LV2_STATE_ERR_UNKNOWN;
        }
    }
    return LV2_STATE_SUCCESS;
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const*) {
    if (quillfen::lv2::TextState* texts = static_cast<Adapter*>(instance)->textState()) {
        try {
            texts->restore([&](uint32_t key) -> const char* {
                std::size_t size = 0;
                uint32_t type = 0, flags = 0;
                // A key the host has no value for yields null here, the same answer as for an
                // empty value or one without its final NUL.
                const void* value = retrieve(handle, key, &size, &type, &flags);
                const auto* text = static_cast<const char*>(value);
                // An atom:String's bytes end with a NUL.
                return text != nullptr && size > 0 && text[size - 1] == '\0' ? text : nullptr;
            });
        } catch (...) {
            return LV2_STATE_ERR_UNKNOWN;
        }
    }
    return LV2_STATE_SUCCESS;
}

LV2_Worker_Status work(LV2_Handle instance, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                       uint32_t size, const void* data) {
    // An exception becomes an error status here, since the host's C code calling this could not
    // handle one.
    try {
        return static_cast<Adapter*>(instance)->work(respond, handle, size, data);
    } catch (...) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
}

LV2_Worker_Status workResponse(LV2_Handle instance, uint32_t size, const void* body) {
    static_cast<Adapter*>(instance)->workResponse(size, body);
    return LV2_WORKER_SUCCESS;
}

// The host passes no instance, so every library plug-in gets the same two interfaces, and save()
// and restore() look for text state themselves. The tables are static because the host keeps the
// pointers after the call.
const void* extensionData(const char* uri) {
    static const LV2_State_Interface state{&save, &restore};
    static const LV2_Worker_Interface worker{&work, &workResponse, nullptr};
    if (std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
    if (std::strcmp(uri, LV2_WORKER__interface) == 0) return &worker;
    return nullptr;
}

// Upmix51, the one plug-in of the bundle that no library row makes.
LV2_Handle instantiateUpmix(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
    // The lock is taken inside the try because locking can throw as well.
    try {
        std::lock_guard<std::mutex> lock(plannerLock());
        return new Upmix51(rate);
    } catch (...) {
        return nullptr;
    }
}
// Upmix51 has its own set of callbacks because its handle is an Upmix51 pointer, which the Adapter
// casts above would misread.
void connectUpmix(LV2_Handle instance, uint32_t port, void* data) {
    static_cast<Upmix51*>(instance)->connect(port, data);
}
void activateUpmix(LV2_Handle instance) { static_cast<Upmix51*>(instance)->activate(); }
void runUpmix(LV2_Handle instance, uint32_t samples) { static_cast<Upmix51*>(instance)->run(samples); }
void cleanupUpmix(LV2_Handle instance) {
    std::lock_guard<std::mutex> lock(plannerLock());
    delete static_cast<Upmix51*>(instance);
}

const void* feature(const LV2_Feature* const* features, const char* uri) {
    // The feature list ends with a null pointer, and a null list counts as empty. A feature that
    // is absent gives null, just as one without data does.
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if (std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    }
    return nullptr;
}

const Descriptors& descriptors() {
    // Built once, on the first call. If building throws, the next call tries again, and the
    // callers turn the exception into a null result.
    static const Descriptors all = [] {
        Descriptors d;
        const auto entries = quillfen::lv2::catalogue();
        d.uris.reserve(entries.size() + 1);
        for (const auto& e : entries)
            d.uris.push_back(std::string(quillfen::lv2::kProjectUri) +
                             std::string(quillfen::lv2::className(e.uniqueId)));
        d.uris.push_back(std::string(quillfen::lv2::kProjectUri) + std::string(quillfen::lv2::kUpmixClass));
        // Pointers are taken only after the last URI is in place, because growing the vector could
        // move the strings. Descriptor k belongs to catalogue entry k, which instantiate() relies
        // on.
        for (std::size_t k = 0; k < entries.size(); ++k)
            d.descriptors.push_back({d.uris[k].c_str(), &instantiate, &connectPort, &activate, &run, nullptr, &cleanup,
                                     &extensionData});
        // Upmix51 comes last, at index catalogue().size(). It offers no extension data, so hosts
        // find neither state nor worker on it.
        d.descriptors.push_back({d.uris.back().c_str(), &instantiateUpmix, &connectUpmix, &activateUpmix, &runUpmix,
                                 nullptr, &cleanupUpmix, nullptr});
        return d;
    }();
    return all;
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char*, const LV2_Feature* const* features) {
    // The descriptor is identified by its address, so it must be one that lv2_descriptor() handed
    // out.
    const Descriptors& all = descriptors();
    std::size_t at = 0;
    while (at < all.descriptors.size() && &all.descriptors[at] != descriptor) ++at;
    // Refuses an unknown descriptor as well as Upmix51's, which has no catalogue entry: with 20
    // entries, 20 is Upmix51 and 21 means not found. The negated comparison also refuses a NaN
    // rate.
    if (at >= quillfen::lv2::catalogue().size() || !(rate > 0.0)) return nullptr;
    try {
        // Declared before the adapter, so that on a refusal or an exception the adapter is
        // destroyed while the lock is still held.
        std::lock_guard<std::mutex> lock(plannerLock());
        auto adapter = std::make_unique<Adapter>(quillfen::lv2::catalogue()[at], rate);
        if (!adapter->bindTextState(static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map)),
                                    static_cast<const LV2_Worker_Schedule*>(feature(features, LV2_WORKER__schedule))))
            return nullptr;
        // From here the host owns the instance, until cleanup() deletes it.
        return adapter.release();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    try {
        // Hosts count up from 0 until they get null: with 20 catalogue entries, 0 to 19 are
        // theirs, 20 is Upmix51 and 21 ends the list.
        const Descriptors& all = descriptors();
        return index < all.descriptors.size() ? &all.descriptors[index] : nullptr;
    } catch (...) {
        return nullptr;
    }
}
