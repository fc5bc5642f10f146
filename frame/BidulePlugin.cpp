// SPDX-License-Identifier: GPL-3.0-or-later
#include "BidulePlugin.h"

#include <cstring>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>  // GetCurrentThreadId
#endif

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

BidulePlugin::ThreadToken BidulePlugin::currentThread() {
#if defined(_WIN32)
    return GetCurrentThreadId();
#else
    return std::this_thread::get_id();
#endif
}

// Control calls of one instance run one at a time. A host may call the
// dispatcher of one instance from two threads at once (a GUI thread and an
// automation or network thread are common), and the plug-ins keep their texts
// and tables in plain members: two parameter changes at the same moment would
// corrupt them (one thread assigning a string while the other reads it). So
// the frame serialises every opcode here, for every plug-in, and no plug-in
// needs to know.
// - The gate is an owner token (the running thread) taken by one
//   compare-exchange, with a depth for nested calls. Uncontended, entering
//   and leaving are a few atomic operations: no OS lock, no system call. That
//   is every call of a host with one control thread, and every call a host
//   makes from its audio thread (an LV2 run() reports changed controls and
//   run sizes through the dispatcher, where no lock may be taken). Only a
//   thread that finds the gate held by another thread sleeps, on a mutex and
//   condition variable that nothing else touches.
// - Taking the gate is an acquire and leaving it a release, so what one
//   control call wrote is visible to the next, on whatever thread it runs.
// - It is re-entrant: a host that answers one of our host calls with a
//   dispatcher call on the same thread (an echo) runs it inside the outer one
//   instead of deadlocking.
// - A dispatcher call made from inside process() (the host echoing a value
//   process sent) runs at once, without the gate: the audio thread must never
//   wait for a control thread. It is not serialised against the control side,
//   exactly as process() itself is not.
// - process() itself takes nothing.
void BidulePlugin::dispatchEntry(PluginHandle* handle, int32_t opcode, void* data, int32_t* value) {
    auto* self = static_cast<BidulePlugin*>(handle->owner);
    const ThreadToken thread = currentThread();
    if (self->processThread.load(std::memory_order_relaxed) == thread) {
        self->dispatch(opcode, data, value);
        return;
    }
    self->enterControl(thread);
    struct Leave {  // however the call ends
        BidulePlugin* plugin;
        ~Leave() { plugin->leaveControl(); }
    } leave{self};
    self->dispatch(opcode, data, value);
}

void BidulePlugin::enterControl(ThreadToken thread) {
    // Only this thread ever stores its own token, so finding it means this
    // thread is inside a control call already.
    if (controlOwner.load(std::memory_order_relaxed) == thread) {
        ++controlDepth;
        return;
    }
    ThreadToken none{};
    if (!controlOwner.compare_exchange_strong(none, thread, std::memory_order_acquire, std::memory_order_relaxed)) {
        waitForControl(thread);
    }
    controlDepth = 1;
}

// The contended path. The waiter counts itself before it tries the gate, and
// an owner leaving clears the gate before it looks at the count (all four
// sequentially consistent): so either the waiter's try finds the gate free,
// or the owner sees the waiter and signals it, under the mutex the waiter
// holds from its try until it sleeps.
void BidulePlugin::waitForControl(ThreadToken thread) {
    controlWaiters.fetch_add(1, std::memory_order_seq_cst);
    {
        std::unique_lock<std::mutex> lock(waitMutex);
        for (;;) {
            ThreadToken none{};
            if (controlOwner.compare_exchange_strong(none, thread, std::memory_order_seq_cst,
                                                     std::memory_order_relaxed)) {
                break;
            }
            controlFree.wait(lock);
        }
    }
    controlWaiters.fetch_sub(1, std::memory_order_relaxed);
}

void BidulePlugin::leaveControl() {
    if (--controlDepth > 0) return;
    controlOwner.store(ThreadToken{}, std::memory_order_seq_cst);
    if (controlWaiters.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard<std::mutex> lock(waitMutex);
        controlFree.notify_one();
    }
}

void BidulePlugin::dispatch(int32_t opcode, void* data, int32_t* value) {
    switch (opcode) {
        case Init: (void)init(); break;
        case SetHostInfo: setHostInfo(static_cast<const HostInfo*>(data)); break;
        case GetAudioInCount: *value = static_cast<int32_t>(audioInCount); break;
        case GetAudioOutCount: *value = static_cast<int32_t>(audioOutCount); break;
        case GetMidiInCount: *value = static_cast<int32_t>(midiInCount); break;
        case GetMidiOutCount: *value = static_cast<int32_t>(midiOutCount); break;
        case GetFreqInCount: *value = static_cast<int32_t>(freqInCount); break;
        case GetFreqOutCount: *value = static_cast<int32_t>(freqOutCount); break;
        case GetMagInCount: *value = static_cast<int32_t>(magInCount); break;
        case GetMagOutCount: *value = static_cast<int32_t>(magOutCount); break;
        case GetInputNames: copyNames(true, data, value); break;
        case GetOutputNames: copyNames(false, data, value); break;
        case ExchangeParameterInfos: {
            int32_t count = *value;
            exchangeParameterInfos(&count, static_cast<ParameterInfo*>(data));
            *value = count;
            break;
        }
        case HasCapabilities: *static_cast<int32_t*>(data) = hasCapabilities(*value) ? 1 : 0; break;
        case ParameterChanged: parameterChanged(*value); break;
        case Reset: reset(); break;
        case Halt: halt(); break;
        case GetListItems: copyListItems(data, *value); break;
        case UpdateDisplay: updateDisplay(); break;
        default: break;  // 17, 18 and anything outside the table: untouched
    }
}

// [audio thread] No lock, no allocation: two relaxed stores mark the thread
// as inside process (only this thread ever compares its own mark).
void BidulePlugin::processEntry(PluginHandle* handle, float** audioIn, float** audioOut, void* midiIn, void* midiOut,
                                float*** freqIn, float*** freqOut, float*** magIn, float*** magOut, void* hostArg9,
                                void* hostArg10) {
    auto* self = static_cast<BidulePlugin*>(handle->owner);
    self->processThread.store(currentThread(), std::memory_order_relaxed);
    self->process(audioIn, audioOut, midiIn, midiOut, freqIn, freqOut, magIn, magOut, hostArg9, hostArg10);
    self->processThread.store(ThreadToken{}, std::memory_order_relaxed);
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
