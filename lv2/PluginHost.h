// SPDX-License-Identifier: GPL-3.0-or-later
// The host side of one plug-in instance inside an LV2 plug-in: creates the
// instance from its class, runs the host's set-up sequence, keeps every
// parameter value in a store that answers the plug-in's callback, and drives
// the instance through its handle.
//
// Everything is allocated while the instance is set up. After that, the store,
// the callback and every driving operation allocate nothing and take no lock,
// so they may run inside an LV2 run() (the plug-ins call the callback from
// inside process, too).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BidulePlugin.h"
#include "Catalogue.h"

namespace quillfen::lv2 {

using plogue::biduleSDK::HostInfo;
using plogue::biduleSDK::ParameterInfo;
using plogue::biduleSDK::PortKind;

// One parameter as the store keeps it.
struct StoredParameter {
    ParameterInfo info{};            // the record as the plug-in filled it (zeroed first)
    std::string label;               // the name on one line (host::normalizeLabel)
    std::vector<std::string> items;  // List only
    double real = 0.0;
    int32_t integer = 0;
    std::vector<char> text;  // kParamTextSize bytes, NUL-terminated
    bool enabled = true;
    bool writtenReal = false;  // the plug-in wrote a Real value to it (SetParamReal)
};

// The spectral port buffers of one process call, one frame per port.
struct SpectralFrames {
    std::vector<std::vector<float>> data;  // [port][bin]
    std::vector<float*> frames;            // [port]: the one frame of a call
    std::vector<float**> ports;            // what the plug-in takes
    void shape(uint32_t count, std::size_t bins);
};

class PluginHost {
public:
    // Creates and sets up an instance of `entry` with `info`. Throws
    // std::runtime_error when the class makes no instance.
    PluginHost(const CatalogueEntry& entry, const HostInfo& info);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    const CatalogueEntry& entry() const { return entry_; }
    uint32_t count(PortKind kind, bool output) const { return counts_[output ? 1 : 0][static_cast<int>(kind)]; }
    const std::vector<std::string>& inputNames() const { return inputNames_; }
    const std::vector<std::string>& outputNames() const { return outputNames_; }
    // Names of one kind of output port (the host sees them after the earlier kinds).
    std::vector<std::string> outputNamesOf(PortKind kind) const;
    std::vector<std::string> inputNamesOf(PortKind kind) const;

    // Parameters in record order.
    const std::vector<StoredParameter>& parameters() const { return params_; }
    // Index in parameters() of the parameter with `id`; -1 when none has it.
    int indexOf(int32_t id) const;
    const StoredParameter& parameter(int index) const { return params_[static_cast<std::size_t>(index)]; }

    // Host-side changes: store() keeps the value, notify() reports
    // ParameterChanged for it.
    void storeReal(int index, double value) { params_[static_cast<std::size_t>(index)].real = value; }
    void storeInt(int index, int32_t value) { params_[static_cast<std::size_t>(index)].integer = value; }
    // Keeps the first kMaxParamTextLength bytes of `length`; allocates nothing.
    void storeText(int index, const char* text, std::size_t length);
    void notify(int index);
    // Reports every parameter once, in record order, as a host does for a
    // newly set-up instance.
    void reportAll();

    void setHostInfo(const HostInfo& info);
    const HostInfo& hostInfo() const { return info_; }
    void init();
    void updateDisplay();
    void process(float** audioIn, float** audioOut, float*** freqIn, float*** freqOut, float*** magIn, float*** magOut);

private:
    struct Record {
        plogue::biduleSDK::HostCallback base;  // first: the plug-in sees only this
        PluginHost* self;
    };
    static int32_t callbackEntry(plogue::biduleSDK::HostCallback* host, int32_t opcode, int32_t index, void* data);
    int32_t answer(int32_t opcode, int32_t index, void* data);
    StoredParameter* find(int32_t id);
    void dispatch(int32_t opcode, void* data = nullptr, int32_t* value = nullptr);

    const CatalogueEntry& entry_;
    Record record_{};
    plogue::biduleSDK::BidulePlugin* plugin_ = nullptr;
    plogue::biduleSDK::PluginHandle* handle_ = nullptr;
    HostInfo info_{};
    uint32_t counts_[2][4] = {};
    std::vector<std::string> inputNames_, outputNames_;
    std::vector<StoredParameter> params_;
    bool settingUp_ = true;  // during set-up, writes to unknown ids create entries
};

}  // namespace quillfen::lv2
