// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginHost.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "BiduleHost.h"
#include "SetUpReads.h"

namespace quillfen::lv2 {

using namespace plogue::biduleSDK;

// Creates one plug-in instance and drives it through its handle, with params_ as the meeting point
// of both sides. The host writes values there and then reports the id; the plug-in reads and
// writes the same entries through callbackEntry and answer, even while a dispatch or process call
// is still running. The constructor fixes the order: callback record, instance, host info, Init,
// counts and names, records, then the first reports. Entries stay in record order from then on, so
// an index stays good for the life of the instance.
void SpectralFrames::shape(uint32_t count, std::size_t bins) {
    data.assign(count, std::vector<float>(bins, 0.0f));
    frames.resize(count);
    ports.resize(count);
    for (uint32_t p = 0; p < count; ++p) {
        frames[p] = data[p].data();
        ports[p] = &frames[p];
    }
}

PluginHost::PluginHost(const CatalogueEntry& entry, const HostInfo& info) : entry_(entry), info_(info) {
    record_.base.callback = &PluginHost::callbackEntry;
    record_.self = this;
    // The callback record is complete before its address is handed over, so a call made while the
    // instance is being created finds its way back to this object.
    plugin_ = entry.create(&record_.base);
    if (plugin_ == nullptr) throw std::runtime_error(std::string(entry.uniqueId) + ": no instance");
    handle_ = plugin_->getHandle();

    // Host info goes out before Init, so Init can already use it. The pointer is to the member,
    // which outlives the constructor's argument.
    dispatch(SetHostInfo, &info_);
    dispatch(Init);
    // Counts outside 0 .. 4096 are clamped: nothing may be thrown into an LV2 host.
    const std::string who(entry.uniqueId);
    host::readPortCounts(handle_, counts_);
    inputNames_ = host::readPortNames(handle_, false, host::Implausible::Clamp, who);
    outputNames_ = host::readPortNames(handle_, true, host::Implausible::Clamp, who);
    const std::vector<ParameterInfo> infos = host::readParameterInfos(handle_, host::Implausible::Clamp, who);
    // Init may already have written texts and enabled states: keep them.
    std::vector<StoredParameter> early = std::move(params_);
    params_.clear();
    params_.reserve(infos.size());
    for (const ParameterInfo& record : infos) {
        StoredParameter p;
        const auto it = std::find_if(early.begin(), early.end(),
                                     [&](const StoredParameter& e) { return e.info.id == record.id; });
        // Matching by id turns the order of Init's writes into record order: early entries for ids
        // 7 and 3 with records 3, 7 end up at indexes 1 and 0. Early entries without a record are
        // dropped.
        if (it != early.end()) p = std::move(*it);
        p.info = record;
        p.label = host::normalizeLabel(host::slotText(p.info.name, kNameSlotSize));
        p.text.resize(kParamTextSize, '\0');
        if (record.type == List) {
            // No guard slots: the catalogue's own plug-ins keep to their counts.
            p.items = host::readListItems(handle_, record, false, who);
            // The record's default replaces an early value for a List, as it does for a Real
            // below; other types keep the integer Init wrote, or 0.
            p.integer = record.defaultIndex;
        } else if (record.type == Real) {
            p.real = record.defaultValue;
        }
        params_.push_back(std::move(p));
    }
    // Cleared before the first reports, so a callback for an unknown id can no longer grow params_
    // while reportAll walks it.
    settingUp_ = false;
    reportAll();
    // A host refreshes its controls once an instance is set up; values that a
    // plug-in derives and shows only then (Veer4_6's rear width) arrive here.
    dispatch(UpdateDisplay);
}

// The members outlive this body, so the store still answers callbacks made while the plug-in is
// being deleted.
PluginHost::~PluginHost() { delete plugin_; }

void PluginHost::dispatch(int32_t opcode, void* data, int32_t* value) {
    handle_->dispatch(handle_, opcode, data, value);
}

std::vector<std::string> PluginHost::inputNamesOf(PortKind kind) const {
    return host::portNamesOf(inputNames_, counts_[0], kind);
}
std::vector<std::string> PluginHost::outputNamesOf(PortKind kind) const {
    return host::portNamesOf(outputNames_, counts_[1], kind);
}

int PluginHost::indexOf(int32_t id) const {
    for (std::size_t i = 0; i < params_.size(); ++i) {
        if (params_[i].info.id == id) return static_cast<int>(i);
    }
    return -1;
}

// During set-up a read of an unknown id creates an entry too, with zero values and empty text.
// That may move the whole vector, so use the pointer at once and don't keep it.
StoredParameter* PluginHost::find(int32_t id) {
    for (StoredParameter& p : params_) {
        if (p.info.id == id) return &p;
    }
    if (!settingUp_) return nullptr;  // after set-up: ignored, nothing allocated
    StoredParameter& p = params_.emplace_back();
    p.info.id = id;
    p.text.resize(kParamTextSize, '\0');
    return &p;
}

void PluginHost::storeText(int index, const char* text, std::size_t length) {
    std::vector<char>& to = params_[static_cast<std::size_t>(index)].text;
    const std::size_t n = std::min(length, to.size() - 1);
    std::memcpy(to.data(), text, n);
    to[n] = '\0';
}

// Only the id is passed, so the new value must be in the store before this call.
void PluginHost::notify(int index) {
    int32_t id = params_[static_cast<std::size_t>(index)].info.id;
    dispatch(ParameterChanged, nullptr, &id);
}

void PluginHost::reportAll() {
    for (std::size_t i = 0; i < params_.size(); ++i) {
        int32_t id = params_[i].info.id;
        dispatch(ParameterChanged, nullptr, &id);
    }
}

void PluginHost::setHostInfo(const HostInfo& info) {
    info_ = info;
    dispatch(SetHostInfo, &info_);
}

void PluginHost::init() { dispatch(Init); }
void PluginHost::updateDisplay() { dispatch(UpdateDisplay); }

void PluginHost::process(float** audioIn, float** audioOut, float*** freqIn, float*** freqOut, float*** magIn,
                         float*** magOut) {
    handle_->process(handle_, audioIn, audioOut, nullptr, nullptr, freqIn, freqOut, magIn, magOut, nullptr, nullptr);
}

int32_t PluginHost::callbackEntry(HostCallback* host, int32_t opcode, int32_t index, void* data) {
    // The cast holds only while base is the first member of Record, so that both share one
    // address.
    return reinterpret_cast<Record*>(host)->self->answer(opcode, index, data);
}

// The result travels through data; the return value is 0 in every case. For an id that find does
// not know, data is left untouched.
int32_t PluginHost::answer(int32_t opcode, int32_t index, void* data) {
    if (data == nullptr) return 0;
    StoredParameter* p = find(index);
    if (p == nullptr) return 0;
    switch (opcode) {
        case GetParamReal: *static_cast<double*>(data) = p->real; break;
        case GetParamInt: *static_cast<int32_t*>(data) = p->integer; break;
        // Copies up to the NUL only, so the receiving buffer needs room for the current text, at
        // most kParamTextSize bytes.
        case GetParamText: std::memcpy(data, p->text.data(), std::strlen(p->text.data()) + 1); break;
        case SetParamReal:
            p->real = *static_cast<const double*>(data);
            // storeReal leaves this flag alone, so it tells a value from the plug-in apart from
            // one the host set.
            p->writtenReal = true;
            break;
        case SetParamInt: p->integer = *static_cast<const int32_t*>(data); break;
        case SetParamText: {
            const char* text = static_cast<const char*>(data);
            // The scan stops one short of the buffer size to leave room for the NUL: with a size
            // of 8, a text of 10 letters would be cut to 7.
            std::size_t n = 0;
            while (n + 1 < kParamTextSize && text[n] != '\0') ++n;
            std::memcpy(p->text.data(), text, n);
            p->text[n] = '\0';
            break;
        }
        case SetParamEnabled: p->enabled = *static_cast<const int32_t*>(data) != 0; break;
        default: break;
    }
    return 0;
}

}  // namespace quillfen::lv2
