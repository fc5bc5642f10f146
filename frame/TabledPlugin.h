// A plug-in whose port names, parameter records and list items are tables:
// it derives from TabledPlugin instead of BidulePlugin, hands over its tables,
// and keeps to init, parameterChanged and process (and whatever else it
// overrides). The tables must outlive the object (static constexpr data).
#pragma once

#include <cstdint>
#include <span>

#include "BidulePlugin.h"
#include "ParameterTable.h"

namespace plogue::biduleSDK {

using NameList = std::span<const char* const>;

// The names each of the eight name operations appends, in slot order. An
// empty list appends nothing, whatever the port count (the host takes its
// names from the front of the concatenation, audio to magnitude).
struct PortNameTable {
    NameList audioIn, audioOut, midiIn, midiOut, freqIn, freqOut, magIn, magOut;
};

// The items of one List parameter, index 0 first.
struct ListItemsRow {
    int32_t id;
    NameList items;
};

class TabledPlugin : public BidulePlugin {
public:
    TabledPlugin(HostCallback* host, const PortNameTable& ports, std::span<const ParamRow> parameters,
                 std::span<const ListItemsRow> lists = {})
        : BidulePlugin(host), ports_(ports), parameters_(parameters), lists_(lists) {}

    void fillParameterInfos(ParameterInfo* infos) override {
        fillParameterRecords(infos, parameters_.data(), parameters_.size());
    }
    void getListItems(int32_t id, TextList& items) override {
        for (const ListItemsRow& row : lists_)
            if (row.id == id) append(items, row.items);
    }
    void audioInNames(TextList& names) override { append(names, ports_.audioIn); }
    void audioOutNames(TextList& names) override { append(names, ports_.audioOut); }
    void midiInNames(TextList& names) override { append(names, ports_.midiIn); }
    void midiOutNames(TextList& names) override { append(names, ports_.midiOut); }
    void freqInNames(TextList& names) override { append(names, ports_.freqIn); }
    void freqOutNames(TextList& names) override { append(names, ports_.freqOut); }
    void magInNames(TextList& names) override { append(names, ports_.magIn); }
    void magOutNames(TextList& names) override { append(names, ports_.magOut); }

private:
    static void append(TextList& list, NameList texts) {
        for (const char* text : texts) list.emplace_back(text);
    }

    const PortNameTable& ports_;
    std::span<const ParamRow> parameters_;
    std::span<const ListItemsRow> lists_;
};

}  // namespace plogue::biduleSDK
