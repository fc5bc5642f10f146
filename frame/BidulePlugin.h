// SPDX-License-Identifier: GPL-3.0-or-later
// Base class of every plug-in of both libraries, with the dispatcher and the
// process entry that the host reaches through PluginHandle.
//
// Threads: the host calls the dispatcher and the process entry on threads of
// its choosing. The dispatcher runs the control calls of one instance one at
// a time (see dispatchEntry); process() takes no lock and is not serialised
// against them, because it must never block on a lock held by a control
// thread (a glitch in the host's audio). No plug-in takes a lock of its own
// or creates a thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HostRecords.h"

namespace plogue::biduleSDK {

// An ordered, growable sequence of byte strings (port names, list items). The
// name and item operations append to it and never clear it.
using TextList = std::vector<std::string>;

class BidulePlugin {
public:
    explicit BidulePlugin(HostCallback* host);
    BidulePlugin(const BidulePlugin&) = delete;
    BidulePlugin& operator=(const BidulePlugin&) = delete;

    // Virtual operations in slot order. [main thread] unless tagged.
    virtual ~BidulePlugin();                                                    // 0
    virtual void setHostInfo(const HostInfo* info);                             // 1: whole-record copy
    virtual bool hasCapabilities(int32_t mask);                                 // 2: (capabilityMask & mask) == mask
    virtual bool init() = 0;                                                    // 3
    virtual void reset();                                                       // 4: nothing
    virtual void halt();                                                        // 5: nothing
    virtual void parameterChanged(int32_t id) = 0;                              // 6
    virtual void exchangeParameterInfos(int32_t* count, ParameterInfo* infos);  // 7
    virtual int32_t getParameterCount();                                        // 8
    virtual void fillParameterInfos(ParameterInfo* infos) = 0;                  // 9
    virtual void getListItems(int32_t id, TextList& items);                     // 10: appends nothing
    // 11 [audio thread]: the host's slot, arguments as in ProcessFn without
    // the handle (hostArg9 and hostArg10 are opaque host pointers that no
    // plug-in reads). Plug-ins do not override it: AudioPlugin.h and
    // SpectralPlugin.h forward it to the narrow entry of each kind.
    virtual void process(float** audioIn, float** audioOut, void* midiIn, void* midiOut, float*** freqIn,
                         float*** freqOut, float*** magIn, float*** magOut, void* hostArg9, void* hostArg10) = 0;
    virtual void audioInNames(TextList& names);   // 12: one empty name per port
    virtual void audioOutNames(TextList& names);  // 13
    virtual void midiInNames(TextList& names);    // 14
    virtual void midiOutNames(TextList& names);   // 15
    virtual void freqInNames(TextList& names);    // 16
    virtual void freqOutNames(TextList& names);   // 17
    virtual void magInNames(TextList& names);     // 18
    virtual void magOutNames(TextList& names);    // 19
    virtual void updateDisplay();                 // 20: nothing

    PluginHandle* getHandle() { return &handle; }

    // The two C entries stored in every handle.
    static void dispatchEntry(PluginHandle* handle, int32_t opcode, void* data, int32_t* value);
    static void processEntry(PluginHandle* handle, float** audioIn, float** audioOut, void* midiIn, void* midiOut,
                             float*** freqIn, float*** freqOut, float*** magIn, float*** magOut, void* hostArg9,
                             void* hostArg10);

protected:
    // Host access. Each call is synchronous: a read value is in place when it
    // returns. [any thread] - the callers decide; process() may use them only
    // where a plug-in documents it.
    void getParamReal(int32_t id, double& value);       // 0.0 when the host leaves it untouched
    void getParamText(int32_t id, std::string& value);  // never reads past 24 000 bytes
    void getParamInt(int32_t id, int32_t& value);       // 0 when the host leaves it untouched
    void setParamReal(int32_t id, double value);
    void setParamText(int32_t id, const std::string& value);  // cut to 23 999 bytes
    void setParamText(int32_t id, const char* value);         // allocation-free form
    void setParamInt(int32_t id, int32_t value);
    void setParamEnabled(int32_t id, bool enabled);

    // Copies `text` into a fixed text slot of `slotSize` bytes, cut to
    // slotSize - 1 bytes, with its NUL. Writes nothing beyond the text and NUL.
    static void copyToSlot(char* slot, std::size_t slotSize, const char* text);

    HostInfo hostInfo;  // last SetHostInfo; zeroed until the host sends one
    int32_t capabilityMask = 0;
    uint32_t audioInCount = 0;
    uint32_t audioOutCount = 0;
    uint32_t midiInCount = 0;
    uint32_t midiOutCount = 0;
    uint32_t freqInCount = 0;
    uint32_t freqOutCount = 0;
    uint32_t magInCount = 0;
    uint32_t magOutCount = 0;
    int32_t parameterCount = 0;
    PluginHandle handle;
    HostCallback* host;

private:
    void copyNames(bool inputs, void* data, int32_t* value);
    void copyListItems(void* data, int32_t id);
    void dispatch(int32_t opcode, void* data, int32_t* value);

#if defined(_WIN32)
    // GetCurrentThreadId(); 0 is no thread's id. (std::this_thread::get_id()
    // allocates on a thread's first call under MinGW's thread library.)
    using ThreadToken = unsigned long;
#else
    using ThreadToken = std::thread::id;  // default-constructed: no thread
#endif
    static ThreadToken currentThread();

    // The control-call gate (see dispatchEntry). enterControl returns once
    // the calling thread owns it, at once when it owns it already (an echo);
    // leaveControl undoes one enterControl.
    void enterControl(ThreadToken thread);
    void leaveControl();
    void waitForControl(ThreadToken thread);

    // The thread running a control call of this instance (every opcode;
    // process is not a dispatcher call), or no thread. [any thread]
    std::atomic<ThreadToken> controlOwner{};
    // Nested control calls of the owner (echoes); read and written by the
    // owner only.
    int32_t controlDepth = 0;
    // Threads that found the gate held by another thread and wait for it.
    // Only they, and an owner leaving while one waits, take waitMutex: an
    // uncontended call never does.
    std::atomic<int32_t> controlWaiters{0};
    std::mutex waitMutex;
    std::condition_variable controlFree;
    // The thread inside process() right now, if any: a dispatcher call it
    // makes from there (an echo of a value process sent) must not wait for a
    // control thread, so it runs at once. [any thread]
    std::atomic<ThreadToken> processThread{};
    static_assert(std::atomic<ThreadToken>::is_always_lock_free,
                  "process() and an uncontended control call must take no lock");
    static_assert(std::atomic<int32_t>::is_always_lock_free, "an uncontended control call must take no lock");
};

}  // namespace plogue::biduleSDK
