// SPDX-License-Identifier: GPL-3.0-or-later
// The adapter's side of plug-ins with text state: changes go to the LV2
// worker, the texts to and from the atom ports (TextState).
#include <algorithm>
#include <cstring>

#include "Adapter.h"

namespace quillfen::lv2 {

bool Adapter::bindTextState(const LV2_URID_Map* map, const LV2_Worker_Schedule* schedule) {
    if (!texts_) return true;
    schedule_ = schedule;
    return schedule != nullptr && texts_->bind(map);
}

void Adapter::report(int parameter) {
    if (!collecting_) {
        host_->notify(parameter);
        return;
    }
    // Work that could not be scheduled stays in job_ for the next run: each
    // parameter once, so job_ never outgrows what it reserved.
    if (std::find(job_.begin(), job_.end(), parameter) == job_.end()) job_.push_back(parameter);
}

void Adapter::runWithTextState(uint32_t samples) {
    texts_->read(static_cast<const LV2_Atom_Sequence*>(connections_[static_cast<std::size_t>(plan_.patchInPort)]));
    if (!busy_ && schedule_ != nullptr) {
        // The texts first: the controls act on them (a new mode computes
        // gains from the measurements).
        texts_->take(job_);
        collecting_ = true;
        applyControls(false);
        collecting_ = false;
        if (!job_.empty()) {
            // Busy before scheduling: a host that works and answers at once,
            // inside schedule_work (as some do when rendering offline), ends
            // it there.
            busy_ = true;
            if (schedule_->schedule_work(schedule_->handle, static_cast<uint32_t>(job_.size() * sizeof(int32_t)),
                                         job_.data()) == LV2_WORKER_SUCCESS)
                job_.clear();
            else busy_ = false;
        }
    }
    if (busy_ && (samples > kMaxBlock || static_cast<int32_t>(samples) != block_)) passThrough(samples);
    else runAudio(samples);
    if (!busy_) readOutputs();
    texts_->announce(static_cast<LV2_Atom_Sequence*>(connections_[static_cast<std::size_t>(plan_.patchOutPort)]),
                     busy_);
}

// Each output gets what the bypass gives it (its input, or silence), and the
// bypass's fade moves on with the samples.
void Adapter::passThrough(uint32_t samples) {
    for (std::size_t k = 0; k < audioOuts_.size(); ++k) {
        float* out = static_cast<float*>(connections_[audioOuts_[k]]);
        if (out == nullptr) continue;
        const int from = bypassFrom_[k];
        const float* in = from < 0 ? nullptr
                                   : static_cast<const float*>(connections_[audioIns_[static_cast<std::size_t>(from)]]);
        if (in == nullptr) std::fill_n(out, samples, 0.0f);
        else if (in != out) std::memmove(out, in, samples * sizeof(float));
    }
    bypass_.advance(samples);
}

LV2_Worker_Status Adapter::work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t size,
                                const void* data) {
    if (!texts_) return LV2_WORKER_ERR_UNKNOWN;
    const std::size_t count = size / sizeof(int32_t);
    for (std::size_t k = 0; k < count; ++k) {
        int32_t parameter = 0;
        std::memcpy(&parameter, static_cast<const char*>(data) + k * sizeof(int32_t), sizeof parameter);
        if (parameter >= 0 && static_cast<std::size_t>(parameter) < host_->parameters().size())
            host_->notify(parameter);
    }
    const uint32_t changed = texts_->changed();
    return respond(handle, sizeof changed, &changed);
}

void Adapter::workResponse(uint32_t size, const void* data) {
    if (!texts_) return;
    uint32_t changed = 0;
    if (size == sizeof changed) std::memcpy(&changed, data, sizeof changed);
    texts_->answered(changed);
    busy_ = false;
}

}  // namespace quillfen::lv2
