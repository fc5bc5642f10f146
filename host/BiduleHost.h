// SPDX-License-Identifier: GPL-3.0-or-later
// Our own host layer: loads a plug-in library the way the modular host does,
// reads its registry, creates instances and drives them through their handle,
// and answers their callback with a parameter store per instance.
//
// Used by the tests, the benchmarks and the command-line tool, so that there
// is one way to drive a plug-in. Errors on the host side are reported as
// HostError exceptions; nothing is thrown across the plug-in boundary.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "../frame/HostRecords.h"

namespace quillfen::host {

using plogue::biduleSDK::BiduleInfo;
using plogue::biduleSDK::HostCallback;
using plogue::biduleSDK::HostInfo;
using plogue::biduleSDK::ParameterInfo;
using plogue::biduleSDK::PluginHandle;

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One row of a library's registry, as fillBiduleInfo reported it.
struct RegistryEntry {
    std::string uniqueId;
    std::string registryName;
    std::string menuPath;  // levels separated by '\t'
};

// The four exports of a library, found by name.
struct LibraryExports {
    int32_t (*getNumBidules)();
    int32_t (*fillBiduleInfo)(int32_t index, BiduleInfo* info);
    PluginHandle* (*newInstance)(const char* uniqueId, HostCallback* host);
    void (*deleteInstance)(PluginHandle* handle);
};

class Instance;

// The class name of an identifier: the part after its last '.'
// ("com.quillfen.corvel.Sextant4_6" -> "Sextant4_6"); all of it without one.
std::string_view classNameOf(std::string_view uniqueId);

// A parameter label as one line: newlines, tabs and runs of spaces read as one
// space, leading and trailing ones dropped ("Output\n(-2 +6)" -> "Output (-2 +6)"); a
// newline after a hyphen joins the two lines ("Measure-\nments" -> "Measure-ments").
std::string normalizeLabel(const std::string& label);

// A loaded plug-in library. Throws HostError when the file cannot be loaded
// or lacks one of the four exports. Unloads on destruction: every Instance
// made from it must be gone by then.
class Library {
public:
    explicit Library(const std::string& path);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const std::string& path() const { return path_; }
    const LibraryExports& exports() const { return exports_; }
    const std::vector<RegistryEntry>& registry() const { return registry_; }

    // The row whose identifier or class name (the part after the last '.')
    // equals `name`; null when none does.
    const RegistryEntry* find(const std::string& name) const;

    // Creates an instance and runs the host's set-up sequence with `info`.
    // Throws HostError when newInstance returns null.
    std::unique_ptr<Instance> create(const std::string& uniqueId, const HostInfo& info);

private:
    std::string path_;
    void* module_ = nullptr;
    LibraryExports exports_{};
    std::vector<RegistryEntry> registry_;
};

// One host call made by a plug-in, as kept in an Instance's log.
struct HostCall {
    int32_t opcode;
    int32_t id;
    double real = 0.0;    // SetParamReal / GetParamReal result
    int32_t integer = 0;  // SetParamInt, SetParamEnabled, GetParamInt result
    std::string text;     // SetParamText / GetParamText result
};

// A parameter as the host keeps it.
struct Parameter {
    ParameterInfo info{};            // the record as the plug-in filled it
    std::vector<std::string> items;  // List only: from GetListItems
    double real = 0.0;
    int32_t integer = 0;
    std::string text;
    bool enabled = true;
};

// A replacement answer for the plug-in's callback, for tests that must see or
// shape what the host answers: texts without a NUL, answers from inside
// process() that take no lock and allocate nothing. `answer` returns true when
// it handled the call; false hands it on to the parameter store. It may run on
// any thread the plug-in calls from, so it must be safe there.
struct AnswerHook {
    bool (*answer)(void* context, int32_t opcode, int32_t index, void* data);
    void* context;
};

// A HostInfo with the usual values: 48 kHz, `blockSize` samples, FFT 2048 at
// overlap 4 (1025 bins, one frame per call).
HostInfo makeHostInfo(int32_t blockSize = 512, double sampleRate = 48000.0, int32_t fftSize = 2048, int32_t overlap = 4,
                      int32_t frameCount = 1);

// One plug-in instance and the host's side of it. The parameter store and the
// call log are guarded by a mutex, so process() may run on one thread while
// another sets parameters; the plug-ins themselves take no lock (the host
// decides the threads; a lock in the audio path would make it wait on the
// control thread).
class Instance {
public:
    Instance(const Library& library, const std::string& uniqueId, const HostInfo& info);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    PluginHandle* handle() const { return handle_; }
    // The callback record handed to newInstance (tests call it directly).
    HostCallback* hostRecord() { return &record_.base; }
    const std::string& uniqueId() const { return uniqueId_; }

