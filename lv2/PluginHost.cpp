#include "PluginHost.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "BiduleHost.h"

namespace quillfen::lv2 {

using namespace plogue::biduleSDK;

namespace {

std::string slotText(const char* slot, std::size_t size) {
    std::size_t n = 0;
    while (n < size && slot[n] != '\0') ++n;
    return std::string(slot, n);
}

}  // namespace

PluginHost::PluginHost(const CatalogueEntry& entry, const HostInfo& info) : entry_(entry), info_(info) {
    record_.base.callback = &PluginHost::callbackEntry;
    record_.self = this;
    plugin_ = entry.create(&record_.base);
    if (plugin_ == nullptr) throw std::runtime_error(std::string(entry.uniqueId) + ": no instance");
    handle_ = plugin_->getHandle();

    dispatch(SetHostInfo, &info_);
    dispatch(Init);
    for (int kind = 0; kind < 4; ++kind) {
        for (int output = 0; output < 2; ++output) {
            int32_t value = 0;
            dispatch(GetAudioInCount + 2 * kind + output, nullptr, &value);
            counts_[output][kind] = static_cast<uint32_t>(std::max(value, 0));
        }
    }
    for (int output = 0; output < 2; ++output) {
        const int32_t opcode = output ? GetOutputNames : GetInputNames;
        int32_t total = 0;
        dispatch(opcode, nullptr, &total);
        total = std::clamp(total, 0, 4096);
        std::vector<char> slots(kNameSlotSize * static_cast<std::size_t>(total), '\0');
        int32_t wanted = total;
        dispatch(opcode, slots.data(), &wanted);
        auto& names = output ? outputNames_ : inputNames_;
        for (int32_t i = 0; i < total; ++i) names.push_back(slotText(&slots[kNameSlotSize * static_cast<std::size_t>(i)], kNameSlotSize));
    }

    int32_t count = 0;
    dispatch(ExchangeParameterInfos, nullptr, &count);
    count = std::clamp(count, 0, 4096);
    std::vector<ParameterInfo> infos(static_cast<std::size_t>(count));
    if (count > 0) {
        std::memset(infos.data(), 0, infos.size() * sizeof(ParameterInfo));
        dispatch(ExchangeParameterInfos, infos.data(), &count);
    }
    // Init may already have written texts and enabled states: keep them.
    std::vector<StoredParameter> early = std::move(params_);
    params_.clear();
    params_.reserve(infos.size());
    for (const ParameterInfo& record : infos) {
        StoredParameter p;
        const auto it = std::find_if(early.begin(), early.end(), [&](const StoredParameter& e) { return e.info.id == record.id; });
        if (it != early.end()) p = std::move(*it);
        p.info = record;
        p.info.name[kNameSlotSize - 1] = '\0';
        p.info.units[kNameSlotSize - 1] = '\0';
        p.label = host::normalizeLabel(slotText(p.info.name, kNameSlotSize));
        p.text.resize(kParamTextSize, '\0');
        if (record.type == List) {
            const int32_t items = std::clamp(record.itemCount, 0, 4096);
            std::vector<char> slots(kNameSlotSize * static_cast<std::size_t>(items), '\0');
            int32_t id = record.id;
            dispatch(GetListItems, slots.data(), &id);
            for (int32_t i = 0; i < items; ++i) p.items.push_back(slotText(&slots[kNameSlotSize * static_cast<std::size_t>(i)], kNameSlotSize));
            p.integer = record.defaultIndex;
        } else if (record.type == Real) {
            p.real = record.defaultValue;
        }
        params_.push_back(std::move(p));
    }
    settingUp_ = false;
    reportAll();
    // A host refreshes its controls once an instance is set up; values that a
    // plug-in derives and shows only then (Veer4_6's rear width) arrive here.
    dispatch(UpdateDisplay);
}

PluginHost::~PluginHost() { delete plugin_; }

void PluginHost::dispatch(int32_t opcode, void* data, int32_t* value) { handle_->dispatch(handle_, opcode, data, value); }

std::vector<std::string> PluginHost::inputNamesOf(PortKind kind) const {
    std::size_t skip = 0;
    for (int k = 0; k < static_cast<int>(kind); ++k) skip += count(static_cast<PortKind>(k), false);
    std::vector<std::string> names;
    for (uint32_t p = 0; p < count(kind, false); ++p)
        names.push_back(skip + p < inputNames_.size() ? inputNames_[skip + p] : std::to_string(p + 1));
    return names;
}

std::vector<std::string> PluginHost::outputNamesOf(PortKind kind) const {
    std::size_t skip = 0;
    for (int k = 0; k < static_cast<int>(kind); ++k) skip += count(static_cast<PortKind>(k), true);
    std::vector<std::string> names;
    for (uint32_t p = 0; p < count(kind, true); ++p)
        names.push_back(skip + p < outputNames_.size() ? outputNames_[skip + p] : std::to_string(p + 1));
    return names;
}

int PluginHost::indexOf(int32_t id) const {
    for (std::size_t i = 0; i < params_.size(); ++i) {
        if (params_[i].info.id == id) return static_cast<int>(i);
    }
    return -1;
}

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

void PluginHost::process(float** audioIn, float** audioOut, float*** freqIn, float*** freqOut, float*** magIn, float*** magOut) {
    handle_->process(handle_, audioIn, audioOut, nullptr, nullptr, freqIn, freqOut, magIn, magOut, nullptr, nullptr);
}

int32_t PluginHost::callbackEntry(HostCallback* host, int32_t opcode, int32_t index, void* data) {
    return reinterpret_cast<Record*>(host)->self->answer(opcode, index, data);
}

int32_t PluginHost::answer(int32_t opcode, int32_t index, void* data) {
    if (data == nullptr) return 0;
    StoredParameter* p = find(index);
    if (p == nullptr) return 0;
    switch (opcode) {
        case GetParamReal: *static_cast<double*>(data) = p->real; break;
        case GetParamInt: *static_cast<int32_t*>(data) = p->integer; break;
        case GetParamText: std::memcpy(data, p->text.data(), std::strlen(p->text.data()) + 1); break;
        case SetParamReal:
            p->real = *static_cast<const double*>(data);
            p->writtenReal = true;
            break;
        case SetParamInt: p->integer = *static_cast<const int32_t*>(data); break;
        case SetParamText: {
            const char* text = static_cast<const char*>(data);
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
