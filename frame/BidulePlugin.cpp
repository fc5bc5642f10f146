#include "BidulePlugin.h"

#include <cstring>

namespace plogue::biduleSDK {

BidulePlugin::BidulePlugin(HostCallback* hostRecord) : hostInfo{}, handle{}, host(hostRecord) {
    handle.version = kHandleVersion;
    handle.dispatch = &BidulePlugin::dispatchEntry;
    handle.process = &BidulePlugin::processEntry;
    handle.owner = this;
}

BidulePlugin::~BidulePlugin() = default;

void BidulePlugin::setHostInfo(const HostInfo* info) { hostInfo = *info; }

bool BidulePlugin::hasCapabilities(int32_t mask) { return (capabilityMask & mask) == mask; }

void BidulePlugin::reset() {}

void BidulePlugin::halt() {}

void BidulePlugin::exchangeParameterInfos(int32_t* count, ParameterInfo* infos) {
    if (infos == nullptr) {
        *count = getParameterCount();
    } else if (*count == getParameterCount()) {
        fillParameterInfos(infos);
    }
}

int32_t BidulePlugin::getParameterCount() { return parameterCount; }

void BidulePlugin::getListItems(int32_t, TextList&) {}

static void appendEmpty(TextList& names, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) names.emplace_back();
}

void BidulePlugin::audioInNames(TextList& names) { appendEmpty(names, audioInCount); }
void BidulePlugin::audioOutNames(TextList& names) { appendEmpty(names, audioOutCount); }
void BidulePlugin::midiInNames(TextList& names) { appendEmpty(names, midiInCount); }
void BidulePlugin::midiOutNames(TextList& names) { appendEmpty(names, midiOutCount); }
void BidulePlugin::freqInNames(TextList& names) { appendEmpty(names, freqInCount); }
void BidulePlugin::freqOutNames(TextList& names) { appendEmpty(names, freqOutCount); }
void BidulePlugin::magInNames(TextList& names) { appendEmpty(names, magInCount); }
void BidulePlugin::magOutNames(TextList& names) { appendEmpty(names, magOutCount); }

void BidulePlugin::updateDisplay() {}

void BidulePlugin::copyToSlot(char* slot, std::size_t slotSize, const char* text) {
    std::size_t length = 0;
    while (length + 1 < slotSize && text[length] != '\0') ++length;
    std::memcpy(slot, text, length);
    slot[length] = '\0';
}

// Port names: the first N entries of the concatenation audio, MIDI,
// frequency, magnitude, however many names each list appended.
void BidulePlugin::copyNames(bool inputs, void* data, int32_t* value) {
    if (data == nullptr) {
        *value = static_cast<int32_t>(inputs ? audioInCount + midiInCount + freqInCount + magInCount
                                             : audioOutCount + midiOutCount + freqOutCount + magOutCount);
        return;
    }
    TextList names;
    if (inputs) {
        audioInNames(names);
        midiInNames(names);
        freqInNames(names);
        magInNames(names);
    } else {
        audioOutNames(names);
        midiOutNames(names);
        freqOutNames(names);
        magOutNames(names);
    }
    const uint32_t wanted = static_cast<uint32_t>(*value);
    char* slots = static_cast<char*>(data);
    for (uint32_t i = 0; i < wanted && i < names.size(); ++i) {
        copyToSlot(slots + kNameSlotSize * i, kNameSlotSize, names[i].c_str());
    }
}

void BidulePlugin::copyListItems(void* data, int32_t id) {
    TextList items;
    getListItems(id, items);
    char* slots = static_cast<char*>(data);
    for (std::size_t i = 0; i < items.size(); ++i) {
        copyToSlot(slots + kNameSlotSize * i, kNameSlotSize, items[i].c_str());
    }
}

