// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plan.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "Description.h"
#include "MeterTexts.h"
#include "PortFacts.h"
#include "SignalPorts.h"

namespace quillfen::lv2 {

using namespace plogue::biduleSDK;

namespace {

// Channel names as the plug-ins give them, with their port-group designation.
struct ChannelName {
    std::string_view name, designation;
    bool reference;  // LI, RI: the reference pair beside the surround channels
};
constexpr std::array<ChannelName, 10> kChannels{{
    {"LF", "left", false},
    {"RF", "right", false},
    {"C", "center", false},
    {"LFE", "lowFrequencyEffects", false},
    {"LS", "rearLeft", false},
    {"RS", "rearRight", false},
    {"L", "left", false},
    {"R", "right", false},
    {"LI", "left", true},
    {"RI", "right", true},
}};

const ChannelName* channelOf(const std::string& portName) {
    const std::string first = portName.substr(0, portName.find(' '));
    for (const ChannelName& c : kChannels) {
        if (c.name == first) return &c;
    }
    return nullptr;
}

// The pg: class that fits a group's channels in port order, or none.
std::string groupClass(const std::vector<std::string>& channels) {
    std::vector<std::string> sorted(channels);
    std::sort(sorted.begin(), sorted.end());
    const auto is = [&](std::vector<std::string> set) {
        std::sort(set.begin(), set.end());
        return set == sorted;
    };
    if (is({"L", "R"}) || is({"LI", "RI"})) return "StereoGroup";
    if (is({"LF", "RF", "C", "LS", "RS"})) return "FivePointZeroGroup";
    if (is({"LF", "RF", "C", "LFE", "LS", "RS"})) return "FivePointOneGroup";
    if (is({"mono"})) return "MonoGroup";
    return "";
}

// Groups the audio ports of one direction: the surround or stereo channels,
// the reference pair, or a single unnamed channel as mono.
void groupAudio(Plan& plan, PortType type) {
    const bool input = type == PortType::AudioIn;
    std::vector<Port*> ports;
    for (Port& p : plan.ports) {
        if (p.type == type) ports.push_back(&p);
    }
    struct Pending {
        std::vector<Port*> members;
        std::vector<std::string> channels;
    } main, reference;
    for (Port* p : ports) {
        if (const ChannelName* c = channelOf(p->name)) {
            Pending& g = c->reference ? reference : main;
            g.members.push_back(p);
            g.channels.emplace_back(c->name);
            p->designation = std::string(c->designation);
        }
    }
    if (main.members.empty() && ports.size() == 1) {
        main.members.push_back(ports.front());
        main.channels.emplace_back("mono");
        ports.front()->designation = "center";
    }
    const std::string side = input ? "in" : "out";
    const auto add = [&](Pending& g, const std::string& symbol, const std::string& name) {
        if (g.members.empty()) return;
        plan.groups.push_back({symbol, name, groupClass(g.channels), input});
        for (Port* p : g.members) p->group = static_cast<int>(plan.groups.size()) - 1;
    };
    add(main, side, input ? "Input" : "Output");
    add(reference, "reference_" + side, input ? "Reference input" : "Reference output");
}

struct UnitTerm {
    std::string_view text, term;
};
// The plug-ins' unit texts and the units: terms that say the same.
constexpr std::array<UnitTerm, 6> kUnits{{
    {"", ""},
    {"number", ""},  // a count: no units: term
    {"degrees", "degree"},
    {"dB", "db"},
    {"1 = 100%", "coef"},
    {"Image Portion", "coef"},
}};

std::string unitTerm(const std::string& text, const std::string& where) {
    for (const UnitTerm& u : kUnits) {
        if (u.text == text) return std::string(u.term);
    }
    throw std::runtime_error(where + ": no LV2 unit for \"" + text + "\"");
}

Port control(PortType type, Role role, const std::string& name, int parameter) {
    Port p;
    p.type = type;
    p.role = role;
    p.name = name;
    p.symbol = symbolOf(name);
    p.parameter = parameter;
    return p;
}

void setRange(Port& p, float minimum, float maximum, float defaultValue) {
    p.hasRange = true;
    p.minimum = minimum;
    p.maximum = maximum;
    p.defaultValue = defaultValue;
}

}  // namespace

std::string symbolOf(const std::string& label) {
    std::string s;
    for (char ch : label) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 'A' && c <= 'Z') s += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) s += static_cast<char>(c);
        else if (!s.empty() && s.back() != '_') s += '_';
    }
    while (!s.empty() && s.back() == '_') s.pop_back();
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) s.insert(0, "_");
    return s;
}

