// SPDX-License-Identifier: GPL-3.0-or-later
// The base of every plug-in: it takes the plug-in's Description and derives
// from it the port counts, the parameter count, the port names, the
// parameter records and the list items, so that a plug-in keeps to init,
// parameterChanged and process (and whatever else it overrides). The
// description must outlive the object (static constexpr data).
#pragma once

#include <cstdint>

#include "BidulePlugin.h"
#include "Description.h"

namespace quillfen {

class DescribedPlugin : public plogue::biduleSDK::BidulePlugin {
public:
    using TextList = plogue::biduleSDK::TextList;
    using ParameterInfo = plogue::biduleSDK::ParameterInfo;

    DescribedPlugin(plogue::biduleSDK::HostCallback* host, const Description& description)
        : BidulePlugin(host), description_(description) {
        const PortNames& ports = description.ports;
        audioInCount = portCount(ports.audioIn);
        audioOutCount = portCount(ports.audioOut);
        midiInCount = portCount(ports.midiIn);
        midiOutCount = portCount(ports.midiOut);
        freqInCount = portCount(ports.freqIn);
        freqOutCount = portCount(ports.freqOut);
        magInCount = portCount(ports.magIn);
        magOutCount = portCount(ports.magOut);
        parameterCount = quillfen::parameterCount(description);
    }

    void fillParameterInfos(ParameterInfo* infos) override { fillParameterRecords(infos, description_.parameters); }
    // A list's items; nothing for an id that is not a list.
    void getListItems(int32_t id, TextList& items) override {
        for (const Parameter& p : description_.parameters)
            if (p.id == id && p.type == plogue::biduleSDK::List) append(items, p.items);
    }
    // Each kind's port names, then the names it lists without ports; an empty
    // list appends nothing, whatever the port count.
    void audioInNames(TextList& names) override { appendNames(names, &PortNames::audioIn); }
    void audioOutNames(TextList& names) override { appendNames(names, &PortNames::audioOut); }
    void midiInNames(TextList& names) override { appendNames(names, &PortNames::midiIn); }
    void midiOutNames(TextList& names) override { appendNames(names, &PortNames::midiOut); }
    void freqInNames(TextList& names) override { appendNames(names, &PortNames::freqIn); }
    void freqOutNames(TextList& names) override { appendNames(names, &PortNames::freqOut); }
    void magInNames(TextList& names) override { appendNames(names, &PortNames::magIn); }
    void magOutNames(TextList& names) override { appendNames(names, &PortNames::magOut); }

private:
    static void append(TextList& list, NameList texts) {
        for (const char* text : texts) list.emplace_back(text);
    }
    void appendNames(TextList& names, NameList PortNames::*kind) const {
        append(names, description_.ports.*kind);
        append(names, description_.namesWithoutPorts.*kind);
    }

    const Description& description_;
};

}  // namespace quillfen
