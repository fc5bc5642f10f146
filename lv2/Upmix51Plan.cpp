// SPDX-License-Identifier: GPL-3.0-or-later
// The ports of Upmix51 (Upmix51.h), in index order.
#include <string>

#include "Catalogue.h"
#include "Upmix51.h"
#include "UpmixPresets.h"

namespace quillfen::lv2 {

namespace {

// Sets the four fields that ports here share. Everything else keeps Port's own default until the
// caller fills it in, so group, designation, range and unit are set on the returned copy before it
// is pushed.
Port port(PortType type, Role role, const std::string& symbol, const std::string& name) {
    Port p;
    p.type = type;
    p.role = role;
    p.symbol = symbol;
    p.name = name;
    return p;
}

// Builds on port() for control inputs. The default is stored as given, with no clamping, so a
// caller's value has to lie within minimum and maximum already.
Port ranged(Role role, const std::string& symbol, const std::string& name, float minimum, float maximum,
            float defaultValue) {
    Port p = port(PortType::ControlIn, role, symbol, name);
    p.hasRange = true;
    p.minimum = minimum;
    p.maximum = maximum;
    p.defaultValue = defaultValue;
    p.strictBounds = true;  // the plug-in holds a value to the range
    return p;
}

void addAudio(Plan& plan) {
    // The position in this list is the group number the ports below refer to: 0 for the input
    // pair, 1 for the 5.1 output.
    plan.groups.push_back({"in", "Input", "StereoGroup", true});
    plan.groups.push_back({"out", "Output", "FivePointOneGroup", false});
    const char* inputs[][3] = {{"in_l", "L", "left"}, {"in_r", "R", "right"}};
    for (const auto& [symbol, name, designation] : inputs) {
        Port p = port(PortType::AudioIn, Role::Audio, symbol, name);
        p.group = 0;
        p.designation = designation;
        plan.ports.push_back(p);
    }
    // The order fixes the port indices: after the two inputs these land on 2 to 7, which has to
    // match kOutFirst and the channel order run() writes.
    const char* outputs[][3] = {{"lf", "LF", "left"},     {"rf", "RF", "right"},
                                {"c", "C", "center"},     {"lfe", "LFE", "lowFrequencyEffects"},
                                {"ls", "LS", "rearLeft"}, {"rs", "RS", "rearRight"}};
    for (const auto& [symbol, name, designation] : outputs) {
        Port p = port(PortType::AudioOut, Role::Audio, symbol, name);
        p.group = 1;
        p.designation = designation;
        plan.ports.push_back(p);
    }
}

Port presetPort() {
    const auto& offered = upmixPresets();
    const int chosen = defaultUpmixPreset();
    // The last valid index is the maximum, so four offered presets give a range of 0 to 3. An
    // empty list never gets here from upmixPlan(), whose at() throws first.
    Port p = ranged(Role::Parameter, "preset", "Preset", 0.0f, static_cast<float>(offered.size() - 1),
                    static_cast<float>(chosen));
    p.integer = p.enumeration = true;
    p.comment = "The graph of our spectral plug-ins that makes the 5.1, as qfhost upmix --preset:";
    // Each scale point's value is the preset's index in the list, the same number the control
    // carries. The loop also extends the port's comment with "name, purpose" pairs: a space before
    // the first, "; " before the others.
    for (std::size_t i = 0; i < offered.size(); ++i) {
        p.scalePoints.push_back({offered[i].name, static_cast<float>(i)});
        p.comment += (i ? "; " : " ") + offered[i].name + ", " + offered[i].purpose;
    }
    p.comment += ". It selects the graph only; the LV2 presets of this plug-in also set the LFE, delay and gain.";
    return p;
}

}  // namespace

Plan upmixPlan() {
    // The defaults of the LFE, delay and gain ports come from the same preset that the preset port
    // defaults to, so a fresh instance starts with settings that belong together.
    const presets::Preset& preset = upmixPresets().at(static_cast<std::size_t>(defaultUpmixPreset()));
    Plan plan;
    plan.uniqueId = "com.quillfen.lv2." + std::string(kUpmixClass);
    plan.className = std::string(kUpmixClass);
    plan.uri = std::string(kProjectUri) + plan.className;
    addAudio(plan);
    // Eight audio ports are in the list by now, so this one gets index 8, kPresetPort. The pushes
    // that follow must keep the order of the UpmixPort enum, since a port's index is simply its
    // place here.
    plan.ports.push_back(presetPort());

    Port lfeOn = ranged(Role::Parameter, "lfe_on", "LFE on", 0.0f, 1.0f, preset.after.lfeCrossoverHz ? 1.0f : 0.0f);
    lfeOn.integer = lfeOn.toggled = true;
    lfeOn.comment =
        "On: the LFE channel is the sum of the inputs through a Linkwitz-Riley low-pass (24 dB/octave) "
        "at -10 dB, as a 5.1 playback chain plays it +10 dB in its band. Off: the graph's own LFE, or "
        "silence.";
    plan.ports.push_back(lfeOn);
    // A preset without a crossover leaves the switch above off, yet this port still needs a
    // default: 120 Hz.
    Port hz = ranged(Role::Parameter, "lfe_crossover", "LFE crossover", kLfeMinHz, kLfeMaxHz,
                     static_cast<float>(preset.after.lfeCrossoverHz.value_or(kLfeDefaultHz)));
    hz.unit = "hz";
    hz.logarithmic = true;
    hz.comment = "The low-pass's crossover: -6 dB there.";
    plan.ports.push_back(hz);
    Port delay = ranged(Role::Parameter, "surround_delay", "Surround delay", 0.0f, kMaxDelayMs,
                        static_cast<float>(preset.after.surroundDelayMs));
    delay.unit = "ms";
    delay.comment = "The delay of LS and RS, rounded to whole samples.";
    plan.ports.push_back(delay);
    Port gain = ranged(Role::Parameter, "gain", "Gain", kMinGainDb, kMaxGainDb,
                       static_cast<float>(preset.after.gainDb));
    gain.unit = "db";
    gain.comment =
        "The gain on every channel. A live host cannot measure a whole programme before it plays it, so "
        "there is no loudness match: this is the preset's fixed gain (its file's gain_db, what qfhost "
        "upmix --no-match-loudness applies), the default preset's by default.";
    plan.ports.push_back(gain);

    // An output, so it is built with port() and gets no strict bounds. Its maximum is the last
    // entry of kFftSizes, which therefore has to be the largest.
    Port latency = port(PortType::ControlOut, Role::Latency, "latency", "Latency");
    latency.hasRange = true;
    latency.maximum = static_cast<float>(kFftSizes[std::size(kFftSizes) - 1]);
    latency.integer = true;
    latency.unit = "frame";
    latency.comment = "Samples by which the output trails the input: the preset's FFT size.";
    // Taken before the push, when the size equals the index the port is about to get: 13 here, and
    // 14 for the enabled port below.
    plan.latencyPort = static_cast<int>(plan.ports.size());
    plan.ports.push_back(latency);

    Port enabled = ranged(Role::Enabled, "enabled", "Enabled", 0.0f, 1.0f, 1.0f);
    enabled.integer = enabled.toggled = true;
    plan.enabledPort = static_cast<int>(plan.ports.size());
    plan.ports.push_back(enabled);
    return plan;
}

}  // namespace quillfen::lv2
