// Pello1_1: eight-channel level meter of the Tolv 2.1 library. Passes LF, RF,
// C, LFE, LS, RS, LI, RI through unchanged and shows, per channel, the peak and
// the average RMS since the channel's last reset as one text row in dB.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "BidulePlugin.h"
#include "MeterBlock.h"

namespace quillfen {

class Pello1_1 : public plogue::biduleSDK::BidulePlugin {
public:
    static constexpr uint32_t kChannels = 8;

    // Parameter ids.
    static constexpr int32_t kHeaderId = 0;       // column header
    static constexpr int32_t kFirstMeterId = 1;   // 1 .. 8: rows of LF .. RI
    static constexpr int32_t kResetSelectId = 9;  // 0 all channels, 1 .. 8 one channel
    static constexpr int32_t kResetId = 10;       // push button
    static constexpr int32_t kStatusId = 11;      // "init" or "start"
    static constexpr int32_t kVersionId = 12;

    explicit Pello1_1(plogue::biduleSDK::HostCallback* host);

    bool init() override;
    void reset() override;
    void parameterChanged(int32_t id) override;
    void fillParameterInfos(plogue::biduleSDK::ParameterInfo* infos) override;
    void getListItems(int32_t id, plogue::biduleSDK::TextList& items) override;
    void process(float** audioIn, float** audioOut, void* midiIn, void* midiOut, float*** freqIn,
                 float*** freqOut, float*** magIn, float*** magOut, void* hostArg9, void* hostArg10) override;
    void updateDisplay() override;
    void audioInNames(plogue::biduleSDK::TextList& names) override;
    void audioOutNames(plogue::biduleSDK::TextList& names) override;
    void midiInNames(plogue::biduleSDK::TextList& names) override;
    void midiOutNames(plogue::biduleSDK::TextList& names) override;
    void freqInNames(plogue::biduleSDK::TextList& names) override;
    void freqOutNames(plogue::biduleSDK::TextList& names) override;
    void magInNames(plogue::biduleSDK::TextList& names) override;
    void magOutNames(plogue::biduleSDK::TextList& names) override;

private:
    // Puts the channels Reset Select names into their reset state.
    void applyReset();

    // Written by process, read by updateDisplay, cleared by the reset paths.
    std::array<meter::ChannelMeter, kChannels> channels{};
    int32_t resetSelect = 0;  // item of the Reset Select list
    std::string headerText;

    // The widest sample loop this CPU runs; every choice gives the same bits.
    meter::MeasureBlockFn measureBlock;
};

}  // namespace quillfen
