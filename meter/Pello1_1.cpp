#include "Pello1_1.h"

#include "ParameterTable.h"
#include "Version.h"

namespace quillfen {

using namespace plogue::biduleSDK;

namespace {

constexpr ParamRow kParameters[] = {
    textParam(0, "Meters: ", ControlDisplay, 0, 0),
    textParam(1, "LF", ControlDisplay, 0, 0),
    textParam(2, "RF", ControlDisplay, 0, 0),
    textParam(3, "C", ControlDisplay, 0, 0),
    textParam(4, "LFE", ControlDisplay, 0, 0),
    textParam(5, "LS", ControlDisplay, 0, 0),
    textParam(6, "RS", ControlDisplay, 0, 0),
    textParam(7, "LI", ControlDisplay, 0, 0),
    textParam(8, "RI", ControlDisplay, 0, 0),
    listParam(9, "Reset Select", ControlSelector, 1, 1, 0, 9),
    integerParam(10, "Reset", ControlButton, 1, 0),
    textParam(11, " ", ControlPlain, 0, 0),
    textParam(12, "\nVersion:", ControlDisplay, 0, 0),
};

// Three spaces before "Peak" and two before "Avg. RMS": the columns sit over
// the two 8-character fields of each row.
constexpr char kHeader[] = "   Peak  Avg. RMS";

}  // namespace

Pello1_1::Pello1_1(HostCallback* hostRecord)
    : BidulePlugin(hostRecord), measureBlock(meter::pickMeasureBlock()) {
    audioInCount = kChannels;
    audioOutCount = kChannels;
    parameterCount = static_cast<int32_t>(std::size(kParameters));
}

bool Pello1_1::init() {
    setParamText(kVersionId, kVersionText);
    for (uint32_t ch = 0; ch < audioInCount && ch < kChannels; ++ch) {
        channels[ch].sampleCount = 0;
        channels[ch].sumOfSquares = 0.0;
    }
    headerText = kHeader;
    setParamText(kHeaderId, headerText);
    setParamText(kStatusId, "init");
    return true;
}

void Pello1_1::applyReset() {
    if (resetSelect == 0) {
        for (uint32_t ch = 0; ch < audioInCount && ch < kChannels; ++ch) channels[ch] = meter::ChannelMeter{};
    } else if (resetSelect >= 1 && resetSelect <= static_cast<int32_t>(kChannels)) {
        channels[static_cast<uint32_t>(resetSelect - 1)] = meter::ChannelMeter{};
    }
    // Any other value cannot come from the list; a host that stores one anyway
    // resets nothing rather than writing past the channels.
}

void Pello1_1::reset() { applyReset(); }

void Pello1_1::parameterChanged(int32_t id) {
    switch (id) {
        case kResetSelectId: getParamInt(kResetSelectId, resetSelect); break;
        case kResetId: {
            // Every report of the button resets, whatever value it carries.
            int32_t pressed = 0;
            getParamInt(kResetId, pressed);
            applyReset();
            break;
        }
        default: break;
    }
}

void Pello1_1::fillParameterInfos(ParameterInfo* infos) { fillParameterRecords(infos, kParameters); }

void Pello1_1::getListItems(int32_t id, TextList& items) {
    if (id == kResetSelectId) appendTexts(items, {"All", "LF", "RF", "C", "LFE", "LS", "RS", "LI", "RI"});
}

void Pello1_1::process(float** audioIn, float** audioOut, void*, void*, float***, float***, float***, float***,
                       void*, void*) {
    const uint32_t n = static_cast<uint32_t>(hostInfo.blockSize);
    const uint32_t count = audioInCount < kChannels ? audioInCount : kChannels;
    measureBlock(audioIn, audioOut, count, n, channels.data());
    for (uint32_t ch = 0; ch < count; ++ch) meter::refreshDecibels(channels[ch]);
}

void Pello1_1::updateDisplay() {
    char row[meter::kRowLength + 1];
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        meter::formatRow(row, channels[ch].peakDb, channels[ch].rmsDb);
        setParamText(kFirstMeterId + static_cast<int32_t>(ch), row);
    }
    setParamText(kStatusId, "start");
}

void Pello1_1::audioInNames(TextList& names) {
    appendTexts(names, {"LF audio in", "RF audio in", "C audio in", "LFE audio in", "LS audio in", "RS audio in",
                        "LI audio in", "RI audio in"});
}

void Pello1_1::audioOutNames(TextList& names) {
    appendTexts(names, {"LF audio out", "RF audio out", "C audio out", "LFE audio out", "LS audio out",
                        "RS audio out", "LI audio out", "RI audio out"});
}

// No ports of the other kinds, so no names.
void Pello1_1::midiInNames(TextList&) {}
void Pello1_1::midiOutNames(TextList&) {}
void Pello1_1::freqInNames(TextList&) {}
void Pello1_1::freqOutNames(TextList&) {}
void Pello1_1::magInNames(TextList&) {}
void Pello1_1::magOutNames(TextList&) {}

}  // namespace quillfen
