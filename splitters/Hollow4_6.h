// Hollow4_6: centre and rear magnitudes from the magnitude spectra of a
// stereo pair, bin by bin, with an optional wrap blend of the two rears.
#pragma once

#include <cstdint>

#include "BidulePlugin.h"

namespace quillfen {

class Hollow4_6 : public plogue::biduleSDK::BidulePlugin {
public:
    explicit Hollow4_6(plogue::biduleSDK::HostCallback* host);

    bool init() override;
    void parameterChanged(int32_t id) override;
    void fillParameterInfos(plogue::biduleSDK::ParameterInfo* infos) override;
    void getListItems(int32_t id, plogue::biduleSDK::TextList& items) override;
    void process(float** audioIn, float** audioOut, void* midiIn, void* midiOut, float*** freqIn,
                 float*** freqOut, float*** magIn, float*** magOut, void* hostArg9, void* hostArg10) override;

    // The host names the ports from the front of the concatenated lists, that
    // is from the audio lists; the passthrough names are never shown.
    void audioInNames(plogue::biduleSDK::TextList& names) override;
    void audioOutNames(plogue::biduleSDK::TextList& names) override;
    void midiInNames(plogue::biduleSDK::TextList& names) override;
    void midiOutNames(plogue::biduleSDK::TextList& names) override;
    void freqInNames(plogue::biduleSDK::TextList& names) override;
    void freqOutNames(plogue::biduleSDK::TextList& names) override;
    void magInNames(plogue::biduleSDK::TextList& names) override;
    void magOutNames(plogue::biduleSDK::TextList& names) override;

    // Parameter ids.
    static constexpr int32_t kRearHumidity = 0;
    static constexpr int32_t kWrapRears = 1;
    static constexpr int32_t kWrapHumidity = 2;
    static constexpr int32_t kVersion = 3;

private:
    // Construction values, not the parameter defaults: the host's values
    // arrive through parameterChanged.
    double rearHumidity = 0.0;   // share of the centre taken out of each side, 0..1
    double wrapHumidity = 0.0;   // weight of the wrap blend, 0..1
    int32_t wrapRears = 0;       // 0 off, otherwise on
    int32_t wrapRearsShown = 0;  // switch value the host was last told about (init: disabled)
};

}  // namespace quillfen
