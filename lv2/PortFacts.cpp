// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortFacts.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "BiduleHost.h"
#include "MeterBlock.h"
#include "Sextant4_6Description.h"
#include "SextantGeometry.h"

namespace quillfen::lv2 {

using namespace plogue::biduleSDK;

namespace {

void setBounds(Port& p, float minimum, float maximum) {
    p.hasRange = true;
    p.minimum = minimum;
    p.maximum = maximum;
}

// What a figure output reads at one FFT shape: the first sample the plug-in
// writes there in an instance set up afresh with that shape (in silence).
float figureAt(const PluginHost& host, int channel, int fftSize, int overlap) {
    PluginHost probe(host.entry(), quillfen::host::makeHostInfo(1, 48000.0, fftSize, overlap));
    std::vector<float> in(probe.count(PortKind::Audio, false), 0.0f), out(probe.count(PortKind::Audio, true), 0.0f);
    std::vector<float*> ins, outs;
    for (float& s : in) ins.push_back(&s);
    for (float& s : out) outs.push_back(&s);
    probe.process(ins.data(), outs.data(), nullptr, nullptr, nullptr, nullptr);
    return out[static_cast<std::size_t>(channel)];
}

// A figure the plug-in reads off the host's FFT shape (FFT Delay): from the
// least to the largest it gives at any offered shape.
void setFigureRange(Port& p, const PluginHost& host) {
    float least = INFINITY, largest = -INFINITY;
    for (int size : kFftSizes) {
        for (int overlap : kOverlaps) {
            const float v = figureAt(host, p.channel, size, overlap);
            least = std::min(least, v);
            largest = std::max(largest, v);
        }
    }
    setBounds(p, least, largest);
}

// The range of a Real the plug-in derives, by its rule; the record's range
// for one without a rule here.
void setDerivedRange(Port& p, const Plan& plan, const PluginHost& host) {
    if (plan.className == "Sextant4_6" && p.name == "Rear Width") {
        // What half the centre zone and one front zone leave of a half
        // circle: widest with both at their least, narrowest at their largest.
        const ParameterInfo& centre = host.parameter(host.indexOf(sextant4_6::kCenterWidth)).info;
        const ParameterInfo& front = host.parameter(host.indexOf(sextant4_6::kFrontWidth)).info;
        setBounds(p, static_cast<float>(sextant4_6::rearWidthDeg(centre.maxValue, front.maxValue)),
                  static_cast<float>(sextant4_6::rearWidthDeg(centre.minValue, front.minValue)));
    } else if (plan.className == "Veer4_6" && p.name == "Rear Width") {
        // The direct weight of a bin: a cosine (0 before the first bin). Not
        // in degrees, whatever the record's unit says.
        setBounds(p, -1.0f, 1.0f);
        p.unit.clear();
    }
}

}  // namespace

float meterCeilingDb() {
    char row[meter::kRowLength + 1];
    meter::formatRow(row, meter::peakDecibels(FLT_MAX), meter::rmsDecibels(static_cast<double>(FLT_MAX)));
    return std::max(std::strtof(row, nullptr), std::strtof(row + 8, nullptr));
}

void setOutputRanges(Plan& plan, const PluginHost& host) {
    for (Port& p : plan.ports) {
        switch (p.role) {
            case Role::Signal: setFigureRange(p, host); break;
            case Role::Derived: setDerivedRange(p, plan, host); break;
            case Role::Latency: setBounds(p, 0.0f, static_cast<float>(kFftSizes[std::size(kFftSizes) - 1])); break;
            default: break;
        }
    }
}

void setInputProperties(Plan& plan) {
    for (Port& p : plan.ports) {
        if (p.type == PortType::ControlIn) p.strictBounds = true;
        if (p.role == Role::FftSize || p.role == Role::Overlap) p.logarithmic = true;
    }
}

void addComments(Plan& plan, const PluginHost& host, const Description& description) {
    for (Port& p : plan.ports) {
        const char* comment = nullptr;
        if (p.parameter >= 0) {
            const Parameter* row = findParameter(description, host.parameter(p.parameter).info.id);
            if (row != nullptr) comment = row->comment;
        } else if (p.role == Role::Audio || p.role == Role::Signal) {
            comment = findPortComment(description, p.name);
        }
        if (comment != nullptr) p.comment = comment;
    }
}

}  // namespace quillfen::lv2
