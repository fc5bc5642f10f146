// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-ins of an upmix graph as the graph drives them, whatever host made
// them: qfhost's instances from the loaded libraries (UpmixBundles.cpp) or
// the LV2 bundle's compiled-in classes (lv2/UpmixPlugins.cpp). The graph
// needs no more of a host than this, so the same graph code runs in both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../frame/HostRecords.h"

namespace quillfen::cli {

// One set-up plug-in instance.
class GraphPlugin {
public:
    using PortKind = plogue::biduleSDK::PortKind;
    virtual ~GraphPlugin() = default;

    // The class name, for messages ("Sextant4_6").
    virtual std::string name() const = 0;
    virtual uint32_t count(PortKind kind, bool output) const = 0;
    virtual std::vector<std::string> inputNamesOf(PortKind kind) const = 0;
    virtual std::vector<std::string> outputNamesOf(PortKind kind) const = 0;
    // One NAME=VALUE setting as qfhost's --set takes it; throws UsageError
    // naming the allowed range or items.
    virtual void apply(const std::string& setting) = 0;

    // The buffers of one frame the plug-in reads and writes, and one process
    // call on them. [audio thread: no allocation, no lock]
    virtual float* freqIn(uint32_t port) = 0;
    virtual float* magIn(uint32_t port) = 0;
    virtual const float* magOut(uint32_t port) = 0;
    virtual void process() = 0;
};

// Makes instances by class name.
class GraphPlugins {
public:
    virtual ~GraphPlugins() = default;
    // A set-up instance of the class `plugin` names with `info`; throws
    // UsageError for a class the host does not have. [main thread]
    virtual std::unique_ptr<GraphPlugin> make(const std::string& plugin,
                                              const plogue::biduleSDK::HostInfo& info) const = 0;
};

}  // namespace quillfen::cli
