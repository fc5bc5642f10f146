// What a plug-in is, as data: its ports by kind, its parameters and the items
// of its lists. Each plug-in writes one constexpr Description beside its class
// (<Plugin>Description.h); DescribedPlugin derives every count, name list and
// parameter record the host receives from it, and the command line, the tests
// and the benches read the same ids and names from it without the class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "HostRecords.h"

namespace quillfen {

using plogue::biduleSDK::ControlCode;
using plogue::biduleSDK::ParamType;
// Descriptions name the types and controls plainly: .type = Real,
// .control = ControlGain.
using enum plogue::biduleSDK::ParamType;
using enum plogue::biduleSDK::ControlCode;

using NameList = std::span<const char* const>;

// One list of names per port kind, inputs and outputs, in the order the host
// concatenates them (audio, MIDI, frequency, magnitude).
struct PortNames {
    NameList audioIn = {}, audioOut = {}, midiIn = {}, midiOut = {}, freqIn = {}, freqOut = {}, magIn = {}, magOut = {};
};

// One parameter record. The fields after `hostFlagB` belong to one type each;
// the host receives exactly those its type carries, and nothing else is
// written into its record.
struct Parameter {
    int32_t id;
    const char* label;  // at most 127 bytes; a newline breaks the label into lines
    ParamType type;
    ControlCode control;
    int32_t hostFlagA = 0;  // 0 or 1
    int32_t hostFlagB = 0;  // 0 or 1
    // Real only.
    double defaultValue = 0.0;
    const char* units = "";
    int32_t display = 0;  // the record's displayCode: 1 or 2
    double min = 0.0;
    double max = 0.0;
    // List only: the items, index 0 first (their count is the record's
    // itemCount), and the default item.
    NameList items = {};
    int32_t defaultItem = 0;
    // Integer only: also write 0 to defaultIndex and itemCount.
    bool integerWritesDefaults = false;
};

struct Description {
    // One name per port: the port count of each kind is the length of its list.
    PortNames ports = {};
    // Names a plug-in also lists for kinds it has no port of, after that
    // kind's port names. The host takes a plug-in's names from the front of
    // the concatenation, so such names stand in for the ports of later kinds.
    PortNames namesWithoutPorts = {};
    // In record order, which need not be id order.
    std::span<const Parameter> parameters = {};
};

constexpr uint32_t portCount(NameList names) { return static_cast<uint32_t>(names.size()); }
constexpr int32_t parameterCount(const Description& d) { return static_cast<int32_t>(d.parameters.size()); }

// The row with this id, or null.
constexpr const Parameter* findParameter(const Description& d, int32_t id) {
    for (const Parameter& p : d.parameters)
        if (p.id == id) return &p;
    return nullptr;
}

// Fills infos[0 .. parameters.size()) from the rows, in row order.
void fillParameterRecords(plogue::biduleSDK::ParameterInfo* infos, std::span<const Parameter> parameters);

}  // namespace quillfen
