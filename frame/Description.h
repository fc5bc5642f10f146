// SPDX-License-Identifier: GPL-3.0-or-later
// What a plug-in is, as data: its ports by kind, its parameters and the items
// of its lists. Each plug-in writes one constexpr Description beside its class
// (<Plugin>Description.h); DescribedPlugin derives every count, name list and
// parameter record the host receives from it, and the command line, the tests
// and the benches read the same ids and names from it without the class.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "HostRecords.h"
#include "Version.h"

namespace quillfen {

using plogue::biduleSDK::ControlCode;
using plogue::biduleSDK::ParamType;
// Descriptions and the row constructors below name the types and controls
// plainly: Real, ControlGain.
using enum plogue::biduleSDK::ParamType;
using enum plogue::biduleSDK::ControlCode;

using NameList = std::span<const char* const>;

// One list of names per port kind, inputs and outputs, in the order the host
// concatenates them (audio, MIDI, frequency, magnitude).
struct PortNames {
    NameList audioIn = {}, audioOut = {}, midiIn = {}, midiOut = {}, freqIn = {}, freqOut = {}, magIn = {}, magOut = {};
};

// The record's two host flags, hostFlagA and hostFlagB. Their meaning is the
// host's; the plug-ins only pass one fixed pair per kind of parameter. Each
// pair below is named by the kinds of parameter that carry it, and the row
// constructors choose it, so that no row writes a flag by hand.
struct HostFlags {
    int32_t a = 0;  // hostFlagA: 0 or 1
    int32_t b = 0;  // hostFlagB: 0 or 1
};

// Real controls, List selectors, the "Wrap Rears" switch and the overload
// indicator.
inline constexpr HostFlags kControlFlags{1, 1};
// Push buttons, and the "Play\nStatus" switch.
inline constexpr HostFlags kButtonFlags{1, 0};
// Text displays (headings, read-outs, the version line), and "Results", the
// " " text of Pello1_1 and the "Show\nMeters" switch.
inline constexpr HostFlags kDisplayFlags{0, 0};
// Text fields: the track lengths, "Measure-\nments", "Override\nGains".
inline constexpr HostFlags kTextFieldFlags{0, 1};

// One parameter record. The fields after `hostFlags` belong to one type each;
// the host receives exactly those its type carries, and nothing else is
// written into its record. Rows are made with the constructors below.
struct Parameter {
    int32_t id;
    const char* label;  // at most 127 bytes; a newline breaks the label into lines
    ParamType type;
    ControlCode control;
    HostFlags hostFlags = {};
    // Real only.
    double defaultValue = 0.0;
    const char* units = "";
    // The record's displayCode, 1 or 2; what it means is the host's. Its value
    // is fixed per plug-in: every Real row of a plug-in carries the same one.
    int32_t displayCode = 0;
    double min = 0.0;
    double max = 0.0;
    // List only: the items, index 0 first (their count is the record's
    // itemCount), and the default item.
    NameList items = {};
    int32_t defaultItem = 0;
    // Integer only: also write 0 to defaultIndex and itemCount.
    bool integerWritesDefaults = false;
    // What the parameter does, in one line for a user, where the label does
    // not say it all; null otherwise. Ours alone: no record carries it (the
    // LV2 Turtle and qfhost info show it).
    const char* comment = nullptr;
};

// A row with a comment: commented(real(...), "What it does.").
constexpr Parameter commented(Parameter row, const char* comment) {
    row.comment = comment;
    return row;
}

// Row tables joined in order, for a plug-in that takes a run of rows it
// shares with others (frame/SpeakerParameters.h) into its own table.
template <std::size_t... N>
constexpr std::array<Parameter, (N + ...)> joinRows(const std::array<Parameter, N>&... parts) {
    std::array<Parameter, (N + ...)> rows{};
    std::size_t n = 0;
    ((std::copy(parts.begin(), parts.end(), rows.begin() + static_cast<std::ptrdiff_t>(n)), n += N), ...);
    return rows;
}

// What one port carries, in one line for a user, where its name does not say
// it all. Ours alone, like Parameter::comment.
struct PortComment {
    const char* port;  // the port's name, as in the lists of PortNames
    const char* comment;
};

// ---------------------------------------------------------------------------
// Row constructors, one per kind of parameter: each sets the type, the
// control code and the host flags its kind carries, so that a table row says
// only what differs from one parameter to the next.

// The range of a Real control, in its units.
struct RealRange {
    double min;
    double max;
    double defaultValue = 0.0;
};

// A Real control: a gain in dB (ControlGain), a continuous control
// (ControlContinuous) or a plain value (ControlPlain).
constexpr Parameter real(int32_t id, const char* label, ControlCode control, const char* units, RealRange range,
                         int32_t displayCode) {
    return {.id = id,
            .label = label,
            .type = Real,
            .control = control,
            .hostFlags = kControlFlags,
            .defaultValue = range.defaultValue,
            .units = units,
            .displayCode = displayCode,
            .min = range.min,
            .max = range.max};
}

// An item selector; the items' count is the record's itemCount.
constexpr Parameter list(int32_t id, const char* label, NameList items, int32_t defaultItem = 0) {
    return {.id = id,
            .label = label,
            .type = List,
            .control = ControlSelector,
            .hostFlags = kControlFlags,
            .items = items,
            .defaultItem = defaultItem};
}

// An on/off switch, 0 off and 1 on ("Wrap Rears").
constexpr Parameter toggle(int32_t id, const char* label) {
    return {.id = id, .label = label, .type = Integer, .control = ControlSwitch, .hostFlags = kControlFlags};
}

// An on/off switch with the push buttons' flags ("Play\nStatus").
constexpr Parameter statusSwitch(int32_t id, const char* label) {
    return {.id = id, .label = label, .type = Integer, .control = ControlSwitch, .hostFlags = kButtonFlags};
}

// An Integer on a plain control with the displays' flags ("Show\nMeters").
constexpr Parameter plainSwitch(int32_t id, const char* label) {
    return {.id = id, .label = label, .type = Integer, .control = ControlPlain, .hostFlags = kDisplayFlags};
}

// A push button ("Reset").
constexpr Parameter button(int32_t id, const char* label) {
    return {.id = id, .label = label, .type = Integer, .control = ControlButton, .hostFlags = kButtonFlags};
}

// An indicator the plug-in sets (Brink4_6's overload indicator).
constexpr Parameter indicator(int32_t id, const char* label) {
    return {.id = id, .label = label, .type = Integer, .control = ControlIndicator, .hostFlags = kControlFlags};
}

// A text the plug-in writes: meter read-outs, track and sample numbers. A
// few carry the displays' flags on another control: "Results" on a text
// field, the " " text of Pello1_1 on a plain control.
constexpr Parameter display(int32_t id, const char* label, ControlCode control = ControlDisplay) {
    return {.id = id, .label = label, .type = Text, .control = control, .hostFlags = kDisplayFlags};
}

// A display whose label is all it shows ("Speaker Angles:", a column header).
constexpr Parameter heading(int32_t id, const char* label) { return display(id, label); }

// An editable text field; "Override\nGains" has its flags on a plain control.
constexpr Parameter textField(int32_t id, const char* label, ControlCode control = ControlTextField) {
    return {.id = id, .label = label, .type = Text, .control = control, .hostFlags = kTextFieldFlags};
}

// The "\nVersion:" line; the plug-in writes kVersionText there in init.
constexpr Parameter versionLine(int32_t id) { return display(id, kVersionLabel); }

struct Description {
    // One name per port: the port count of each kind is the length of its list.
    PortNames ports = {};
    // Names a plug-in also lists for kinds it has no port of, after that
    // kind's port names. The host takes a plug-in's names from the front of
    // the concatenation, so such names stand in for the ports of later kinds.
    PortNames namesWithoutPorts = {};
    // In record order, which need not be id order.
    std::span<const Parameter> parameters = {};
    // What the plug-in does, in one line for a user (ours alone, like
    // Parameter::comment); null for none.
    const char* comment = nullptr;
    std::span<const PortComment> portComments = {};
};

// The comment of the port with this name, or null.
constexpr const char* findPortComment(const Description& d, std::string_view port) {
    for (const PortComment& c : d.portComments)
        if (port == c.port) return c.comment;
    return nullptr;
}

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