void BidulePlugin::dispatchEntry(PluginHandle* handle, int32_t opcode, void* data, int32_t* value) {
    auto* self = static_cast<BidulePlugin*>(handle->owner);
    switch (opcode) {
        case Init: (void)self->init(); break;
        case SetHostInfo: self->setHostInfo(static_cast<const HostInfo*>(data)); break;
        case GetAudioInCount: *value = static_cast<int32_t>(self->audioInCount); break;
        case GetAudioOutCount: *value = static_cast<int32_t>(self->audioOutCount); break;
        case GetMidiInCount: *value = static_cast<int32_t>(self->midiInCount); break;
        case GetMidiOutCount: *value = static_cast<int32_t>(self->midiOutCount); break;
        case GetFreqInCount: *value = static_cast<int32_t>(self->freqInCount); break;
        case GetFreqOutCount: *value = static_cast<int32_t>(self->freqOutCount); break;
        case GetMagInCount: *value = static_cast<int32_t>(self->magInCount); break;
        case GetMagOutCount: *value = static_cast<int32_t>(self->magOutCount); break;
        case GetInputNames: self->copyNames(true, data, value); break;
        case GetOutputNames: self->copyNames(false, data, value); break;
        case ExchangeParameterInfos: {
            int32_t count = *value;
            self->exchangeParameterInfos(&count, static_cast<ParameterInfo*>(data));
            *value = count;
            break;
        }
        case HasCapabilities:
            *static_cast<int32_t*>(data) = self->hasCapabilities(*value) ? 1 : 0;
            break;
        case ParameterChanged: self->parameterChanged(*value); break;
        case Reset: self->reset(); break;
        case Halt: self->halt(); break;
        case GetListItems: self->copyListItems(data, *value); break;
        case UpdateDisplay: self->updateDisplay(); break;
        default: break;  // 17, 18 and anything outside the table: untouched
    }
}

void BidulePlugin::processEntry(PluginHandle* handle, float** audioIn, float** audioOut, void* midiIn,
                                void* midiOut, float*** freqIn, float*** freqOut, float*** magIn,
                                float*** magOut, void* hostArg9, void* hostArg10) {
    static_cast<BidulePlugin*>(handle->owner)
        ->process(audioIn, audioOut, midiIn, midiOut, freqIn, freqOut, magIn, magOut, hostArg9, hostArg10);
}

// ---------------------------------------------------------------------------
// Host access

void BidulePlugin::getParamReal(int32_t id, double& value) {
    double v = 0.0;
    host->callback(host, GetParamReal, id, &v);
    value = v;
}

void BidulePlugin::getParamText(int32_t id, std::string& value) {
    // A host that writes no NUL still cannot make us read past the buffer.
    char buffer[kParamTextSize];
    buffer[0] = '\0';
    host->callback(host, GetParamText, id, buffer);
    buffer[kParamTextSize - 1] = '\0';
    value.assign(buffer);
}

void BidulePlugin::getParamInt(int32_t id, int32_t& value) {
    int32_t v = 0;
    host->callback(host, GetParamInt, id, &v);
    value = v;
}

void BidulePlugin::setParamReal(int32_t id, double value) {
    double v = value;
    host->callback(host, SetParamReal, id, &v);
}

void BidulePlugin::setParamText(int32_t id, const std::string& value) { setParamText(id, value.c_str()); }

void BidulePlugin::setParamText(int32_t id, const char* value) {
    // The host may read the whole 24 000-byte buffer: hand it one of ours, with
    // the text cut to 23 999 bytes.
    char buffer[kParamTextSize];
    copyToSlot(buffer, kParamTextSize, value);
    host->callback(host, SetParamText, id, buffer);
}

void BidulePlugin::setParamInt(int32_t id, int32_t value) {
    int32_t v = value;
    host->callback(host, SetParamInt, id, &v);
}

void BidulePlugin::setParamEnabled(int32_t id, bool enabled) {
    int32_t v = enabled ? 1 : 0;
    host->callback(host, SetParamEnabled, id, &v);
}

}  // namespace plogue::biduleSDK
