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
#include "Version.h"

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

// The record's two host flags, hostFlagA and hostFlagB. Their meaning is the
// host's: the plug-ins pass one fixed pair per kind of parameter, and the row
// constructors below choose it, so that no row writes a flag by hand.
struct HostFlags {
    int32_t a = 0;  // hostFlagA: 0 or 1
    int32_t b = 0;  // hostFlagB: 0 or 1
};

// A setting the user makes and the plug-in reads: Real controls, List
// selectors, the splitters' wrap switch. The overload indicator carries the
// same pair, though only the plug-in writes it.
inline constexpr HostFlags kSettingFlags{1, 1};
// A control whose changes the plug-in acts on without keeping it as a setting:
// push buttons, and the leveller's play status (a switch greyed out for the
// user).
inline constexpr HostFlags kCommandFlags{1, 0};
// Something the plug-in shows, or a view matter it keeps nowhere: read-only
// displays and headings, texts only the plug-in writes ("Results", a status
// line), the leveller's "Show\nMeters" switch.
inline constexpr HostFlags kShownFlags{0, 0};
// A text the user types and the plug-in keeps: track lengths, measurements,
// override gains.
inline constexpr HostFlags kEnteredTextFlags{0, 1};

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
            .hostFlags = kSettingFlags,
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
            .hostFlags = kSettingFlags,
            .items = items,
            .defaultItem = defaultItem};
}

// An on/off switch that is a setting (0 off, 1 on).
constexpr Parameter toggle(int32_t id, const char* label) {
    return {.id = id, .label = label, .type = Integer, .control = ControlSwitch, .hostFlags = kSettingFlags};
}

// An on/off switch the plug-in follows but does not keep as a setting.
constexpr Parameter statusSwitch(int32_t id, const char* label) {
    return {.id = id, .label = label, .type = Integer, .control = ControlSwitch, .hostFlags = kCommandFlags};
}

// A switch about the view only: the plug-in reads it and keeps it nowhere.
constexpr Parameter viewSwitch(int32_t id, const char* label) {
    return {.id = id, .label = label, .type = Integer, .control = ControlPlain, .hostFlags = kShownFlags};
}

// A push button: any change of its value is a press.
constexpr Parameter button(int32_t id, const char* label) {
    return {.id = id, .label = label, .type = Integer, .control = ControlButton, .hostFlags = kCommandFlags};
}

// An indicator the plug-in lights.
constexpr Parameter indicator(int32_t id, const char* label) {
    return {.id = id, .label = label, .type = Integer, .control = ControlIndicator, .hostFlags = kSettingFlags};
}

// A text only the plug-in writes, drawn as `control`.
constexpr Parameter shownText(int32_t id, const char* label, ControlCode control) {
    return {.id = id, .label = label, .type = Text, .control = control, .hostFlags = kShownFlags};
}

// A text the user types and the plug-in keeps, drawn as `control`.
constexpr Parameter enteredText(int32_t id, const char* label, ControlCode control) {
    return {.id = id, .label = label, .type = Text, .control = control, .hostFlags = kEnteredTextFlags};
}

// A read-only text display the plug-in writes: meter read-outs, track and
// sample numbers.
constexpr Parameter display(int32_t id, const char* label) { return shownText(id, label, ControlDisplay); }

// A display whose label is all it shows ("Speaker Angles:", a column header).
constexpr Parameter heading(int32_t id, const char* label) { return display(id, label); }

// An editable text field.
constexpr Parameter textField(int32_t id, const char* label) { return enteredText(id, label, ControlTextField); }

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
