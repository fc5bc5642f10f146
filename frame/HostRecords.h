// SPDX-License-Identifier: GPL-3.0-or-later
// Records that cross the host boundary. Every layout here is fixed by the
// host: sizes and offsets are checked at compile time, padding the host
// expects is spelled out as named fields, and only fixed-width types are used.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plogue::biduleSDK {

// ---------------------------------------------------------------------------
// Text slot sizes (bytes, terminating NUL included).
inline constexpr std::size_t kRegistryTextSize = 512;  // BiduleInfo fields
inline constexpr std::size_t kNameSlotSize = 128;      // port names, labels, units, list items
inline constexpr std::size_t kParamTextSize = 24000;   // text parameter values
inline constexpr std::size_t kMaxNameLength = kNameSlotSize - 1;
inline constexpr std::size_t kMaxParamTextLength = kParamTextSize - 1;

// ---------------------------------------------------------------------------
// Registry record. Owned and allocated by the host, filled by fillBiduleInfo.
// Only the text bytes and their NUL are written; the rest is left as the host
// supplied it. [main thread]
struct BiduleInfo {
    char uniqueId[kRegistryTextSize];      // reverse-domain prefix "." class name
    char registryName[kRegistryTextSize];  // name under which the host lists the class
    char menuPath[kRegistryTextSize];      // menu levels separated by a tab (0x09)
};
static_assert(sizeof(BiduleInfo) == 1536);
static_assert(offsetof(BiduleInfo, uniqueId) == 0);
static_assert(offsetof(BiduleInfo, registryName) == 512);
static_assert(offsetof(BiduleInfo, menuPath) == 1024);

// ---------------------------------------------------------------------------
// The host's callback record. Owned by the host, passed to newInstance and kept
// (never copied, never freed) for the instance's whole life. Only the first
// field is ours to use; a host may put anything after it.
struct HostCallback;

// callback(host record, HostOpcode, index (parameter id), data) -> ignored.
// [any thread] - also called from inside process().
using HostCallbackFn = int32_t (*)(HostCallback* host, int32_t opcode, int32_t index, void* data);

struct HostCallback {
    HostCallbackFn callback;
};
static_assert(offsetof(HostCallback, callback) == 0);

// ---------------------------------------------------------------------------
// Host information. 88 bytes, natural alignment; copied whole into the plug-in
// by SetHostInfo. [main thread]
struct HostInfo {
    double sampleRate;  // Hz
    int32_t hostInt1;   // not read by any plug-in
    int32_t padding0;
    double hostReal1;   // not read by any plug-in
    int32_t blockSize;  // samples per audio buffer of one process call
    int32_t padding1;
    double hostReal2;    // not read by any plug-in
    double hostReal3;    // not read by any plug-in
    double hostReal4;    // not read by any plug-in
    int32_t hostInt2;    // not read by any plug-in
    int32_t fftSize;     // samples: 512 ... 16384 are known
    int32_t binCount;    // values per spectral frame and port
    int32_t overlap;     // frames per FFT length: 2, 4, 8, 16 are known
    int32_t frameCount;  // spectral frames per buffer of one process call
    uint8_t hostByte1;   // hostByte1..5: not read by any plug-in
    uint8_t hostByte2;
    uint8_t hostByte3;
    uint8_t hostByte4;
    uint8_t hostByte5;
    uint8_t padding2[7];
};
static_assert(sizeof(HostInfo) == 88);
static_assert(alignof(HostInfo) == 8);
static_assert(offsetof(HostInfo, sampleRate) == 0);
static_assert(offsetof(HostInfo, hostInt1) == 8);
static_assert(offsetof(HostInfo, hostReal1) == 16);
static_assert(offsetof(HostInfo, blockSize) == 24);
static_assert(offsetof(HostInfo, hostReal2) == 32);
static_assert(offsetof(HostInfo, hostReal3) == 40);
static_assert(offsetof(HostInfo, hostReal4) == 48);
static_assert(offsetof(HostInfo, hostInt2) == 56);
static_assert(offsetof(HostInfo, fftSize) == 60);
static_assert(offsetof(HostInfo, binCount) == 64);
static_assert(offsetof(HostInfo, overlap) == 68);
static_assert(offsetof(HostInfo, frameCount) == 72);
static_assert(offsetof(HostInfo, hostByte1) == 76);
static_assert(offsetof(HostInfo, hostByte5) == 80);

// ---------------------------------------------------------------------------
// Parameter description. 1176 bytes; the host allocates the array, the plug-in
// writes the fields its parameter type uses and nothing else. [main thread]
enum ParamType : int32_t {
    Real = 0,     // value is a double
    Text = 1,     // value is a text of at most 23 999 bytes
    Integer = 2,  // value is an int32: switches, buttons, indicators
    List = 3,     // value is the int32 index of the chosen item
};

// Kind of control the host draws for a parameter.
enum ControlCode : int32_t {
    ControlPlain = 0,       // no specific control kind
    ControlContinuous = 1,  // angles, widths, ratios, humidities
    ControlSwitch = 2,      // on/off switches
    ControlSelector = 3,    // item selectors (every List parameter)
    ControlGain = 4,        // gain controls in dB
    ControlTextField = 5,   // editable text fields
    ControlButton = 6,      // push buttons
    // 7 is not used
    ControlDisplay = 8,    // read-only text displays
    ControlIndicator = 9,  // overload indicator
};