namespace {

Port audioPort(PortType type, const std::string& name, std::size_t channel) {
    Port p = control(type, Role::Audio, name, -1);
    p.channel = static_cast<int>(channel);
    return p;
}

// Audio, in the order the channels land in a file: a spectral plug-in's are
// those of the STFT around it. A constant figure among the outputs goes to
// `signals` instead.
void addAudioPorts(Plan& plan, const PluginHost& host, std::vector<Port>& signals) {
    if (plan.spectral) {
        // The STFT wiring, the same as qfhost render's.
        plan.layout = stft::spectralLayoutOf(host);
        for (std::size_t c = 0; c < plan.layout.inputNames.size(); ++c)
            plan.ports.push_back(audioPort(PortType::AudioIn, plan.layout.inputNames[c] + " in", c));
        for (std::size_t o = 0; o < plan.layout.outputs.size(); ++o)
            plan.ports.push_back(audioPort(PortType::AudioOut, plan.layout.outputs[o].name + " out", o));
        return;
    }
    const std::vector<std::string> ins = host.inputNamesOf(PortKind::Audio), outs = host.outputNamesOf(PortKind::Audio);
    for (std::size_t c = 0; c < ins.size(); ++c) plan.ports.push_back(audioPort(PortType::AudioIn, ins[c], c));
    for (std::size_t c = 0; c < outs.size(); ++c) {
        // A constant figure would land in a file as a channel of DC (1536
        // for FFT Delay: full scale in any integer format), so it is a
        // control output instead, after the other control outputs.
        if (host::carriesFigure(outs[c])) {
            Port p = control(PortType::ControlOut, Role::Signal, outs[c], -1);
            p.channel = static_cast<int>(c);
            p.unit = "frame";
            signals.push_back(p);
        } else {
            plan.ports.push_back(audioPort(PortType::AudioOut, outs[c], c));
        }
    }
}

// The ports of parameter `i`: inputs to `plan`, outputs (derived values,
// indicators, read-outs) to `outputs`.
void addParameterPorts(Plan& plan, const PluginHost& host, int i, std::vector<Port>& outputs) {
    const StoredParameter& sp = host.parameter(i);
    const ParameterInfo& r = sp.info;
    const std::string where = plan.className + " \"" + sp.label + "\"";
    if (r.type == Real) {
        const bool derived = !sp.enabled && sp.writtenReal;
        Port p = control(derived ? PortType::ControlOut : PortType::ControlIn,
                         derived ? Role::Derived : Role::Parameter, sp.label, i);
        setRange(p, static_cast<float>(r.minValue), static_cast<float>(r.maxValue), static_cast<float>(r.defaultValue));
        p.unitLabel = sp.info.units;
        p.unit = unitTerm(p.unitLabel, where);
        (derived ? outputs : plan.ports).push_back(p);
    } else if (r.type == List) {
        Port p = control(PortType::ControlIn, Role::Parameter, sp.label, i);
        const int n = static_cast<int>(sp.items.size());
        setRange(p, 0.0f, static_cast<float>(std::max(n - 1, 0)),
                 static_cast<float>(std::clamp(r.defaultIndex, 0, std::max(n - 1, 0))));
        p.integer = p.enumeration = true;
        for (int k = 0; k < n; ++k)
            p.scalePoints.push_back({sp.items[static_cast<std::size_t>(k)], static_cast<float>(k)});
        plan.ports.push_back(p);
    } else if (r.type == Integer && r.control == ControlSwitch) {
        Port p = control(PortType::ControlIn, Role::Parameter, sp.label, i);
        setRange(p, 0.0f, 1.0f, sp.integer != 0 ? 1.0f : 0.0f);
        p.integer = p.toggled = true;
        plan.ports.push_back(p);
    } else if (r.type == Integer && r.control == ControlButton) {
        Port p = control(PortType::ControlIn, Role::Trigger, sp.label, i);
        setRange(p, 0.0f, 1.0f, 0.0f);
        p.toggled = p.trigger = true;
        plan.ports.push_back(p);
    } else if (r.type == Integer && r.control == ControlIndicator) {
        Port p = control(PortType::ControlOut, Role::Indicator, sp.label, i);
        setRange(p, 0.0f, 1.0f, 0.0f);
        p.toggled = true;
        outputs.push_back(p);
    } else if (r.type == Text && r.control == ControlDisplay && channelOf(sp.label) != nullptr) {
        // A display labelled with a channel is a meter's read-out row,
        // "%+8.1f%+8.1f": the peak and the average RMS.
        for (Role role : {Role::MeterPeak, Role::MeterRms}) {
            Port p = control(PortType::ControlOut, role, sp.label + (role == Role::MeterPeak ? " peak" : " avg. RMS"),
                             i);
            setRange(p, kMeterFloorDb, meterCeilingDb(), kMeterFloorDb);
            p.unit = "db";
            outputs.push_back(p);
        }
    }
    // Other texts (headings, status words, the version line) have no port.
}

// The STFT's shape of a spectral plug-in: FFT size and overlap.
void addShapePorts(Plan& plan) {
    Port size = control(PortType::ControlIn, Role::FftSize, "FFT size", -1);
    setRange(size, static_cast<float>(kFftSizes[0]), static_cast<float>(kFftSizes[std::size(kFftSizes) - 1]),
             kDefaultFftSize);
    size.integer = size.enumeration = true;
    size.unit = "frame";
    size.comment = "Samples per spectral frame: a larger one resolves frequency finer and time coarser.";
    for (int n : kFftSizes) size.scalePoints.push_back({std::to_string(n), static_cast<float>(n)});
    plan.fftSizePort = static_cast<int>(plan.ports.size());
    plan.ports.push_back(size);
    Port overlap = control(PortType::ControlIn, Role::Overlap, "Overlap", -1);
    setRange(overlap, static_cast<float>(kOverlaps[0]), static_cast<float>(kOverlaps[std::size(kOverlaps) - 1]),
             kDefaultOverlap);
    overlap.integer = overlap.enumeration = true;
    overlap.comment = "Frames per FFT size: more follow changes closer and cost more.";
    for (int o : kOverlaps) overlap.scalePoints.push_back({std::to_string(o), static_cast<float>(o)});
    plan.overlapPort = static_cast<int>(plan.ports.size());
    plan.ports.push_back(overlap);
}

void addLatencyPort(Plan& plan) {
    Port latency = control(PortType::ControlOut, Role::Latency, "Latency", -1);
    latency.integer = true;
    latency.unit = "frame";
    latency.designation = "latency";
    latency.comment = "Samples by which the output trails the input: the FFT size.";
    plan.latencyPort = static_cast<int>(plan.ports.size());
    plan.ports.push_back(latency);
}

// A text field carries state (the host keeps it with the session); a text
// display with a text field's control shows results the host may read. Other
// texts (headings, read-outs, the version line) are neither. Properties and
// ports only when there is state to carry.
void addTextProperties(Plan& plan, const PluginHost& host) {
    for (int i = 0; i < static_cast<int>(host.parameters().size()); ++i) {
        const StoredParameter& sp = host.parameter(i);
        if (sp.info.type != Text) continue;
        const bool field = sp.info.hostFlagA == kTextFieldFlags.a && sp.info.hostFlagB == kTextFieldFlags.b;
        if (field || sp.info.control == ControlTextField)
            plan.texts.push_back({i, symbolOf(sp.label), sp.label, field});
    }
    if (std::none_of(plan.texts.begin(), plan.texts.end(), [](const TextProperty& t) { return t.writable; })) {
        plan.texts.clear();
        return;
    }
    plan.patchInPort = static_cast<int>(plan.ports.size());
    plan.ports.push_back(control(PortType::AtomIn, Role::Patch, "Control", -1));
    plan.patchOutPort = static_cast<int>(plan.ports.size());
    plan.ports.push_back(control(PortType::AtomOut, Role::Patch, "Notify", -1));
}

// The bypass comes after every other port, so that adding it moved none.
void addEnabledPort(Plan& plan) {
    Port enabled = control(PortType::ControlIn, Role::Enabled, "Enabled", -1);
    setRange(enabled, 0.0f, 1.0f, 1.0f);
    enabled.integer = enabled.toggled = true;
    plan.enabledPort = static_cast<int>(plan.ports.size());
    plan.ports.push_back(enabled);
}

// Symbols are unique within a plug-in: a repeated one gets _2, _3, ...
void makeSymbolsUnique(Plan& plan) {
    for (std::size_t i = 0; i < plan.ports.size(); ++i) {
        const std::string base = plan.ports[i].symbol;
        const auto taken = [&](const std::string& s) {
            for (std::size_t j = 0; j < i; ++j) {
                if (plan.ports[j].symbol == s) return true;
            }
            return false;
        };
        for (int n = 2; taken(plan.ports[i].symbol); ++n) plan.ports[i].symbol = base + "_" + std::to_string(n);
    }
}

}  // namespace

Plan makePlan(const PluginHost& host) {
    Plan plan;
    plan.uniqueId = std::string(host.entry().uniqueId);
    plan.className = std::string(className(plan.uniqueId));
    plan.uri = std::string(kProjectUri) + plan.className;
    plan.spectral = stft::isSpectral(host);

    std::vector<Port> signals;
    addAudioPorts(plan, host, signals);
    groupAudio(plan, PortType::AudioIn);
    groupAudio(plan, PortType::AudioOut);

    // Controls in record order: inputs first, then outputs.
    std::vector<Port> outputs;
    for (int i = 0; i < static_cast<int>(host.parameters().size()); ++i) addParameterPorts(plan, host, i, outputs);
    if (plan.spectral) addShapePorts(plan);
    for (Port& p : outputs) plan.ports.push_back(p);
    for (Port& p : signals) plan.ports.push_back(p);
    if (plan.spectral) addLatencyPort(plan);
    addTextProperties(plan, host);
    addEnabledPort(plan);
    makeSymbolsUnique(plan);
    return plan;
}

void describePorts(Plan& plan, const PluginHost& host) {
    setOutputRanges(plan, host);
    setInputProperties(plan);
}

}  // namespace quillfen::lv2
