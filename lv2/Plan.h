// SPDX-License-Identifier: GPL-3.0-or-later
// How one plug-in class appears in LV2: its ports in index order, its port
// groups and, for the spectral plug-ins, how the STFT around it is wired. One
// plan serves both the Turtle description written at build time and the
// adapter that runs the plug-in, so the two cannot disagree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Description.h"
#include "PluginHost.h"
#include "SpectralLayout.h"

namespace quillfen::lv2 {

enum class PortType { AudioIn, AudioOut, ControlIn, ControlOut, AtomIn, AtomOut };

enum class Role {
    Audio,      // an audio input or output: `channel` is its plug-in port or STFT channel
    Parameter,  // a Real, List or switch parameter: `parameter` is its record index
    Trigger,    // a push button: a rise above 0 presses it
    Indicator,  // an Integer the plug-in sets (overload indicator), read after each run
    Signal,     // an audio output that carries one constant figure (Brink4_6's "FFT Delay"):
                // a control output with that figure, `channel` its plug-in port
    Derived,    // a Real the plug-in derives and writes back, read after each run
    MeterPeak,  // Pello1_1: the peak figure of a read-out row, in dB
    MeterRms,   // Pello1_1: the average RMS figure of a read-out row, in dB
    FftSize,    // spectral: the STFT size in samples
    Overlap,    // spectral: frames per FFT length
    Latency,    // spectral: samples by which the output trails the input
    Patch,      // plug-ins with texts that carry state: patch:Set and patch:Get in, patch:Set out
    Enabled,    // the bypass (lv2:enabled): 1 processes, 0 or less bypasses; the last port
};

struct ScalePoint {
    std::string label;
    float value;
};

struct Port {
    PortType type = PortType::AudioIn;
    Role role = Role::Audio;
    std::string symbol, name;
    int parameter = -1;  // record index for Parameter, Trigger, Indicator, Derived, Meter*
    int channel = -1;    // Audio: plug-in audio port or STFT channel
    bool hasRange = false;
    float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
    std::string unit;       // a units: term ("degree", "db", "coef", "frame"), or empty
    std::string unitLabel;  // the plug-in's own unit text, kept as a comment
    bool integer = false, toggled = false, enumeration = false, trigger = false;
    bool logarithmic = false;   // its offered values step by ratios (pprops:logarithmic)
    bool strictBounds = false;  // no value beyond the range means anything (pprops:hasStrictBounds)
    std::string comment;        // what it does, for a user (rdfs:comment), or empty
    std::vector<ScalePoint> scalePoints;
    int group = -1;           // index into Plan::groups
    std::string designation;  // pg: term ("left", "center", ...), or empty
};

// A text parameter as a patch property (atom:String): the host sets and saves
// a writable one (a text field the plug-in keeps from one playback to the
// next) and is told of its changes; a readable one (a text display of
// results) it is only told of.
struct TextProperty {
    int parameter = -1;  // record index
    std::string symbol, name;
    bool writable = false;
};

struct Group {
    std::string symbol, name;
    std::string klass;  // pg: class ("StereoGroup", ...), or empty for a plain group
    bool input = true;
};

using stft::kPhaseSum;
using stft::SpectralLayout;

struct Plan {
    std::string uniqueId, className, uri;
    bool spectral = false;
    std::vector<Port> ports;
    std::vector<Group> groups;
    SpectralLayout layout;  // spectral only
    int fftSizePort = -1, overlapPort = -1, latencyPort = -1, enabledPort = -1;
    // Only when the plug-in has a text field: the properties, and the atom
    // ports that carry them (patchInPort, patchOutPort), which also need the
    // host's URID map and worker.
    std::vector<TextProperty> texts;
    int patchInPort = -1, patchOutPort = -1;
    bool hasTextState() const { return patchInPort >= 0; }
};

// The notify port holds every text at once: rsz:minimumSize in bytes.
inline constexpr uint32_t kNotifyBufferSize = 1 << 18;

// Offered STFT shapes and the shape a new instance starts with.
inline constexpr int kDefaultFftSize = 2048;
inline constexpr int kDefaultOverlap = 4;
inline constexpr int kFftSizes[] = {512, 1024, 2048, 4096, 8192, 16384};
inline constexpr int kOverlaps[] = {2, 4, 8, 16};

// The plan of an instance that has been set up (and so has reported its
// ports, records and derived values).
Plan makePlan(const PluginHost& host);

// What only the Turtle tells of a plan's ports: the ranges of the control
// outputs and the properties of the inputs (PortFacts.h). Left out of
// makePlan, which every LV2 instance runs: finding Brink4_6's FFT Delay range
// runs the plug-in at every offered FFT shape.
void describePorts(Plan& plan, const PluginHost& host);

// Fills the comments of the plug-in's own description into the ports of its
// plan (parameters by record id, audio ports by name); the ports the bundle
// adds (STFT shape, latency) have theirs already.
void addComments(Plan& plan, const PluginHost& host, const Description& description);

// An LV2 symbol from a label: lower case letters, digits and underscores,
// not starting with a digit ("Mag/Freq Ratio" -> "mag_freq_ratio").
std::string symbolOf(const std::string& label);

}  // namespace quillfen::lv2