struct ParameterInfo {
    int32_t id;                // 0: used in every later exchange
    char name[kNameSlotSize];  // 4: label; newlines break it into lines
    int32_t type;              // 132: ParamType
    int32_t control;           // 136: ControlCode
    int32_t hostFlagA;         // 140: 0 or 1
    int32_t hostFlagB;         // 144: 0 or 1
    int32_t padding0;          // 148: never written
    union {
        double defaultValue;  // 152: Real default
        struct {
            int32_t defaultIndex;  // 152: List (and some Integer) default
            int32_t itemCount;     // 156: List item count
        };
    };
    char units[kNameSlotSize];  // 160: Real unit text
    int32_t displayCode;        // 288: Real: 1 or 2
    int32_t padding1;           // 292: never written
    double minValue;            // 296: Real range
    double maxValue;            // 304
    int32_t realReserved;       // 312: Real: always 0
    uint8_t hostReserved[860];  // 316: host-owned, never written by a plug-in
};
static_assert(sizeof(ParameterInfo) == 1176);
static_assert(alignof(ParameterInfo) == 8);
static_assert(offsetof(ParameterInfo, id) == 0);
static_assert(offsetof(ParameterInfo, name) == 4);
static_assert(offsetof(ParameterInfo, type) == 132);
static_assert(offsetof(ParameterInfo, control) == 136);
static_assert(offsetof(ParameterInfo, hostFlagA) == 140);
static_assert(offsetof(ParameterInfo, hostFlagB) == 144);
static_assert(offsetof(ParameterInfo, defaultValue) == 152);
static_assert(offsetof(ParameterInfo, defaultIndex) == 152);
static_assert(offsetof(ParameterInfo, itemCount) == 156);
static_assert(offsetof(ParameterInfo, units) == 160);
static_assert(offsetof(ParameterInfo, displayCode) == 288);
static_assert(offsetof(ParameterInfo, minValue) == 296);
static_assert(offsetof(ParameterInfo, maxValue) == 304);
static_assert(offsetof(ParameterInfo, realReserved) == 312);
static_assert(offsetof(ParameterInfo, hostReserved) == 316);

// ---------------------------------------------------------------------------
// Opcodes from the host to the plug-in (PluginHandle::dispatch). Explicit
// values: they cross the boundary as plain int32.
enum DispatchOpcode : int32_t {
    Init = 0,              // calls init(); result dropped
    SetHostInfo = 1,       // data in: HostInfo
    GetAudioInCount = 2,   // value out
    GetAudioOutCount = 3,  // value out
    GetMidiInCount = 4,    // value out
    GetMidiOutCount = 5,   // value out
    GetFreqInCount = 6,    // value out
    GetFreqOutCount = 7,   // value out
    GetMagInCount = 8,     // value out
    GetMagOutCount = 9,    // value out
    GetInputNames = 10,    // data null: value out = port total; else value in = names wanted, data out = 128-byte slots
    GetOutputNames = 11,   // as GetInputNames, for the outputs
    ExchangeParameterInfos = 12,  // value in/out = count; data null or ParameterInfo array
    HasCapabilities = 13,         // value in = mask; data out = int32 0/1
    ParameterChanged = 14,        // value in = parameter id
    Reset = 15,
    Halt = 16,
    // 17 and 18: accepted and ignored
    GetListItems = 19,  // value in = parameter id; data out = 128-byte slots
    UpdateDisplay = 20,
};

// Opcodes from the plug-in to the host (HostCallback::callback). index is the
// parameter id.
enum HostOpcode : int32_t {
    GetParamReal = 0,     // data: double, set to 0.0 before the call; host writes the value
    GetParamText = 1,     // data: 24 000-byte buffer; host writes a NUL-terminated text
    GetParamInt = 2,      // data: int32, set to 0 before the call; host writes the value
    SetParamReal = 3,     // data: double holding the new value
    SetParamText = 4,     // data: 24 000-byte buffer holding the text and its NUL
    SetParamInt = 5,      // data: int32 holding the new value
    SetParamEnabled = 6,  // data: int32, 1 enabled, 0 disabled (greyed out)
};

// The four kinds of signal port, always in this order.
enum class PortKind : int32_t { Audio = 0, Midi = 1, Frequency = 2, Magnitude = 3 };

// ---------------------------------------------------------------------------
// The C record through which the host drives one instance. It lives inside the
// plug-in object, so its address is valid exactly as long as the object.
struct PluginHandle;

// dispatch(handle, DispatchOpcode, data, value). [any control thread] The
// frame runs one instance's calls one at a time; a call made from inside
// process (an echo) runs at once.
using DispatchFn = void (*)(PluginHandle* handle, int32_t opcode, void* data, int32_t* value);

// process(handle, audioIn, audioOut, midiIn, midiOut, freqIn, freqOut, magIn,
// magOut, hostArg9, hostArg10). Audio: port -> blockSize floats. Spectral:
// port -> frame -> binCount floats. hostArg9 and hostArg10 are opaque host
// pointers that no plug-in reads. [audio thread]
using ProcessFn = void (*)(PluginHandle* handle, float** audioIn, float** audioOut, void* midiIn, void* midiOut,
                           float*** freqIn, float*** freqOut, float*** magIn, float*** magOut, void* hostArg9,
                           void* hostArg10);

inline constexpr int32_t kHandleVersion = 1000;

struct PluginHandle {
    int32_t version;      // always 1000
    DispatchFn dispatch;  // dispatcher entry
    ProcessFn process;    // process entry
    void* owner;          // the plug-in object holding this handle
};
static_assert(offsetof(PluginHandle, version) == 0);
static_assert(offsetof(PluginHandle, dispatch) == alignof(DispatchFn));
static_assert(offsetof(PluginHandle, process) == offsetof(PluginHandle, dispatch) + sizeof(DispatchFn));
static_assert(offsetof(PluginHandle, owner) == offsetof(PluginHandle, process) + sizeof(ProcessFn));
static_assert(sizeof(PluginHandle) == offsetof(PluginHandle, owner) + sizeof(void*));

}  // namespace plogue::biduleSDK