    // Raw dispatcher call, exactly as the host makes it.
    void dispatch(int32_t opcode, void* data = nullptr, int32_t* value = nullptr);
    // Raw process call with caller-owned buffers.
    void processRaw(float** audioIn, float** audioOut, float*** freqIn, float*** magIn, float*** magOut);

    // Sends a new HostInfo (SetHostInfo) and reshapes the host buffers.
    void setHostInfo(const HostInfo& info);
    const HostInfo& hostInfo() const { return info_; }

    // Port counts and names as the plug-in reported them at set-up.
    uint32_t count(plogue::biduleSDK::PortKind kind, bool output) const;
    const std::vector<std::string>& inputNames() const { return inputNames_; }
    const std::vector<std::string>& outputNames() const { return outputNames_; }
    // The names of one kind of port (numbered from "1" where the plug-in gave
    // none); the host sees them after those of the earlier kinds.
    std::vector<std::string> inputNamesOf(plogue::biduleSDK::PortKind kind) const;
    std::vector<std::string> outputNamesOf(plogue::biduleSDK::PortKind kind) const;

    // Parameter records in the plug-in's record order, and lookup by id.
    const std::vector<int32_t>& parameterOrder() const { return order_; }
    bool hasParameter(int32_t id) const;
    Parameter parameter(int32_t id) const;  // a copy; throws HostError for an unknown id
    // The id of the parameter whose label (newlines read as spaces, trimmed) or
    // id text equals `name`; -1 when none does.
    int32_t findParameter(const std::string& name) const;

    // Host-side parameter changes: store the value (Real kept inside its range,
    // List inside 0 .. itemCount - 1) and report ParameterChanged.
    void setReal(int32_t id, double value);
    void setInt(int32_t id, int32_t value);
    void setText(int32_t id, const std::string& value);
    // Store without any range check (as a careless host or a saved state may),
    // then report ParameterChanged.
    void setRealUnchecked(int32_t id, double value);
    void setIntUnchecked(int32_t id, int32_t value);
    void parameterChanged(int32_t id);

    // Current host values.
    double real(int32_t id) const;
    int32_t integer(int32_t id) const;
    std::string text(int32_t id) const;
    bool enabled(int32_t id) const;

    void reset();
    void updateDisplay();

    // Host-owned buffers shaped from the port counts and the HostInfo:
    // audio[port][sample]; spectral[port][frame][bin].
    float* audioIn(uint32_t port);
    float* audioOut(uint32_t port);
    float* freqIn(uint32_t port, uint32_t frame);
    float* magIn(uint32_t port, uint32_t frame);
    float* magOut(uint32_t port, uint32_t frame);
    // One process call on the host buffers.
    void process();

    // Installs `hook` (null removes it) in front of the parameter store. The
    // hook object must outlive its use; switching is safe while another
    // thread runs process().
    void setAnswerHook(const AnswerHook* hook) { hook_.store(hook, std::memory_order_release); }

    // Call log: every callback the plug-in makes while logging is on.
    void setLogging(bool on);
    std::vector<HostCall> takeLog();

    // The callback entry (public for the C record; not for callers).
    static int32_t callbackEntry(HostCallback* host, int32_t opcode, int32_t index, void* data);

private:
    struct CallbackRecord {
        HostCallback base;  // must stay the first member: the plug-in sees only this
        Instance* self;
    };

    int32_t answer(int32_t opcode, int32_t index, void* data);
    void setUp();
    void shapeBuffers();
    void storeAndNotify(int32_t id, const Parameter& changed);

    const Library& library_;
    std::string uniqueId_;
    CallbackRecord record_{};
    PluginHandle* handle_ = nullptr;
    HostInfo info_{};

    uint32_t counts_[2][4] = {};  // [output][PortKind]
    std::vector<std::string> inputNames_, outputNames_;
    std::vector<int32_t> order_;

    std::atomic<const AnswerHook*> hook_{nullptr};
    mutable std::mutex mutex_;  // guards params_, log_, logging_
    std::map<int32_t, Parameter> params_;
    std::vector<HostCall> log_;
    bool logging_ = false;

    // Buffers: storage and the pointer arrays the plug-in sees.
    std::vector<std::vector<float>> audioInData_, audioOutData_;
    std::vector<float*> audioInPtrs_, audioOutPtrs_;
    struct Spectral {
        std::vector<std::vector<float>> data;     // [port * frames + frame][bin]
        std::vector<std::vector<float*>> frames;  // [port][frame]
        std::vector<float**> ports;
    };
    Spectral freqIn_, freqOut_, magIn_, magOut_;
};

}  // namespace quillfen::host
