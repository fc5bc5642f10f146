// The LV2 entry of the bundle: one descriptor per plug-in of the catalogue,
// each instance an Adapter. Nothing throws across the C boundary.
#include <lv2/core/lv2.h>

#include <mutex>
#include <string>
#include <vector>

#include "Adapter.h"

namespace {

using quillfen::lv2::Adapter;

// The transform planner is not thread-safe, and hosts may create or destroy
// instances of several plug-ins at once: creation and destruction take turns.
// run() never takes this lock.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}

struct Descriptors {
    std::vector<std::string> uris;
    std::vector<LV2_Descriptor> descriptors;
};

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char*, const LV2_Feature* const*);

void connectPort(LV2_Handle instance, uint32_t port, void* data) {
    static_cast<Adapter*>(instance)->connect(port, data);
}
void activate(LV2_Handle instance) { static_cast<Adapter*>(instance)->activate(); }
void run(LV2_Handle instance, uint32_t samples) { static_cast<Adapter*>(instance)->run(samples); }
void cleanup(LV2_Handle instance) {
    std::lock_guard<std::mutex> lock(plannerLock());
    delete static_cast<Adapter*>(instance);
}
const void* extensionData(const char*) { return nullptr; }

const Descriptors& descriptors() {
    static const Descriptors all = [] {
        Descriptors d;
        const auto entries = quillfen::lv2::catalogue();
        d.uris.reserve(entries.size());
        for (const auto& e : entries)
            d.uris.push_back(std::string(quillfen::lv2::kProjectUri) +
                             std::string(quillfen::lv2::className(e.uniqueId)));
        for (const std::string& uri : d.uris)
            d.descriptors.push_back({uri.c_str(), &instantiate, &connectPort, &activate, &run, nullptr, &cleanup,
                                     &extensionData});
        return d;
    }();
    return all;
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char*, const LV2_Feature* const*) {
    const Descriptors& all = descriptors();
    std::size_t at = 0;
    while (at < all.descriptors.size() && &all.descriptors[at] != descriptor) ++at;
    if (at == all.descriptors.size() || !(rate > 0.0)) return nullptr;
    try {
        std::lock_guard<std::mutex> lock(plannerLock());
        return new Adapter(quillfen::lv2::catalogue()[at], rate);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    try {
        const Descriptors& all = descriptors();
        return index < all.descriptors.size() ? &all.descriptors[index] : nullptr;
    } catch (...) {
        return nullptr;
    }
}
